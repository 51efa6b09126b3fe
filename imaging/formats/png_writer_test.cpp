/*
 * Encodes patterned pictures, checks the header bytes at fixed offsets, then decodes with libpng
 * and compares every pixel. Pictures without pixels or with a mismatched buffer must throw Error.
 */
#include "imaging/formats/png_writer.h"

#include <png.h>

#include <cstring>

#include <gtest/gtest.h>

#include "common/error.h"

namespace kvref::imaging {

namespace {

// Decodes `bytes` with libpng; fails the test if it cannot.
Image DecodePng(const std::string& bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    ADD_FAILURE() << png.message;
    return image;
  }
  // Set only after the header is read, as that fills in the file's own format; RGB matches Image's
  // three bytes per pixel.
  png.format = PNG_FORMAT_RGB;
  image = Image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr))
    ADD_FAILURE() << png.message;
  return image;
}

uint32_t Be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The cast keeps bytes of 128 and more from sign-extending over the higher bits.
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

TEST(PngWriter, DecodesToTheSamePixels) {
  for (auto size : {std::pair<int, int>{1, 1}, {80, 60}, {3, 7}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    Image image(size.first, size.second);
    // Wraps modulo 256, starting 11, 48, 85, so swapped channels show.
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string png = EncodePngRgb8(image);
    // Signature, then IHDR: width, height, 8-bit depth, colour type 2 (RGB),
    // no interlacing.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Offset 16 follows 8 signature bytes, 4 of chunk length and 4 of type.
    EXPECT_EQ(Be32(png, 16), static_cast<uint32_t>(size.first));
    EXPECT_EQ(Be32(png, 20), static_cast<uint32_t>(size.second));
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    EXPECT_EQ(png[28], 0);
    const Image back = DecodePng(png);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.rgb, image.rgb);
  }
}

TEST(PngWriter, RefusesPicturesItCannotWrite) {
  Image empty;
  EXPECT_THROW(EncodePngRgb8(empty), Error);
  Image shortBuffer(4, 4);
  shortBuffer.rgb.resize(10);
  EXPECT_THROW(EncodePngRgb8(shortBuffer), Error);
  Image negative;
  negative.width = -1;
  negative.height = -1;
  // In size_t, -1 * -1 * 3 wraps to 3, so this buffer passes the size check and only the sign
  // check refuses it.
  negative.rgb.resize(3);
  EXPECT_THROW(EncodePngRgb8(negative), Error);
}

}  // namespace

}  // namespace kvref::imaging
