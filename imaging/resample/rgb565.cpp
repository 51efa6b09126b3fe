/*
 * Packs a picture's 8-bit pixels into 16-bit values, reading three bytes a pixel from one unbroken
 * run of rows.
 */
#include "imaging/resample/rgb565.h"

namespace kvref::imaging {

std::vector<uint16_t> ToRgb565(const Image& image) {
  const size_t count = static_cast<size_t>(image.width) * image.height;
  std::vector<uint16_t> out(count);
  const uint8_t* p = image.rgb.data();
  for (size_t i = 0; i < count; ++i, p += 3) out[i] = Rgb565(p[0], p[1], p[2]);
  return out;
}

}  // namespace kvref::imaging
