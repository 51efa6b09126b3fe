/*
 * Checks the reduced JPEG reader against libjpeg on pictures encoded in memory and written to a
 * temporary directory. The first two tests compare rows through a helper that gives an empty
 * string for a declined file, with and without pipelining. The last two call DecodeJpegReduced
 * with a planner, whose targets settle the reduction, the cancel flag and whether a core is spare.
 * A picture the reader takes may differ from libjpeg's by one level, but pipelining must not
 * change a byte.
 */
#include "imaging/jpeg/reduced_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/error.h"
#include "fuzz/jpeg_reduced_checks.h"
#include "imaging/jpeg/decode.h"
#include "imaging/jpeg/loader.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::jpeg {

namespace {

struct Form {
  const char* label;
  int width, height;
  // A plain function pointer suffices because the setters below capture nothing; each edits fresh
  // default options, so a form states only its departures from them.
  void (*set)(JpegOptions&);
  bool taken;  // by the reduced reader, at both scales
};

TEST(JpegReducedReader, AgreesWithLibjpegAtOneQuarterAndOneHalf) {
  const Form forms[] = {
      {"4:2:0, standard tables", 1001, 777, [](JpegOptions&) {}, true},
      {"4:4:4", 640, 480, [](JpegOptions& o) { o.lumaH = o.lumaV = 1; }, true},
      {"4:2:2: chroma widened as libjpeg widens it", 645, 483, [](JpegOptions& o) { o.lumaV = 1; },
       true},
      {"4:2:2 two pixels wide: chroma doubled", 3, 40, [](JpegOptions& o) { o.lumaV = 1; }, true},
      {"tables made for the picture", 517, 389, [](JpegOptions& o) { o.optimizeCoding = true; },
       true},
      {"quality 100: blocks that end at their last coefficient", 400, 300,
       [](JpegOptions& o) { o.quality = 100; }, true},
      {"quality 20", 400, 300, [](JpegOptions& o) { o.quality = 20; }, true},
      {"restarts every MCU row", 700, 300, [](JpegOptions& o) { o.restartRows = 1; }, true},
      {"greyscale", 603, 401, [](JpegOptions& o) { o.colour = JpegColour::kGrey; }, true},
      {"RGB", 400, 300, [](JpegOptions& o) { o.colour = JpegColour::kRgb; }, true},
      {"CMYK inverted (Adobe)", 400, 300, [](JpegOptions& o) { o.colour = JpegColour::kCmyk; },
       true},
      {"YCCK", 401, 299, [](JpegOptions& o) { o.colour = JpegColour::kYcck; }, true},
      {"smaller than one MCU", 9, 7, [](JpegOptions&) {}, true},
      {"4:4:0: rows would be repeated, left to libjpeg", 645, 483,
       [](JpegOptions& o) { o.lumaH = 1; }, false},
      {"one scan per component, left to libjpeg", 517, 389,
       [](JpegOptions& o) { o.scanPerComponent = true; }, false},
      {"progressive, left to libjpeg", 517, 389, [](JpegOptions& o) { o.progressive = true; },
       false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.label);
    JpegOptions o;
    f.set(o);
    // Noise drives values to both ends, where clamping matters.
    const std::string jpeg = EncodeJpeg(MakePhotoLike(f.width, f.height, 7, 40), o);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", jpeg);
    const std::string path = dir / "photo.jpg";
    for (int reduction : {4, 2}) {
      SCOPED_TRACE(reduction);
      const std::string one = ReducedRows(path, reduction, false);
      // An empty result means declined, so a form marked as not taken must be declined at both
      // reductions, not just one.
      EXPECT_EQ(!one.empty(), f.taken);
      if (one.empty()) continue;
      // Equality is exact here: the second thread may change when rows are made, never their
      // values.
      EXPECT_EQ(ReducedRows(path, reduction, true), one);
    }
    if (f.taken) {
      EXPECT_LE(ReducedAndLibjpegDifference(path), 1);
    }
  }
}

TEST(JpegReducedReader, DeclinesWhatLibjpegWouldWarnAbout) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(320, 240, 3), JpegOptions{});
  // The encoded file ends with the two-byte end-of-image marker, so cutting or inserting at this
  // offset leaves the scan's own data whole.
  const size_t end = jpeg.size() - 2;
  // Fill bytes before a stuffed zero in the scan's data, where libjpeg's
  // picture depends on how its data comes in.
  const size_t stuffed = jpeg.find(std::string("\xFF\x00", 2), jpeg.find("\xFF\xDA"));
  // The pair was built with an explicit length, since its zero byte would otherwise end the
  // string, and sought from the start-of-scan marker so that header bytes cannot match. Without a
  // match, the substr calls below would get npos, and the second would throw.
  ASSERT_NE(stuffed, std::string::npos);
  const std::string filled = jpeg.substr(0, stuffed) + "\xFF\xFF" + jpeg.substr(stuffed);
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"cut short inside the scan", jpeg.substr(0, jpeg.size() / 2)},
      {"no end-of-image marker", jpeg.substr(0, end)},
      {"stray bytes after the scan", jpeg.substr(0, end) + "xy" + jpeg.substr(end)},
      {"a second scan", jpeg.substr(0, end) + jpeg.substr(jpeg.find("\xFF\xDA"))},
      {"fill bytes before a stuffed zero", filled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", c.bytes);
    // Damage near the end may show only after rows were handed on, so the empty string expected
    // here also means that no partial picture counts as a result.
    EXPECT_EQ(ReducedRows(dir / "photo.jpg", 2, false), "");
    EXPECT_EQ(ReducedRows(dir / "photo.jpg", 2, true), "");
  }
}

