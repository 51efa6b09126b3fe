#include "imaging/formats/bmp_writer.h"

#include <cstdint>

#include "common/error.h"

namespace kvref::imaging {

namespace {

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

constexpr uint32_t kHeadersSize = 14 + 40;

}  // namespace

std::string EncodeBmp32(const Image& image) {
  const uint64_t pixelBytes = static_cast<uint64_t>(image.width) * image.height * 4;
  // The header's 32-bit size fields must hold the whole file.
  if (image.width < 1 || image.height < 1 || pixelBytes > 0xFFFFFFFFull - kHeadersSize ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    throw Error("cannot store a picture of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels as a bitmap");

  std::string out;
  out.reserve(kHeadersSize + pixelBytes);
  out += "BM";
  Put32(&out, static_cast<uint32_t>(kHeadersSize + pixelBytes));  // file size
  Put16(&out, 0);                                                  // reserved
  Put16(&out, 0);                                                  // reserved
  Put32(&out, kHeadersSize);                                       // pixel offset

  Put32(&out, 40);  // info header size
  Put32(&out, static_cast<uint32_t>(image.width));
  Put32(&out, static_cast<uint32_t>(image.height));  // positive: bottom-up
  Put16(&out, 1);                                    // planes
  Put16(&out, 32);                                   // bits per pixel
  Put32(&out, 0);                                    // no compression
  Put32(&out, static_cast<uint32_t>(pixelBytes));
  Put32(&out, 0);  // horizontal pixels per metre
  Put32(&out, 0);  // vertical pixels per metre
  Put32(&out, 0);  // colours used
  Put32(&out, 0);  // important colours

  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x, p += 3) {
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[0]));
      out.push_back(static_cast<char>(0xFF));
    }
  }
  return out;
}

}  // namespace kvref::imaging
