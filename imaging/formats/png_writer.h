// Encodes an 8-bit RGB picture as a PNG file in memory, with libpng.
#ifndef KVREF_IMAGING_FORMATS_PNG_WRITER_H_
#define KVREF_IMAGING_FORMATS_PNG_WRITER_H_

#include <string>

#include "imaging/image/image.h"

namespace kvref::imaging {

// The PNG file's bytes: 8-bit RGB, not interlaced. Throws Error for a
// picture with no pixels or whose pixel buffer does not match its size.
std::string EncodePngRgb8(const Image& image);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_PNG_WRITER_H_
