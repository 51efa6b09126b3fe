/*
 * Tests JPEG thumbnails from end to end: synthetic pictures are encoded in memory, written to a
 * temporary file, thumbnailed by MakeThumbnail and compared with the painted colours or with
 * another thumbnail. Thumb is the common path and also returns what went to standard error, so a
 * test can demand silence or a single warning. ErrorOf takes the same path for input that must be
 * refused. Truncated files and false sizes are made by altering a good encoding.
 */
#include "imaging/jpeg/loader.h"
#include "imaging/jpeg/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/error.h"
#include "imaging/thumbnail.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::jpeg {

namespace {

struct Decoded {
  imaging::Image image;
  std::string warnings;  // standard error while decoding
};

// Goes through a real file, whose name the messages must carry. The picture sizes in the tests are
// chosen for the default 80 x 60: 2600 x 1960 allows 1/8.
Decoded Thumb(const std::string& jpeg, int w = 80, int h = 60) {
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  testing::internal::CaptureStderr();
  Decoded d;
  try {
    d.image = MakeThumbnail(dir / "photo.jpg", "photograph", w, h);
  } catch (...) {
    // Ends the capture before the exception leaves, because GoogleTest allows one capture of
    // standard error at a time and the next Thumb starts another.
    testing::internal::GetCapturedStderr();
    throw;
  }
  d.warnings = testing::internal::GetCapturedStderr();
  return d;
}

// Gives the message of the Error thrown. On success the text holds none of the phrases searched
// for, so the caller's check fails and prints it.
std::string ErrorOf(const std::string& jpeg) {
  try {
    Thumb(jpeg);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// The centre of each quadrant of an 80 x 60 thumbnail against the colours
// QuadrantColour painted, within `tolerance` per channel.
void ExpectQuadrants(const imaging::Image& t, int tolerance, bool grey = false) {
  ASSERT_EQ(t.width, 80);
  ASSERT_EQ(t.height, 60);
  // Quadrants are 40 x 30, so these centres lie 20 and 15 pixels from the edges, clear of the blur
  // scaling leaves there.
  const struct { int x, y; uint32_t colour; } spots[] = {
      {20, 15, 0xFF0000}, {60, 15, 0x00FF00}, {20, 45, 0x0000FF}, {60, 45, 0xFFFFFF}};
  for (const auto& s : spots) {
    int want[3] = {static_cast<int>(s.colour >> 16), static_cast<int>((s.colour >> 8) & 0xFF),
                   static_cast<int>(s.colour & 0xFF)};
    if (grey) {
      // Integer luma with weights in thousandths and 500 added to round: pure red gives (76245 +
      // 500) / 1000 = 76, green 150, blue 29.
      int g = (want[0] * 299 + want[1] * 587 + want[2] * 114 + 500) / 1000;
      want[0] = want[1] = want[2] = g;
    }
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(t.row(s.y)[3 * s.x + c], want[c], tolerance)
          << "at (" << s.x << ", " << s.y << ") channel " << c;
  }
}

imaging::Image Quadrants(int w, int h) {
  return MakeImage(w, h, [w, h](int x, int y) { return QuadrantColour(x, y, w, h); });
}

TEST(JpegReduction, KeepsFourSourcePixelsPerTargetPixel) {
  // Expects the largest reduction that leaves four pixels per target pixel on both axes. 2560 / 8
  // = 320 = 4 x 80 just reaches it, 2559 falls short and gets 4, and a height of 100 is below 4 x
  // 60 from the start.
  const struct { uint32_t w, h; int dw, dh, reduction; } cases[] = {
      {5640, 3172, 80, 60, 8}, {5640, 3172, 60, 80, 8}, {2560, 1920, 80, 60, 8},
      {2559, 1920, 80, 60, 4}, {640, 480, 80, 60, 2},   {1001, 777, 80, 60, 2},
      {639, 480, 80, 60, 1},   {50, 40, 80, 60, 1},     {100000, 100, 80, 60, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JpegReduction(c.w, c.h, c.dw, c.dh), c.reduction) << c.w << " x " << c.h;
}

struct Variant {
  const char* label;
  JpegOptions options;
  int width, height;
  bool grey;
};

TEST(JpegLoader, DecodesEveryVariant) {
  auto opts = [](auto f) {
    JpegOptions o;
    o.quality = 95;
    f(o);
    return o;
  };
  // Sizes choose the path as much as options do: 320 x 240 is decoded in full, 1300 x 980 at 1/4
  // (325 x 245), 2600 x 1960 at 1/8. 2603 x 1957 isn't a multiple of 8, so its last blocks are
  // only partly picture.
  const Variant variants[] = {
      {"baseline 4:2:0", opts([](JpegOptions&) {}), 320, 240, false},
      {"baseline 4:4:4", opts([](JpegOptions& o) { o.lumaH = o.lumaV = 1; }), 321, 241, false},
      {"baseline 4:2:2", opts([](JpegOptions& o) { o.lumaV = 1; }), 330, 250, false},
      {"baseline 4:4:0", opts([](JpegOptions& o) { o.lumaH = 1; }), 330, 250, false},
      {"baseline 4:1:1", opts([](JpegOptions& o) { o.lumaH = 4, o.lumaV = 1; }), 330, 250, false},
      {"progressive", opts([](JpegOptions& o) { o.progressive = true; }), 320, 240, false},
      {"arithmetic", opts([](JpegOptions& o) { o.arithmetic = true; }), 320, 240, false},
      {"arithmetic progressive", opts([](JpegOptions& o) { o.arithmetic = o.progressive = true; }), 2600, 1960, false},
      {"restart markers", opts([](JpegOptions& o) { o.restartRows = 1; }), 320, 240, false},
      {"greyscale", opts([](JpegOptions& o) { o.colour = JpegColour::kGrey; }), 320, 240, true},
      {"greyscale progressive 1/8", opts([](JpegOptions& o) { o.colour = JpegColour::kGrey, o.progressive = true; }), 2600, 1960, true},
      {"RGB", opts([](JpegOptions& o) { o.colour = JpegColour::kRgb; }), 320, 240, false},
      {"CMYK inverted (Adobe)", opts([](JpegOptions& o) { o.colour = JpegColour::kCmyk; }), 320, 240, false},
      {"CMYK plain", opts([](JpegOptions& o) { o.colour = JpegColour::kCmyk, o.adobeInverted = false; }), 320, 240, false},
      {"YCCK (Adobe)", opts([](JpegOptions& o) { o.colour = JpegColour::kYcck; }), 320, 240, false},
      {"YCCK progressive 1/8", opts([](JpegOptions& o) { o.colour = JpegColour::kYcck, o.progressive = true; }), 2600, 1960, false},
      {"baseline 1/8 with partial blocks", opts([](JpegOptions&) {}), 2603, 1957, false},
      {"progressive 1/8 with partial blocks", opts([](JpegOptions& o) { o.progressive = true; }), 2603, 1957, false},
      {"progressive 1/4", opts([](JpegOptions& o) { o.progressive = true; }), 1300, 980, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.label);
    Decoded d = Thumb(EncodeJpeg(Quadrants(v.width, v.height), v.options));
    EXPECT_EQ(d.warnings, "");
    ExpectQuadrants(d.image, 6, v.grey);
  }
}

TEST(JpegLoader, ProgressiveFromDcScansMatchesAFullDecode) {
  // At 1/8 a progressive file is read only as far as its first DC scans;
  // the result must match what the whole baseline file gives. Subsampled
  // chroma is decoded at 2 x 2 per block from the baseline file but flat
  // from DC alone, so strong colour edges may differ by a few levels.
  imaging::Image photo = MakePhotoLike(2641, 1987, 3);
  JpegOptions o;
  imaging::Image baseline = Thumb(EncodeJpeg(photo, o)).image;
  o.progressive = true;
  imaging::Image progressive = Thumb(EncodeJpeg(photo, o)).image;
  int worst = 0;
  double total = 0;
  for (size_t i = 0; i < baseline.rgb.size(); ++i) {
    int d = std::abs(baseline.rgb[i] - progressive.rgb[i]);
    worst = std::max(worst, d);
    total += d;
  }
  // Two limits, since each catches what the other lets through: a uniform shift of 3 levels passes
  // the first only, one badly wrong pixel the second only.
  EXPECT_LE(worst, 6);
  EXPECT_LT(total / baseline.rgb.size(), 0.5);
}

// Offset of the n-th (from 0) start-of-scan marker.
size_t FindScan(const std::string& jpeg, int n) {
  // Entropy-coded data can't hold this pair, as 0xFF there is followed by a stuffed zero or a
  // restart marker. `n--` comes last in the condition, so it counts matches only.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDA && n-- == 0)
      return i;
  return std::string::npos;
}

TEST(JpegLoader, TurnsATruncatedFileIntoAThumbnailAndOneWarning) {
  const imaging::Image photo = MakePhotoLike(2600, 1960, 5);
  JpegOptions baseline, progressive;
  progressive.progressive = true;
  const struct { const char* label; JpegOptions options; int w, h; } cases[] = {
      {"baseline", baseline, 640, 480},
      {"baseline 1/8", baseline, 2600, 1960},
      {"progressive 1/8, within the first scan", progressive, 2600, 1960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    imaging::Image source = c.w == photo.width ? photo : MakePhotoLike(c.w, c.h, 5);
    std::string jpeg = EncodeJpeg(source, c.options);
    imaging::Image whole = Thumb(jpeg).image;
    if (c.options.progressive) {
      // Cutting halfway between the two markers leaves the first scan unfinished: with markers at
      // 600 and 20600, 10600 bytes are kept.
      size_t first = FindScan(jpeg, 0), second = FindScan(jpeg, 1);
      ASSERT_NE(second, std::string::npos);
      jpeg.resize(first + (second - first) / 2);
    } else {
      jpeg.resize(jpeg.size() * 6 / 10);
    }
    Decoded d = Thumb(jpeg);
    ASSERT_EQ(d.image.width, 80);
    ASSERT_EQ(d.image.height, 60);
    // The top rows were in the part kept.
    for (int i = 0; i < 80 * 3 * 10; ++i) ASSERT_NEAR(d.image.rgb[i], whole.rgb[i], 3) << i;
    // Starting at position 0 and holding one line break, the warning must be the whole output,
    // with no libjpeg message beside it.
    EXPECT_EQ(d.warnings.find("kvref: warning: the photograph '"), 0u) << d.warnings;
    EXPECT_NE(d.warnings.find("photo.jpg"), std::string::npos);
    EXPECT_EQ(std::count(d.warnings.begin(), d.warnings.end(), '\n'), 1) << d.warnings;
  }
}

TEST(JpegLoader, RefusesAbsurdSizesBeforeDecoding) {
  const struct { uint16_t w, h; const char* says; } cases[] = {
      {65500, 65500, "claims to be 65500 x 65500 pixels, more than this program decodes"},
      {20000, 20000, "claims to be 20000 x 20000 pixels, more than its "},
  };
  std::string small = EncodeJpeg(Quadrants(64, 48));
  size_t at = FindSofSize(small);
  ASSERT_NE(at, std::string::npos);
  for (const auto& c : cases) {
    std::string jpeg = small;
    // The frame header stores height before width, high byte first: 20000 is 0x4E20, so 0x4E and
    // then 0x20.
    jpeg[at] = static_cast<char>(c.h >> 8), jpeg[at + 1] = static_cast<char>(c.h & 0xFF);
    jpeg[at + 2] = static_cast<char>(c.w >> 8), jpeg[at + 3] = static_cast<char>(c.w & 0xFF);
    std::string error = ErrorOf(jpeg);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find("photo.jpg"), std::string::npos) << error;
  }
}

TEST(JpegLoader, ReportsUndecodableDataAsAnError) {
  // The length is given because the literal contains a zero byte, where the string would otherwise
  // end.
  std::string error = ErrorOf(std::string("\xFF\xD8\xFF\xE0\x00\x02", 6) + std::string(100, '\x55'));
  EXPECT_NE(error.find("the photograph '"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot be decoded"), std::string::npos) << error;
  EXPECT_NE(ErrorOf(std::string("\xFF\xD8\xFF", 3)).find("cannot be decoded"), std::string::npos);
}

}  // namespace

}  // namespace kvref::jpeg
