// Writes a picture as a Windows bitmap of 32 bits per pixel.
#ifndef KVREF_IMAGING_FORMATS_BMP_WRITER_H_
#define KVREF_IMAGING_FORMATS_BMP_WRITER_H_

#include <string>

#include "imaging/image/image.h"

namespace kvref::imaging {

// The bytes of a bitmap file: a 14-byte file header, a 40-byte info header
// (positive height, so rows are stored bottom row first), then 4 bytes per
// pixel: blue, green, red, 0xFF.
std::string EncodeBmp32(const Image& image);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_BMP_WRITER_H_
