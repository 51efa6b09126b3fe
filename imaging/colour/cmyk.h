// CMYK samples to RGB, as a picture viewer shows them on screen.
#ifndef KVREF_IMAGING_COLOUR_CMYK_H_
#define KVREF_IMAGING_COLOUR_CMYK_H_

#include <cstdint>

namespace kvref::imaging {

// Converts `count` pixels of four samples at `in` to three at `out`.
// Photoshop writes CMYK (and YCCK) JPEGs with every value inverted, 255
// meaning no ink, and marks them with its APP14 marker (`inverted`); others
// store ink.
void CmykToRgb(const uint8_t* in, int count, bool inverted, uint8_t* out);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_COLOUR_CMYK_H_