// The larger target decides the scale: 2600 x 1900 at 1/4 is 650 x 475, short of the 1200 x 876
// that 300 x 219 needs, while 1/2 gives 1300 x 950.
TEST(JpegReducedReader, ServesTheTargetsLibjpegWouldServeAtThatScale) {
  // A reference within 300 x 300 and a thumbnail from one decode at 1/2:
  // the same results as libjpeg's, and the same warnings (none).
  const std::string jpeg = EncodeJpeg(MakePhotoLike(2600, 1900, 5, 30), JpegOptions{});
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  InputFile file(dir / "photo.jpg", "photograph");
  auto plan = [](const imaging::PictureInfo&) {
    return std::vector<imaging::Target>{imaging::WholeTo(80, 60), imaging::WholeTo(300, 219)};
  };
  std::optional<imaging::DecodedPicture> ours = DecodeJpegReduced(file, plan);
  ASSERT_TRUE(ours);
  const imaging::DecodedPicture theirs = DecodeJpegWithLibjpeg(file, plan);
  ASSERT_EQ(ours->results.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    // Equal sizes are asserted first because the loop below indexes both buffers by the length of
    // ours.
    ASSERT_EQ(ours->results[r].rgb.size(), theirs.results[r].rgb.size());
    int worst = 0;
    for (size_t i = 0; i < ours->results[r].rgb.size(); ++i)
      worst = std::max(worst, std::abs(ours->results[r].rgb[i] - theirs.results[r].rgb[i]));
    EXPECT_LE(worst, 1) << "result " << r;
  }
  // At 1/8 the DC reader serves it, so this reader declines.
  auto small = [](const imaging::PictureInfo&) {
    // At 1/8 the picture is 325 x 237.5, still above the 160 x 120 this target needs.
    return std::vector<imaging::Target>{imaging::WholeTo(40, 30)};
  };
  EXPECT_FALSE(DecodeJpegReduced(file, small));
}

TEST(JpegReducedReader, StopsOnceCancelledOnEitherThread) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(1200, 900, 5), JpegOptions{});
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  InputFile file(dir / "photo.jpg", "photograph");
  for (bool spare : {false, true}) {
    SCOPED_TRACE(spare ? "two threads" : "one thread");
    // Set before decoding starts, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    auto plan = [&](const imaging::PictureInfo&) {
      // 1200 x 900 at 1/2 leaves 600 x 450 against the 600 x 448 needed, so the reduction is 2 and
      // the reader gets to work; a declined file would return nothing instead of throwing.
      imaging::Target t = imaging::WholeTo(150, 112);
      t.cancel = &cancel;
      t.spareCore = spare;
      return std::vector<imaging::Target>{t};
    };
    EXPECT_THROW(DecodeJpegReduced(file, plan), Error);
  }
}

}  // namespace

}  // namespace kvref::jpeg
