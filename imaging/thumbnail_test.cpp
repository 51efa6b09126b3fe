#include "imaging/thumbnail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/formats/bmp_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// Runs each test inside a fresh folder, as the program runs in the
// photograph's folder.
class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(oldDir_.c_str()), 0); }

  // A 320 x 240 photograph in quadrants: red, green / blue, white.
  void WritePhoto(const std::string& name = "photo.jpg") {
    JpegOptions o;
    o.quality = 95;
    o.lumaH = o.lumaV = 1;
    WriteFileBytes(name, EncodeJpeg(MakeImage(320, 240, [](int x, int y) { return QuadrantColour(x, y, 320, 240); }), o));
  }

  TempDir dir_;
  std::string oldDir_;
};

uint32_t ColourAt(const Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + 3 * x;
  // Snap to full or no intensity, as the quadrant colours are.
  auto snap = [](uint8_t v) { return v >= 128 ? 0xFFu : 0u; };
  return snap(p[0]) << 16 | snap(p[1]) << 8 | snap(p[2]);
}

TEST_F(ThumbnailTest, EveryOtherLetterMeansThePhotographAsItIs) {
  WritePhoto();
  Image c = ThumbnailForLetter("photo.jpg", 'c');
  EXPECT_EQ(c.width, kThumbWidth);
  EXPECT_EQ(c.height, kThumbHeight);
  EXPECT_EQ(ColourAt(c, 5, 5), 0xFF0000u);
  EXPECT_EQ(ColourAt(c, 75, 5), 0x00FF00u);
  EXPECT_EQ(ColourAt(c, 5, 55), 0x0000FFu);
  EXPECT_EQ(ColourAt(c, 75, 55), 0xFFFFFFu);
  for (char letter : {'x', '7', 'C', 'D', 'L', 'R', ' ', '\0', static_cast<char>(0x80), static_cast<char>(0xFF)})
    EXPECT_EQ(ThumbnailForLetter("photo.jpg", letter).rgb, c.rgb) << "letter " << int(letter);
}

TEST_F(ThumbnailTest, LettersLAndRTurnThePictureAQuarter) {
  WritePhoto();
  const struct { char letter; uint32_t topLeft, topRight, bottomLeft, bottomRight; } cases[] = {
      // Left: the photograph's right edge (green over white) is the top.
      {'l', 0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF},
      // Right: its left edge (red over blue) is the top.
      {'r', 0x0000FF, 0xFF0000, 0xFFFFFF, 0x00FF00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    Image t = ThumbnailForLetter("photo.jpg", c.letter);
    ASSERT_EQ(t.width, 80);
    ASSERT_EQ(t.height, 60);
    EXPECT_EQ(ColourAt(t, 5, 5), c.topLeft);
    EXPECT_EQ(ColourAt(t, 75, 5), c.topRight);
    EXPECT_EQ(ColourAt(t, 5, 55), c.bottomLeft);
    EXPECT_EQ(ColourAt(t, 75, 55), c.bottomRight);
  }
}

TEST_F(ThumbnailTest, LetterDUsesTheDefaultPictureWhateverItsKindAndSize) {
  WritePhoto();
  // A bitmap of another size: left half yellow, right half cyan.
  WriteFileBytes("DefaultTN.bmp", MakeBmp32(40, 30, [](int x, int) { return x < 20 ? 0xFFFF00u : 0x00FFFFu; }));
  Image d = ThumbnailForLetter("photo.jpg", 'd');
  ASSERT_EQ(d.width, 80);
  EXPECT_EQ(ColourAt(d, 5, 30), 0xFFFF00u);
  EXPECT_EQ(ColourAt(d, 75, 30), 0x00FFFFu);
  // Read by content: a JPEG under that name works too.
  WritePhoto("DefaultTN.bmp");
  EXPECT_EQ(ColourAt(ThumbnailForLetter("nonexistent.jpg", 'd'), 75, 55), 0xFFFFFFu);
  RemoveFile("DefaultTN.bmp");
  try {
    ThumbnailForLetter("photo.jpg", 'd');
    ADD_FAILURE() << "no error without the default picture";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("'DefaultTN.bmp'"), std::string::npos) << e.what();
  }
}

