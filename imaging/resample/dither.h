// 16-bit colour by error diffusion. The screen shows a 5-bit level L as
// L * 255 / 31 and a 6-bit one as L * 255 / 63; each pixel takes the level
// nearest its value plus the error carried from the pixels before it, and
// passes its own error on to the neighbours not yet done (Floyd and
// Steinberg's weights, rows taken alternately left to right and right to
// left). An area thus keeps its colour on average, where dropping the low
// bits (ToRgb565) bands smooth shading into steps and darkens it by half a
// step.
#ifndef KVREF_IMAGING_RESAMPLE_DITHER_H_
#define KVREF_IMAGING_RESAMPLE_DITHER_H_

#include <cstdint>
#include <vector>

#include "imaging/image/image.h"

namespace kvref::imaging {

// Every pixel of `image` in RGB565 (as ToRgb565 lays them out), dithered.
// Integer arithmetic throughout: the same picture gives the same bytes on
// every machine.
std::vector<uint16_t> DitherToRgb565(const Image& image);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_DITHER_H_
