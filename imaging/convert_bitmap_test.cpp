/*
 * Builds bitmaps in memory, converts them to 16-bit pixels and checks the values, the row order
 * and what is refused. A 32-bit bitmap is the yardstick: colours, row order and cut-off data are
 * checked on it, and the other bitmap forms must then match its result. Reading from disk has its
 * own test with a temporary directory. Refusals are recognised by a phrase in the error's message,
 * so rewording a message can break a test.
 */
#include "imaging/convert_bitmap.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

static std::vector<uint16_t> Convert(const std::string& bytes) {
  return ConvertBitmapBytes(bytes, "the bitmap");
}

namespace {

// Channels are cut to 5, 6 and 5 bits by dropping low bits, not by rounding. 0x123456 gives red
// 0x12 >> 3 = 2, green 0x34 >> 2 = 13 and blue 0x56 >> 3 = 10, packed as 0x1000 | 0x01A0 | 0x000A
// = 0x11AA. 0x070307 holds the largest values that still drop to 0.
TEST(ConvertBitmap, ColourRule) {
  struct Case {
    uint32_t rgb;
    uint16_t expected;
  } cases[] = {
      {0xFF0000, 0xF800}, {0x00FF00, 0x07E0}, {0x0000FF, 0x001F}, {0xFFFFFF, 0xFFFF},
      {0x070307, 0x0000}, {0x080408, 0x0821}, {0x123456, 0x11AA}, {0x000000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rgb);
    auto pixels = Convert(MakeBmp32(80, 60, [&](int, int) { return c.rgb; }));
    ASSERT_EQ(pixels.size(), 4800u);
    EXPECT_EQ(pixels[0], c.expected);
    EXPECT_EQ(pixels[4799], c.expected);
  }
}

TEST(ConvertBitmap, RowsTurnedTopDown) {
  // Each pixel's colour encodes its place; the first value out is the
  // top-left pixel, which is the first pixel of the last row in the file.
  auto colour = [](int x, int y) { return static_cast<uint32_t>((y << 16) | (x << 8) | 0x80); };
  const std::string bmp = MakeBmp32(80, 60, colour);
  // 54 header bytes come first, then 59 rows of 320 bytes; + 2 is the red byte, which holds y. A
  // file stored top-down would have 59 here.
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 59 * 80 * 4 + 2]), 0);  // top row is last in the file
  auto pixels = Convert(bmp);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      uint32_t c = colour(x, y);
      ASSERT_EQ(pixels[y * 80 + x], Rgb565Of(c)) << x << "," << y;
    }
}

TEST(ConvertBitmap, TruncatedFileReadsMissingBytesAsZero) {
  const std::string full = MakeBmp32(80, 60, [](int, int) { return 0xFF043C; });  // r=FF g=04 b=3C
  // The file's first pixel is the bottom-left one: index 59 * 80.
  const size_t bottomLeft = 59 * 80;
  struct Case {
    size_t keep;  // bytes of pixel data kept
    uint16_t bottomLeftPixel;
    uint16_t nextPixel;
  } cases[] = {
      {0, 0x0000, 0x0000},
      {1, 0x0007, 0x0000},                          // blue only
      {2, 0x0027, 0x0000},                          // blue 0x3C and green 0x04
      {3, Rgb565Of(0xFF043C), 0x0000},              // the fourth byte is not needed
      {5, Rgb565Of(0xFF043C), 0x0007},
      {4 * 80, Rgb565Of(0xFF043C), Rgb565Of(0xFF043C)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    auto pixels = Convert(full.substr(0, 54 + c.keep));
    ASSERT_EQ(pixels.size(), 4800u);
    EXPECT_EQ(pixels[bottomLeft], c.bottomLeftPixel);
    EXPECT_EQ(pixels[bottomLeft + 1], c.nextPixel);
    EXPECT_EQ(pixels[0], c.keep >= 4 * 80 * 60 ? Rgb565Of(0xFF043C) : 0);
  }
}

TEST(ConvertBitmap, OtherFormsGiveTheSamePixels) {
  auto colour = [](int x, int y) {
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                        0x000000, 0x808080, 0xF8FCF8, 0x123456};
    return kColours[(x / 10 + y / 10) % 8];
  };
  const auto expected = Convert(MakeBmp32(80, 60, colour));
  for (const BmpForm& form : AllBmpForms()) {
    SCOPED_TRACE(form.label);
    auto pixels = Convert(MakeBmp(form, 80, 60, colour));
    // 0x0020 is the lowest green bit in RGB565, the one five bits cannot carry; red, blue and the
    // upper green bits must still match.
    if (form.lossy) {
      // 5-5-5 keeps five bits of green where RGB565 keeps six.
      for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i] & ~0x0020, expected[i] & ~0x0020) << i;
    } else {
      EXPECT_EQ(pixels, expected);
    }
  }
}

TEST(ConvertBitmap, RefusesWrongSizesAndForms) {
  // 60 x 80 holds the same 4800 pixels as 80 x 60, so checking the pixel count alone would let it
  // through.
  struct Case {
    const char* label;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "is empty"},
      {"60x80", MakeBmp32(60, 80, [](int, int) { return 0; }), "60 x 80 pixels"},
      {"81x60", MakeBmp32(81, 60, [](int, int) { return 0; }), "81 x 60 pixels"},
      {"not bmp", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), "not a BMP"},
      {"absurd", PatchedHeader(0x7FFFFFFF, 0x7FFFFFFF), "more than this program reads"},
      {"negative width", PatchedHeader(-80, 60), "width of -80"},
      {"rle", WithCompression(1), "run-length"},
      {"header size", WithInfoSize(41), "41 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Convert(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ConvertBitmap, ReadsNamedFile) {
  TempDir dir;
  WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0xFF0000; }));
  EXPECT_EQ(ReadThumbnailBitmap(dir / "t.bmp").at(1234), 0xF800);
  EXPECT_THROW(ReadThumbnailBitmap(dir / "missing.bmp"), Error);
  EXPECT_THROW(ReadThumbnailBitmap(dir.path()), Error);
}

}  // namespace

namespace {

TEST(ConvertBitmap, OneBitPalette) {
  BmpForm oneBit{"1-bit palette", 1, 40, false, false, {}, false};
  // Two colours are all a 1-bit table can hold. The pattern repeats every 5 pixels, so it falls
  // differently in successive bytes of 8 pixels and shows up a wrong bit order.
  auto colour = [](int x, int y) { return ((x * 7 + y * 3) % 5 < 2) ? 0xF0E0D0u : 0x102030u; };
  EXPECT_EQ(Convert(MakeBmp(oneBit, 80, 60, colour)), Convert(MakeBmp32(80, 60, colour)));
}

}  // namespace

}  // namespace kvref::imaging