TEST_F(ThumbnailTest, LetterDCanTakeTheDefaultPictureFromElsewhere) {
  WritePhoto();
  ASSERT_TRUE(MakeFolder("other"));
  WriteFileBytes("other/DefaultTN.bmp", MakeBmp32(16, 12, [](int, int) { return 0xFF00FFu; }));
  EXPECT_EQ(ColourAt(ThumbnailForLetter("photo.jpg", 'd', "other/DefaultTN.bmp"), 40, 30), 0xFF00FFu);
}

TEST_F(ThumbnailTest, MakingAThumbnailWritesNoFile) {
  WritePhoto();
  ThumbnailForLetter("photo.jpg", 'c');
  ThumbnailForLetter("photo.jpg", 'l');
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(ThumbnailTest, NamesAMissingPhotograph) {
  try {
    ThumbnailForLetter("missing.jpg", 'c');
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open the photograph 'missing.jpg': No such file or directory");
  }
}

TEST_F(ThumbnailTest, CancelledWorkStopsWithAnError) {
  // Every reader checks the flag, whichever way the picture is decoded.
  JpegOptions progressive;
  progressive.progressive = true;
  const Image photo = MakePhotoLike(2600, 1960, 4);
  PngLayout png;
  png.width = 640;
  png.height = 480;
  const struct { const char* label; std::string bytes; } pictures[] = {
      {"progressive, from its DC scans", EncodeJpeg(photo, progressive)},
      {"progressive at 1/4, through libjpeg", EncodeJpeg(MakePhotoLike(1300, 980, 4), progressive)},
      {"baseline", EncodeJpeg(photo)},
      {"PNG", EncodePng(png, [](int x, int y, int c) { return (x + y * c) & 255u; })},
      {"BMP", MakeBmp32(640, 480, [](int x, int y) { return static_cast<uint32_t>(x * y); })},
  };
  std::atomic<bool> cancel{true};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.label);
    WriteFileBytes("picture", p.bytes);
    EXPECT_NO_THROW(ThumbnailForLetter("picture", 'c'));
    try {
      ThumbnailForLetter("picture", 'c', kDefaultThumbnailName, 1, Fit::kStretch, &cancel);
      ADD_FAILURE() << "not stopped";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

// A wide picture, 160 x 60: blue on the left quarter, green on the right,
// and between them 80 x 60 of red over white.
uint32_t WideColour(int x, int y) {
  if (x < 40) return 0x0000FF;
  if (x >= 120) return 0x00FF00;
  return y < 30 ? 0xFF0000 : 0xFFFFFF;
}

// Crop keeps the centre at the thumbnail's proportions (3:4 before the turn
// for l and r); pad shows it all on black. Spots are (x, y, colour) of the
// finished 80 x 60 thumbnail.
TEST_F(ThumbnailTest, CropAndPadKeepProportionsForEveryLetter) {
  WriteFileBytes("wide.bmp", MakeBmp32(160, 60, WideColour));
  const struct {
    Fit fit;
    char letter;
    std::vector<std::array<uint32_t, 3>> spots;
  } cases[] = {
      {Fit::kCrop, 'c', {{2, 5, 0xFF0000}, {77, 5, 0xFF0000}, {2, 55, 0xFFFFFF}, {77, 55, 0xFFFFFF}}},
      // Turned left, the picture's top is on the left; turned right, on the right.
      {Fit::kCrop, 'l', {{5, 2, 0xFF0000}, {5, 57, 0xFF0000}, {75, 2, 0xFFFFFF}, {75, 57, 0xFFFFFF}}},
      {Fit::kCrop, 'r', {{75, 2, 0xFF0000}, {5, 57, 0xFFFFFF}}},
      // 80 x 30 in the middle, 15 rows of black above and below.
      {Fit::kPad, 'c', {{40, 5, 0}, {40, 55, 0}, {2, 25, 0x0000FF}, {77, 25, 0x00FF00},
                        {40, 20, 0xFF0000}, {40, 40, 0xFFFFFF}}},
      // 60 x 23 before the turn: 23 columns in the middle (28 to 50).
      {Fit::kPad, 'l', {{5, 30, 0}, {75, 30, 0}, {30, 2, 0x00FF00}, {30, 57, 0x0000FF},
                        {30, 30, 0xFF0000}, {48, 30, 0xFFFFFF}}},
      {Fit::kPad, 'r', {{5, 30, 0}, {75, 30, 0}, {30, 2, 0x0000FF}, {49, 57, 0x00FF00},
                        {48, 30, 0xFF0000}, {30, 30, 0xFFFFFF}}},
      // The default picture is fitted the same way.
      {Fit::kCrop, 'd', {{2, 5, 0xFF0000}, {77, 55, 0xFFFFFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fit == Fit::kCrop ? "crop " : "pad ") + c.letter);
    const Image t = ThumbnailForLetter("wide.bmp", c.letter, "wide.bmp", 1, c.fit);
    ASSERT_EQ(t.width, 80);
    ASSERT_EQ(t.height, 60);
    for (const auto& s : c.spots)
      EXPECT_EQ(ColourAt(t, static_cast<int>(s[0]), static_cast<int>(s[1])), s[2])
          << "at " << s[0] << "," << s[1];
  }
}

// A red and yellow check in 2-pixel squares: orange once shrunk, and full
// of edges before.
uint32_t Check(int x, int y) { return ((x / 2) + (y / 2)) % 2 ? 0xFF0000 : 0xFFE000; }
constexpr uint32_t kSkinTone = 0xE0AC8C;

struct Box {
  int left, top, width, height;
  bool Has(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

// How many of the thumbnail's pixels show the subject: the check's orange
// or the skin tone, within a few levels.
int SubjectPixels(const Image& t, char kind) {
  int n = 0;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      const uint8_t* p = t.row(y) + 3 * x;
      if (kind == 's')
        n += std::abs(p[0] - 0xE0) <= 6 && std::abs(p[1] - 0xAC) <= 6 && std::abs(p[2] - 0x8C) <= 6;
      else
        n += p[0] > 230 && p[1] > 90 && p[1] < 150 && p[2] < 30;
    }
  return n;
}

// A subject away from the middle of a wide or tall picture is kept whole,
// where crop loses it. Pictures are grey, lossless and laid out on the
// thumbnail's grid, so that the subject's pixels can be counted exactly.
TEST_F(ThumbnailTest, SmartKeepsAnOffCentreSubjectWhole) {
  const struct {
    const char* label;
    int w, h;
    char letter;
    int orientation;
    char kind;  // 'c' check, 's' skin
    Box subject;  // in the picture as stored
    int pixels;   // the subject's pixels in the thumbnail
  } cases[] = {
      // 4 picture pixels a thumbnail pixel.
      {"check at the left", 640, 240, 'c', 1, 'c', {16, 80, 80, 80}, 400},
      {"check at the right", 640, 240, 'c', 1, 'c', {560, 40, 64, 120}, 480},
      {"skin at the left edge", 640, 240, 'c', 1, 's', {0, 60, 60, 100}, 375},
      // 3 a pixel: the tall strip starts 2 pixels down.
      {"check at the top", 240, 640, 'c', 1, 'c', {60, 8, 60, 60}, 400},
      {"skin at the bottom", 240, 640, 's', 1, 's', {30, 560, 90, 60}, 600},
      // Letter l: 3:4 of the upright picture, then turned.
      {"check at the right, turned left", 640, 240, 'l', 1, 'c', {590, 30, 30, 60}, 200},
      // Stored tall, shown wide: the stored top is shown on the right.
      {"stored sideways", 240, 640, 'c', 6, 'c', {80, 16, 80, 80}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes("picture.bmp", MakeBmp32(c.w, c.h, [&](int x, int y) {
                     if (!c.subject.Has(x, y)) return 0x808080u;
                     return c.kind == 's' ? kSkinTone : Check(x, y);
                   }));
    const Image smart = ThumbnailForLetter("picture.bmp", c.letter, kDefaultThumbnailName, c.orientation, Fit::kSmart);
    ASSERT_EQ(smart.width, kThumbWidth);
    ASSERT_EQ(smart.height, kThumbHeight);
    EXPECT_EQ(SubjectPixels(smart, c.kind), c.pixels);
    const Image crop = ThumbnailForLetter("picture.bmp", c.letter, kDefaultThumbnailName, c.orientation, Fit::kCrop);
    EXPECT_LT(SubjectPixels(crop, c.kind), c.pixels);
  }
}

// The same through a JPEG decoded at a reduced size, off the grid: the
// subject's inner pixels all come through.
TEST_F(ThumbnailTest, SmartKeepsTheSubjectOfAJpeg) {
  const Box subject{50, 150, 300, 300};  // in 2400 x 900: 20 x 20 at 15 a pixel
  JpegOptions o;
  o.quality = 95;
  WriteFileBytes("wide.jpg", EncodeJpeg(MakeImage(2400, 900, [&](int x, int y) {
                   return subject.Has(x, y) ? Check(x / 4, y / 4) : 0x808080u;
                 }), o));
  const Image smart = ThumbnailForLetter("wide.jpg", 'c', kDefaultThumbnailName, 1, Fit::kSmart);
  EXPECT_GE(SubjectPixels(smart, 'c'), 18 * 18);
  EXPECT_EQ(SubjectPixels(ThumbnailForLetter("wide.jpg", 'c', kDefaultThumbnailName, 1, Fit::kCrop), 'c'), 0);
}

// Nothing of interest: smart gives crop's thumbnail, byte for byte.
TEST_F(ThumbnailTest, SmartOnAFeaturelessPictureIsCrop) {
  const struct {
    const char* label;
    const char* name;
    int w, h;
    std::function<uint32_t(int, int)> colour;
  } cases[] = {
      {"flat", "flat.bmp", 640, 240, [](int, int) { return 0x4070A0u; }},
      {"sky", "sky.jpg", 1600, 900,
       [](int x, int y) {
         const uint32_t r = 90 + static_cast<uint32_t>((x + y) * 120 / 2500);
         return (r << 16) | ((r + 40) << 8) | 0xF0;
       }},
      {"grey ramp, tall", "ramp.jpg", 700, 1500,
       [](int, int y) { return 0x010101u * static_cast<uint32_t>(y * 255 / 1499); }},
      {"odd size", "odd.bmp", 1003, 751, [](int x, int) { return 0x010101u * static_cast<uint32_t>(x / 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Image picture = MakeImage(c.w, c.h, c.colour);
    const std::string name = c.name;
    WriteFileBytes(name, name.back() == 'p' ? MakeBmp32(c.w, c.h, c.colour) : EncodeJpeg(picture));
    for (char letter : {'c', 'l', 'r'})
      for (int orientation : {1, 6}) {
        SCOPED_TRACE(std::string(1, letter) + " orientation " + std::to_string(orientation));
        EXPECT_EQ(ThumbnailForLetter(name, letter, kDefaultThumbnailName, orientation, Fit::kSmart).rgb,
                  ThumbnailForLetter(name, letter, kDefaultThumbnailName, orientation, Fit::kCrop).rgb);
      }
  }
}

}  // namespace

}  // namespace kvref::imaging
