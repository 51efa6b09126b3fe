/*
 * Builds the fixture files in memory: a JPEG compressed by libjpeg and two uncompressed 32-bit
 * bitmaps written out byte by byte. Pixel values are computed from their position alone, so
 * repeated calls describe the same pictures.
 */
#include "fuzz/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "imaging/image/image.h"

namespace kvref {

namespace {

std::string Jpeg(int width, int height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before jpeg_create_compress, which can already report an
  // error. The standard one ends the process on a fatal error.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and settles its address and size in jpeg_finish_compress, so both
  // are read only after that call. The caller then has to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(width * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x) {
      // The values wrap at 256: column 63 gives 252 and column 64 gives 0 again.
      row[3 * x] = static_cast<unsigned char>(x * 4);
      row[3 * x + 1] = static_cast<unsigned char>(cinfo.next_scanline * 5);
      row[3 * x + 2] = static_cast<unsigned char>((x ^ cinfo.next_scanline) * 3);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::string Bmp32(int width, int height) {
  auto le32 = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // Four bytes a pixel keep rows aligned without padding: 33 x 21 gives 2772 bytes, and a file of
  // 2826 with the 54 header bytes.
  const uint32_t data = static_cast<uint32_t>(width * height * 4);
  std::string b = "BM";
  le32(&b, 54 + data);
  le32(&b, 0);
  le32(&b, 54);
  le32(&b, 40);
  le32(&b, width);
  le32(&b, height);
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  b += std::string("\x01\x00\x20\x00", 4);
  for (int i = 0; i < 6; ++i) le32(&b, i == 1 ? data : 0);
  for (uint32_t i = 0; i < data; ++i) b.push_back(static_cast<char>(i * 7));
  return b;
}

}  // namespace

std::map<std::string, std::string> FuzzFixtures() {
  return {
      {"photo.jpg", Jpeg(96, 64)},
      {"t.bmp", Bmp32(imaging::kThumbWidth, imaging::kThumbHeight)},
      {"DefaultTN.bmp", Bmp32(33, 21)},
  };
}

}  // namespace kvref
