/*
 * Builds the turned copy by walking the result and asking a small map which source pixel lands at
 * each place, so result pixels are exact copies, each written once.
 */
#include "imaging/turn.h"

#include <cstring>

namespace {

// out(x, y) = in(sourceX(x, y), sourceY(x, y)); the result is in.height wide.
template <typename Map>
Image Turn(const Image& in, Map map) {
  Image out(in.height, in.width);
  for (int y = 0; y < out.height; ++y) {
    uint8_t* o = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      map(x, y, &sx, &sy);
      std::memcpy(o + 3 * x, in.row(sy) + 3 * sx, 3);
    }
  }
  return out;
}

}  // namespace

Image TurnLeft(const Image& in) {
  const int w = in.width;
  // With w = 4, result (0, 0) takes source (3, 0), the top right corner.
  return Turn(in, [w](int x, int y, int* sx, int* sy) {
    *sx = w - 1 - y;
    *sy = x;
  });
}

Image TurnRight(const Image& in) {
  const int h = in.height;
  return Turn(in, [h](int x, int y, int* sx, int* sy) {
    *sx = y;
    *sy = h - 1 - x;
  });
}
