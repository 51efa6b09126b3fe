// The last step of the program's own JPEG readers: a row of decoded
// components, one value per pixel, turned into red, green and blue as
// libjpeg turns them.
#ifndef KVREF_IMAGING_JPEG_COLOUR_ROWS_H_
#define KVREF_IMAGING_JPEG_COLOUR_ROWS_H_

#include <cstdint>

#include "imaging/jpeg/markers.h"

namespace kvref::jpeg {

// `at` holds each component's row of `width` values; `adobe` says CMYK and
// YCCK are stored inverted. Writes width * 3 bytes at `rgb`.
void JpegRowToRgb(JpegColourModel colour, bool adobe, const uint8_t* const* at, int width,
                  uint8_t* rgb);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_COLOUR_ROWS_H_
