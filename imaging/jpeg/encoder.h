// Encodes pictures as the JPEG a small viewer shows best: baseline (not
// progressive), Huffman tables optimized for the picture, colour sampled
// 4:2:0, with a JFIF header and no other marker.
#ifndef KVREF_IMAGING_JPEG_ENCODER_H_
#define KVREF_IMAGING_JPEG_ENCODER_H_

#include <string>

#include "imaging/image/image.h"

namespace kvref::jpeg {

constexpr int kDefaultJpegQuality = 85;

// `image` as a JPEG file at `quality` (1 to 100, libjpeg's scale).
std::string EncodeBaselineJpeg(const imaging::Image& image, int quality);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_ENCODER_H_
