/*
 * Checks the DC-only JPEG reader against libjpeg and against itself, on files encoded from
 * generated pictures. ReadDc writes a file to disk and reads it back with one thread or two, and
 * WorstDifference compares the result with libjpeg's 1/8 picture, where one level per channel is
 * allowed. Unsupported and damaged files are made by editing bytes at offsets FindMarker gives;
 * ScaleBothWays then takes them through the whole thumbnail path and through libjpeg alone, and
 * pixels and printed warnings must be equal. Reading with two threads is held to a stricter rule:
 * exactly the rows one thread gives. The last test needs no file and compares the 2 x 2 transform
 * done at once with the same transform done in two steps.
 */
#include "imaging/jpeg/dc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/error.h"
#include "fuzz/jpeg_dc_checks.h"
#include "imaging/jpeg/decode.h"
#include "imaging/jpeg/loader.h"
#include "imaging/jpeg/split_scan.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/profile_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::jpeg {

namespace {

using DcScans = JpegOptions::DcScans;

// Returns null when the reader declines the file, so callers assert on the pointer before using
// it. The file is closed and its directory goes when this returns, so the picture must hold
// everything Row needs by then. The accept callback says yes to any size, which leaves the
// reader's own checks as the only reason for a refusal.
std::unique_ptr<JpegDcPicture> ReadDc(const std::string& jpeg, bool split = false) {
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  InputFile file(dir / "photo.jpg", "photograph");
  JpegSplit s;
  s.enabled = split;
  s.fileSize = file.size();
  // With both thresholds at zero, even a small test file qualifies for a second thread; at the
  // default of 1 MiB of scan data many pictures here would be read by one thread alone. Waiting
  // for the helper keeps the meeting of the two from depending on how the threads happen to be
  // scheduled.
  s.minBytes = 0;
  s.minMcusToPlaceInTwo = 0;
  s.waitForHelper = true;
  return JpegDcPicture::Read(
      file.fd(), [](uint32_t, uint32_t, const std::atomic<bool>**) { return true; }, s);
}

// The largest difference of one value between the reader's 1/8 picture and
// libjpeg's.
int WorstDifference(const JpegDcPicture& pic, const imaging::Image& reference) {
  EXPECT_EQ(pic.width(), reference.width);
  EXPECT_EQ(pic.height(), reference.height);
  // The expectations above only record a mismatch and carry on, so this return is what keeps the
  // loop from reading past the end of a smaller reference. 1000 is more than two bytes can differ
  // by (255), so a caller's limit fails too.
  if (pic.width() != reference.width || pic.height() != reference.height) return 1000;
  std::vector<uint8_t> row(static_cast<size_t>(pic.width()) * 3);
  int worst = 0;
  for (int y = 0; y < pic.height(); ++y) {
    // Each call overwrites the same buffer, which has to hold width() * 3 bytes.
    pic.Row(y, row.data());
    for (size_t i = 0; i < row.size(); ++i)
      worst = std::max(worst, std::abs(row[i] - reference.row(y)[i]));
  }
  return worst;
}

// A layout in either form: progressive files are written at quality 85.
struct Form {
  const char* label;
  bool progressive;
  int width, height;
  // A plain function pointer, so the lambdas in the tables can't capture anything; each one
  // changes only the options its label names and leaves the rest at their defaults.
  void (*set)(JpegOptions&);
};

// The odd sizes leave partial blocks and MCUs at the right and bottom edges: 1001 x 777 must come
// out as (1001 + 7) / 8 = 126 by (777 + 7) / 8 = 98 pixels. The 9 x 7 picture gives 2 x 1.
TEST(JpegDcReader, AgreesWithLibjpegAtOneEighth) {
  // Progressive: the first DC scans alone. Sequential: libjpeg makes 4:2:0
  // chroma at 1/8 from a 2 x 2 inverse transform, so there a few AC values
  // count; elsewhere the DC values alone.
  const Form forms[] = {
      {"progressive 4:2:0, libjpeg's progression", true, 1001, 777, [](JpegOptions&) {}},
      {"progressive 4:4:4", true, 640, 480, [](JpegOptions& o) { o.lumaH = o.lumaV = 1; }},
      {"progressive 4:2:2", true, 645, 483, [](JpegOptions& o) { o.lumaV = 1; }},
      {"progressive 4:4:0", true, 645, 483, [](JpegOptions& o) { o.lumaH = 1; }},
      {"progressive 4:1:1", true, 650, 490, [](JpegOptions& o) { o.lumaH = 4, o.lumaV = 1; }},
      {"progressive 4:2:0 one DC scan per component", true, 517, 389,
       [](JpegOptions& o) { o.dcScans = DcScans::kEachComponent; }},
      {"progressive 4:2:0 luma, then chroma interleaved, Al 2", true, 517, 389,
       [](JpegOptions& o) { o.dcScans = DcScans::kLumaThenRest, o.dcAl = 2; }},
      {"progressive, interleaved with restarts every MCU row", true, 700, 300,
       [](JpegOptions& o) { o.dcScans = DcScans::kInterleaved, o.restartRows = 1; }},
      {"progressive, one scan per component with restarts", true, 700, 300,
       [](JpegOptions& o) { o.dcScans = DcScans::kEachComponent, o.restartRows = 2, o.dcAl = 1; }},
      {"progressive greyscale", true, 603, 401, [](JpegOptions& o) { o.colour = JpegColour::kGrey; }},
      {"progressive RGB", true, 400, 300, [](JpegOptions& o) { o.colour = JpegColour::kRgb; }},
      {"progressive CMYK inverted (Adobe)", true, 400, 300,
       [](JpegOptions& o) { o.colour = JpegColour::kCmyk; }},
      {"progressive CMYK plain ink", true, 400, 300,
       [](JpegOptions& o) { o.colour = JpegColour::kCmyk, o.adobeInverted = false; }},
      {"progressive YCCK", true, 401, 299, [](JpegOptions& o) { o.colour = JpegColour::kYcck; }},
      {"progressive YCCK one DC scan per component", true, 401, 299,
       [](JpegOptions& o) { o.colour = JpegColour::kYcck, o.dcScans = DcScans::kEachComponent; }},
      {"progressive, smaller than one MCU", true, 9, 7, [](JpegOptions&) {}},
      {"sequential 4:2:0, standard tables", false, 1001, 777, [](JpegOptions&) {}},
      {"sequential 4:4:4", false, 640, 480, [](JpegOptions& o) { o.lumaH = o.lumaV = 1; }},
      {"sequential 4:2:2", false, 645, 483, [](JpegOptions& o) { o.lumaV = 1; }},
      {"sequential 4:4:0", false, 645, 483, [](JpegOptions& o) { o.lumaH = 1; }},
      {"sequential 4:1:1", false, 650, 490, [](JpegOptions& o) { o.lumaH = 4, o.lumaV = 1; }},
      {"sequential, tables made for the picture", false, 517, 389,
       [](JpegOptions& o) { o.optimizeCoding = true; }},
      {"sequential quality 100: blocks that end at their last coefficient", false, 400, 300,
       [](JpegOptions& o) { o.quality = 100; }},
      {"sequential quality 20", false, 400, 300, [](JpegOptions& o) { o.quality = 20; }},
      {"sequential, restarts every MCU row", false, 700, 300, [](JpegOptions& o) { o.restartRows = 1; }},
      {"sequential, one scan per component", false, 517, 389,
       [](JpegOptions& o) { o.scanPerComponent = true; }},
      {"sequential, one scan per component with restarts and tables made for it", false, 700, 300,
       [](JpegOptions& o) { o.scanPerComponent = true, o.restartRows = 2, o.optimizeCoding = true; }},
      {"sequential greyscale", false, 603, 401, [](JpegOptions& o) { o.colour = JpegColour::kGrey; }},
      {"sequential RGB", false, 400, 300, [](JpegOptions& o) { o.colour = JpegColour::kRgb; }},
      {"sequential CMYK inverted (Adobe)", false, 400, 300,
       [](JpegOptions& o) { o.colour = JpegColour::kCmyk; }},
      {"sequential CMYK plain ink", false, 400, 300,
       [](JpegOptions& o) { o.colour = JpegColour::kCmyk, o.adobeInverted = false; }},
      {"sequential YCCK one scan per component", false, 401, 299,
       [](JpegOptions& o) { o.colour = JpegColour::kYcck, o.scanPerComponent = true; }},
      {"sequential, smaller than one MCU", false, 9, 7, [](JpegOptions&) {}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.label);
    JpegOptions o;
    // Quality is set before the form's own changes are applied, so a form that sets it, such as
    // the one for quality 20, has the last word.
    if (f.progressive) o.progressive = true, o.quality = 85;
    f.set(o);
    // Noise drives values to both ends, where clamping matters.
    const std::string jpeg = EncodeJpeg(MakePhotoLike(f.width, f.height, 7, 40), o);
    std::unique_ptr<JpegDcPicture> pic = ReadDc(jpeg);
    // Fatal, because the checks below dereference the picture; a form the reader declines
    // therefore ends the test at that form, and the trace names it.
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->progressive(), f.progressive);
    EXPECT_EQ(pic->imageWidth(), static_cast<uint32_t>(f.width));
    EXPECT_LE(WorstDifference(*pic, DecodeJpegDcAtEighth(jpeg)), 1);
  }
}

