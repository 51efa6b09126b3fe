// 16-bit colour: red in bits 15-11, green in 10-5, blue in 4-0. The lower
// bits of each 8-bit colour are dropped, never rounded.
#ifndef KVREF_IMAGING_RESAMPLE_RGB565_H_
#define KVREF_IMAGING_RESAMPLE_RGB565_H_

#include <cstdint>
#include <vector>

#include "imaging/image/image.h"

namespace kvref::imaging {

inline uint16_t Rgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
}

// Every pixel of `image`, top row first, each row left to right.
std::vector<uint16_t> ToRgb565(const Image& image);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_RGB565_H_
