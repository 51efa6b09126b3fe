#include "imaging/thumbnail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/bmp_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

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
  ASSERT_EQ(mkdir("other", 0755), 0);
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

TEST_F(ThumbnailTest, StretchIsTheThumbnailOfOld) {
  WritePhoto();
  for (char letter : {'c', 'l', 'r'})
    EXPECT_EQ(ThumbnailForLetter("photo.jpg", letter, kDefaultThumbnailName, 1, Fit::kStretch).rgb,
              ThumbnailForLetter("photo.jpg", letter).rgb);
}

}  // namespace