TEST(JpegDcReader, SaturatedColoursAgree) {
  // Pure primaries push the colour conversion past both ends.
  JpegOptions o;
  o.progressive = true;
  // High quality keeps the quantisation steps small, so that rounding doesn't pull the primaries
  // back from the ends of the range.
  o.quality = 100;
  const imaging::Image quadrants =
      MakeImage(512, 384, [](int x, int y) { return QuadrantColour(x, y, 512, 384); });
  const std::string jpeg = EncodeJpeg(quadrants, o);
  std::unique_ptr<JpegDcPicture> pic = ReadDc(jpeg);
  ASSERT_TRUE(pic);
  EXPECT_LE(WorstDifference(*pic, DecodeJpegDcAtEighth(jpeg)), 1);
}

// Offset of the n-th (from 0) marker `code`, or npos.
size_t FindMarker(const std::string& jpeg, unsigned char code, int n = 0) {
  // Compares raw byte pairs without parsing segments, so a matching pair inside a segment's
  // payload would count as well. In scan data a 0xFF value is followed by a stuffed zero, so
  // restart markers there are found reliably. The countdown of n comes last in the condition and
  // so runs only on a match: with n = 2, two matches are passed over and the third is returned.
  // Writing i + 1 < size() rather than subtracting keeps an empty string from wrapping round.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code &&
        n-- == 0)
      return i;
  return std::string::npos;
}

