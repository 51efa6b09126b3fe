/*
 * Multiplies each colour's light by black's, in integers, after bringing ink values to the
 * inverted form.
 */
#include "imaging/colour/cmyk.h"

namespace kvref::imaging {

void CmykToRgb(const uint8_t* in, int count, bool inverted, uint8_t* out) {
  for (int i = 0; i < count; ++i, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Adding 127 rounds to nearest: 200 and 128 give 25727 / 255 = 100.
    out[0] = static_cast<uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

}  // namespace kvref::imaging
