#include "imaging/thumbnail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/bmp_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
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

}  // namespace