TEST(JpegDcReader, StopsReadingOnceTheDcScansAreIn) {
  // Everything after the header of the scan that follows the DC scans is
  // replaced by bytes no decoder could read: the picture must not change.
  const struct { const char* label; DcScans scans; int dcScanCount; } cases[] = {
      {"one interleaved DC scan", DcScans::kLibjpeg, 1},
      {"a DC scan per component", DcScans::kEachComponent, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JpegOptions o;
    o.progressive = true;
    o.dcScans = c.scans;
    const std::string jpeg = EncodeJpeg(MakePhotoLike(800, 600, 3), o);
    // Scans are counted from 0, so the number of DC scans is also the index of the first scan
    // after them: with 3 DC scans, the fourth start-of-scan marker.
    const size_t next = FindMarker(jpeg, 0xDA, c.dcScanCount);
    ASSERT_NE(next, std::string::npos);
    // The length field is big-endian and counts its own two bytes but not the marker's. With bytes
    // 00 08 the length is 8, and the first byte of scan data is at next + 2 + 8, which is where
    // the cut is made.
    const size_t header = (static_cast<unsigned char>(jpeg[next + 2]) << 8) +
                          static_cast<unsigned char>(jpeg[next + 3]);
    const std::string cut = jpeg.substr(0, next + 2 + header) + std::string(5000, '\x01');
    std::unique_ptr<JpegDcPicture> whole = ReadDc(jpeg), part = ReadDc(cut);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(part);
    // The reference is decoded from the uncut file, and no difference at all is allowed, unlike
    // the one level accepted elsewhere.
    EXPECT_EQ(WorstDifference(*part, DecodeJpegDcAtEighth(jpeg)), 0);
  }
}

// The photograph's thumbnail through DecodeJpeg and through libjpeg alone,
// each with what it printed on standard error.
struct BothPaths {
  imaging::Image chosen, libjpeg;
  std::string chosenWarnings, libjpegWarnings;
};

// Both decodes read the same open file with the same plan, so a difference can come only from the
// path taken. The plan asks for one small target: for a 2600 x 1960 photograph the 1/8 picture is
// 325 x 245, still larger than 80 x 60, which is what lets the DC reader be considered.
BothPaths ScaleBothWays(const std::string& jpeg) {
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  InputFile file(dir / "photo.jpg", "photograph");
  BothPaths b;
  // GoogleTest allows one capture of standard error at a time, so each must be collected before
  // the next starts. Collecting it right after its decode also keeps the two paths' warnings
  // apart.
  testing::internal::CaptureStderr();
  auto plan = [](const imaging::PictureInfo&) {
    return std::vector<imaging::Target>{imaging::WholeTo(80, 60)};
  };
  b.chosen = std::move(DecodeJpeg(file, plan).results.at(0));
  b.chosenWarnings = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  b.libjpeg = std::move(DecodeJpegWithLibjpeg(file, plan).results.at(0));
  b.libjpegWarnings = testing::internal::GetCapturedStderr();
  return b;
}

TEST(JpegDcReader, LeavesToLibjpegWhatItDoesNotTake) {
  // What libjpeg prints about a file: nothing, a warning, or either (where
  // it may or may not have read the damage with the scan's last bits).
  enum class Says { kNothing, kWarning, kEither };
  struct Case {
    const char* label;
    std::string jpeg;
    // True demands a null result from the reader. False demands nothing of it: the reader may take
    // the file or leave it, as long as the final picture and warnings equal libjpeg's.
    bool declined;  // the DC reader must leave it to libjpeg
    Says libjpeg;
  };
  std::vector<Case> cases;

  // Progressive: everything here is declined.
  JpegOptions progressive;
  progressive.progressive = true;
  JpegOptions progressiveRestarts = progressive;
  progressiveRestarts.restartRows = 1;
  progressiveRestarts.dcScans = DcScans::kInterleaved;
  {
    const imaging::Image photo = MakePhotoLike(2600, 1960, 5);
    const std::string good = EncodeJpeg(photo, progressive);
    const std::string withRestarts = EncodeJpeg(photo, progressiveRestarts);
    // These offsets hold for `good` alone. Each case edits its own copy, so an insertion in one
    // doesn't shift the positions used by the next.
    const size_t sof = FindMarker(good, 0xC2), firstScan = FindMarker(good, 0xDA);
    const size_t secondScan = FindMarker(good, 0xDA, 1);
    ASSERT_NE(secondScan, std::string::npos);
    JpegOptions profiledBaseline;
    // The profile cases and the arithmetic one are sound files that libjpeg reads without a word;
    // they are declined for what they contain, not for damage.
    profiledBaseline.iccProfile = RgbProfile(kProPhotoLike);
    cases.push_back({"baseline with a colour profile", EncodeJpeg(photo, profiledBaseline), true,
                     Says::kNothing});
    JpegOptions arithmetic = progressive;
    arithmetic.arithmetic = true;
    cases.push_back({"arithmetic coding", EncodeJpeg(photo, arithmetic), true, Says::kNothing});
    JpegOptions profiled = progressive;
    profiled.iccProfile = RgbProfile(kProPhotoLike);
    cases.push_back({"a colour profile", EncodeJpeg(photo, profiled), true, Says::kNothing});
    // Half the distance between the two scan markers lies within the first scan, so its header and
    // the beginning of its data are still there.
    cases.push_back({"progressive, ends inside the DC scan",
                     good.substr(0, firstScan + (secondScan - firstScan) / 2), true, Says::kWarning});
    cases.push_back({"progressive, ends right after the DC scan", good.substr(0, secondScan), true,
                     Says::kWarning});
    {
      std::string j = good;
      j.insert(sof, "\x12\x34", 2);  // stray bytes before a marker
      cases.push_back({"progressive, stray bytes between segments", j, true, Says::kWarning});
    }
    {
      std::string j = withRestarts;
      const size_t rst = FindMarker(j, 0xD0);
      EXPECT_NE(rst, std::string::npos);
      // Restart markers count from 0xD0 to 0xD7 and start again, so the first one must be 0xD0;
      // 0xD3 claims that three intervals were lost.
      j[rst + 1] = static_cast<char>(0xD3);  // the wrong restart number
      cases.push_back({"progressive, restart markers out of order", j, true, Says::kWarning});
    }
    {
      std::string j = good;
      const size_t app0 = FindMarker(j, 0xE0);
      EXPECT_NE(app0, std::string::npos);
      // The marker and the length take two bytes each and the identifier "JFIF" with its closing
      // zero takes five, which puts the major version at offset 2 + 2 + 5 = 9.
      j[app0 + 9] = 2;  // JFIF major version 2
      cases.push_back({"progressive, an unknown JFIF version", j, true, Says::kWarning});
    }
    {
      // Two bytes are overwritten in place, so the remaining scan data and the later scans still
      // follow the false end of image.
      std::string j = good;
      // The DC scan's data cut short by an end-of-image marker.
      j.replace(firstScan + 2000, 2, "\xFF\xD9", 2);
      cases.push_back({"progressive, a marker inside the DC data", j, true, Says::kWarning});
    }
  }

  // Sequential: what libjpeg warns about is declined; the rest is left to
  // libjpeg's verdict.
  {
    JpegOptions restarts;
    restarts.restartRows = 1;
    JpegOptions perComponent;
    perComponent.scanPerComponent = true;
    const imaging::Image photo = MakePhotoLike(1200, 900, 5);
    const std::string good = EncodeJpeg(photo);
    const std::string withRestarts = EncodeJpeg(photo, restarts);
    const std::string eachScan = EncodeJpeg(photo, perComponent);
    // The end-of-image marker is the last two bytes of the file. The assertion below confirms that
    // no earlier pair looks like it, so cutting at eoi removes the marker and nothing else.
    const size_t scan = FindMarker(good, 0xDA), eoi = good.size() - 2;
    ASSERT_EQ(FindMarker(good, 0xD9), eoi);
    cases.push_back({"sequential, ends inside the scan", good.substr(0, scan + (eoi - scan) / 2), true,
                     Says::kWarning});
    cases.push_back({"sequential, ends without its end-of-image marker", good.substr(0, eoi), true,
                     Says::kWarning});
    cases.push_back({"sequential, stray bytes after the scan",
                     good.substr(0, eoi) + "\x12\x34" + good.substr(eoi), false, Says::kEither});
    {
      std::string j = good;
      // The scan's data cut short by an end-of-image marker.
      j.replace(scan + (eoi - scan) / 2, 2, "\xFF\xD9", 2);
      cases.push_back({"sequential, a marker inside the data", j, true, Says::kWarning});
    }
    {
      std::string j = withRestarts;
      const size_t rst = FindMarker(j, 0xD2);
      EXPECT_NE(rst, std::string::npos);
      // The third marker now carries the number of the sixth, while the data on both sides of it
      // is untouched.
      j[rst + 1] = static_cast<char>(0xD5);  // the wrong restart number
      cases.push_back({"sequential, restart markers out of order", j, true, Says::kWarning});
    }
    {
      std::string j = withRestarts;
      const size_t rst = FindMarker(j, 0xD1);
      EXPECT_NE(rst, std::string::npos);
      // With 0xD1 gone, the data of two intervals runs together and the next marker met is 0xD2
      // where 0xD1 is due.
      j.erase(rst, 2);
      cases.push_back({"sequential, a restart marker missing", j, true, Says::kWarning});
    }
    {
      // The second scan of three removed: a component never arrives.
      const size_t second = FindMarker(eachScan, 0xDA, 1), third = FindMarker(eachScan, 0xDA, 2);
      ASSERT_NE(third, std::string::npos);
      cases.push_back({"sequential, a component without a scan",
                       eachScan.substr(0, second) + eachScan.substr(third), false, Says::kEither});
    }
    {
      // A garbled byte early in the data; libjpeg's verdict decides.
      std::string j = good;
      // Flipping bits can make a 0xFF out of sound data, as 0xA5 ^ 0x5A is 0xFF. The second loop
      // turns these into zeros so that none of the 20 changed bytes starts a marker: the case is
      // about wrong codes, not about a scan cut short.
      for (size_t at = scan + 700; at < scan + 720; ++at) j[at] = static_cast<char>(j[at] ^ 0x5A);
      for (size_t at = scan + 700; at < scan + 720; ++at)
        if (static_cast<unsigned char>(j[at]) == 0xFF) j[at] = 0;
      cases.push_back({"sequential, garbled data", j, false, Says::kEither});
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.declined) {
      EXPECT_FALSE(ReadDc(c.jpeg));
    }
    BothPaths b = ScaleBothWays(c.jpeg);
    // Exact equality, for files the reader may take as well as for those it declines. A damaged
    // file must not give a thumbnail that differs from libjpeg's even by one level, nor lose or
    // repeat a warning.
    EXPECT_EQ(b.chosen.rgb, b.libjpeg.rgb);
    EXPECT_EQ(b.chosenWarnings, b.libjpegWarnings);
    if (c.libjpeg != Says::kEither) {
      // Compares two truth values: output must be empty for kNothing and must not be empty for
      // kWarning. Since the two paths printed the same text, checking one covers both.
      EXPECT_EQ(b.chosenWarnings.empty(), c.libjpeg == Says::kNothing) << b.chosenWarnings;
    }
  }
}

TEST(JpegDcReader, ThumbnailMatchesLibjpegsWithinOneLevel) {
  // The whole path, scaler included, on a photograph-sized picture with
  // partial blocks at the right and bottom.
  for (bool progressive : {true, false}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    JpegOptions o;
    o.progressive = progressive;
    BothPaths b = ScaleBothWays(EncodeJpeg(MakePhotoLike(2603, 1957, 11, 30), o));
    // Fatal, since the loop below indexes both buffers by the size of the first.
    ASSERT_EQ(b.chosen.rgb.size(), b.libjpeg.rgb.size());
    for (size_t i = 0; i < b.chosen.rgb.size(); ++i)
      ASSERT_LE(std::abs(b.chosen.rgb[i] - b.libjpeg.rgb[i]), 1) << i;
    EXPECT_EQ(b.chosenWarnings, "");
  }
}

// Has no flag for progressive files, unlike Form: these layouts are all sequential, the only kind
// JpegSplit is for.
struct Layout {
  const char* label;
  int width, height;
  void (*set)(JpegOptions&);
};

TEST(JpegDcReader, TwoThreadsReadWhatOneReads) {
  // The helper starts in the middle of the data: with restart markers just
  // past one, else at any byte in a guessed state.
  const Layout layouts[] = {
      {"4:2:0, standard tables", 1301, 977, [](JpegOptions&) {}},
      {"4:4:4", 1000, 700, [](JpegOptions& o) { o.lumaH = o.lumaV = 1; }},
      {"4:2:2, tables made for the picture", 1045, 783,
       [](JpegOptions& o) { o.lumaV = 1, o.optimizeCoding = true; }},
      {"quality 100", 800, 600, [](JpegOptions& o) { o.quality = 100; }},
      {"quality 20", 1200, 900, [](JpegOptions& o) { o.quality = 20; }},
      {"restarts every MCU row", 1100, 700, [](JpegOptions& o) { o.restartRows = 1; }},
      {"restarts every third MCU row", 1100, 700, [](JpegOptions& o) { o.restartRows = 3; }},
      {"one scan per component", 917, 689, [](JpegOptions& o) { o.scanPerComponent = true; }},
      {"greyscale", 1003, 801, [](JpegOptions& o) { o.colour = JpegColour::kGrey; }},
      {"CMYK, all components alike", 800, 600,
       [](JpegOptions& o) { o.colour = JpegColour::kCmyk, o.lumaH = o.lumaV = 1; }},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.label);
    JpegOptions o;
    l.set(o);
    const std::string jpeg = EncodeJpeg(MakePhotoLike(l.width, l.height, 3, 30), o);
    std::unique_ptr<JpegDcPicture> one = ReadDc(jpeg), two = ReadDc(jpeg, true);
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(one->splitRead());
    // Without this the comparison below could pass with the second thread never having
    // contributed. It relies on ReadDc's zero thresholds and on its waiting for the helper.
    EXPECT_TRUE(two->splitRead());
    EXPECT_EQ(AllRows(two.get()), AllRows(one.get()));
  }

  // Damage in the second half must come out as it does for one thread.
  JpegOptions restarts;
  restarts.restartRows = 1;
  const imaging::Image photo = MakePhotoLike(1200, 900, 5);
  const std::string good = EncodeJpeg(photo), withRestarts = EncodeJpeg(photo, restarts);
  const size_t scan = FindMarker(good, 0xDA), eoi = good.size() - 2;
  std::vector<std::pair<std::string, std::string>> damaged;
  // Drops the last 100 bytes of scan data but keeps the end-of-image marker, so the data runs out
  // while blocks are still due.
  damaged.push_back({"ends late in the scan", good.substr(0, eoi - 100) + good.substr(eoi)});
  damaged.push_back({"stray bytes after the scan", good.substr(0, eoi) + "\x12\x34" + good.substr(eoi)});
  damaged.push_back({"a byte after the scan", good.substr(0, eoi) + "\x12" + good.substr(eoi)});
  damaged.push_back({"no end-of-image marker", good.substr(0, eoi)});
  // One place is three quarters through the data, the other 40 bytes before its end. The 12
  // garbled bytes then stop 28 short of the end-of-image marker, which stays whole.
  for (size_t at : {scan + (eoi - scan) * 3 / 4, eoi - 40}) {
    std::string j = good;
    // A 0xFF becomes zero, but a 0xA5 becomes 0xFF, so the damage may contain something that looks
    // like a marker. That is acceptable here, where the two readings only have to agree with each
    // other.
    for (size_t i = at; i < at + 12; ++i)
      j[i] = static_cast<char>(j[i] == '\xFF' ? 0 : j[i] ^ 0x5A);
    damaged.push_back({"garbled at " + std::to_string(at), j});
  }
  {
    std::string j = withRestarts;
    // Counted from 0, this is the sixth 0xD2. At 900 rows of pixels and 16 to an MCU row there are
    // 57 MCU rows and 56 markers between them, seven of each number. The sixth 0xD2 comes after 5
    // * 8 + 3 = 43 MCU rows, well into the second half.
    const size_t rst = FindMarker(j, 0xD2, 5);
    ASSERT_NE(rst, std::string::npos);
    j[rst + 1] = static_cast<char>(0xD5);
    damaged.push_back({"restart markers out of order late", j});
    j = withRestarts;
    j.erase(FindMarker(j, 0xD6, 5), 2);
    damaged.push_back({"a restart marker missing late", j});
  }
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.first);
    // Neither pointer is asserted, because some of these files are declined: one without its
    // end-of-image marker gives null. Whether the second thread's part was used isn't checked
    // either, as damage may rule it out.
    std::unique_ptr<JpegDcPicture> one = ReadDc(d.second), two = ReadDc(d.second, true);
    EXPECT_EQ(AllRows(two.get()), AllRows(one.get()));
  }
}

