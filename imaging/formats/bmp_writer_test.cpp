/*
 * Compares the bytes from EncodeBmp32 with literal sequences: the whole 54-byte header of one
 * picture, the pixel order of a tiny one, and the exception for a default-constructed Image. Le16
 * and Le32 build the expected fields without using the writer's own code.
 */
#include "imaging/formats/bmp_writer.h"

#include <gtest/gtest.h>

namespace kvref::imaging {

namespace {

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

TEST(BmpWriter, WritesTheThumbnailHeadersExactly) {
  std::string bmp = EncodeBmp32(Image(80, 60));
  // The pixels take 80 * 60 * 4 = 19200 bytes, so the file size field is 19254.
  const std::string expected = "BM" + Le32(54 + 80 * 60 * 4) + Le16(0) + Le16(0) + Le32(54) +
                               Le32(40) + Le32(80) + Le32(60) + Le16(1) + Le16(32) + Le32(0) +
                               Le32(80 * 60 * 4) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  ASSERT_EQ(bmp.size(), 54u + 80 * 60 * 4);
  EXPECT_EQ(bmp.substr(0, 54), expected);
}

TEST(BmpWriter, StoresRowsBottomUpAsBlueGreenRedOpaque) {
  Image image(2, 2);
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6,  // top row
                              7, 8, 9, 10, 11, 12};
  std::copy(pixels, pixels + 12, image.rgb.begin());
  std::string bmp = EncodeBmp32(image);
  ASSERT_EQ(bmp.size(), 54u + 16);
  const unsigned char expected[16] = {9, 8, 7, 0xFF, 12, 11, 10, 0xFF,  // bottom row first
                                      3, 2, 1, 0xFF, 6, 5, 4, 0xFF};
  EXPECT_EQ(bmp.substr(54), std::string(reinterpret_cast<const char*>(expected), 16));
  // Width starts at byte 18: the 14-byte file header, then the 4-byte length of the info header.
  EXPECT_EQ(bmp.substr(18, 8), Le32(2) + Le32(2));
}

TEST(BmpWriter, RefusesAnEmptyPicture) { EXPECT_THROW(EncodeBmp32(Image()), std::exception); }

}  // namespace

}  // namespace kvref::imaging