TEST(JpegDcReader, TransformInTwoStepsGivesTheSame) {
  // Random blocks, some with values large enough to be declined.
  std::srand(7);
  int32_t quant[64];
  // Steps run from 1 to 9, and quant[0] is 1, so the DC value passed to Idct2x2Finish below is
  // simply dc.
  for (int i = 0; i < 64; ++i) quant[i] = 1 + i % 9;
  int agreed = 0;
  for (int round = 0; round < 20000; ++round) {
    int16_t coef[64] = {};
    // Every third round draws AC values from -2000 to 2000, which times a step of 9 reaches 18000;
    // the others stay within -60 to 60, where the transform is expected to go through.
    const int spread = round % 3 == 0 ? 2000 : 60;
    for (int i = 1; i < 64; ++i)
      if (std::rand() % 3 == 0) coef[i] = static_cast<int16_t>(std::rand() % (2 * spread + 1) - spread);
    // A flat block's pixel is DC / 8 + 128, so 700 gives about 215, while -4096 gives -384 and
    // 4087 about 639, far beyond both ends of a byte. The values near zero exercise rounding on
    // either side of it.
    for (int dc : {-4096, -1000, -3, 0, 5, 700, 4087}) {
      coef[0] = static_cast<int16_t>(dc);
      uint8_t whole[4] = {}, stepped[4] = {};
      const bool one = Idct2x2(coef, quant, whole);
      Ac2x2 part;
      if (!Idct2x2Ac(coef, quant, &part)) {
        continue;  // the helper stops there: the caller reads on alone
      }
      const bool two = Idct2x2Finish(part, static_cast<int64_t>(dc) * quant[0], stepped);
      // Both ways must also agree on whether the block is taken. Pixels are compared only when it
      // is, since a refusal promises nothing about the output.
      ASSERT_EQ(one, two) << round << " " << dc;
      if (one) {
        ASSERT_EQ(0, std::memcmp(whole, stepped, 4)) << round << " " << dc;
        ++agreed;
      }
    }
  }
  // Keeps the test from passing on refusals alone. Of the 140000 combinations, 13333 rounds times
  // 7 DC values, or 93331, use the small spread, so more than half of those must have been
  // compared pixel by pixel even if no large block was.
  EXPECT_GT(agreed, 50000);
}

}  // namespace

}  // namespace kvref::jpeg
