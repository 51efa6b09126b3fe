/*
 * Moves whole three-byte pixels, working from the result side: Turn visits each result pixel and
 * asks a map which source pixel belongs there. TurnLeft, TurnRight and the cases of Orient differ
 * just in that map and in whether the sides swap, so no pixel is blended and the input is left
 * alone.
 */
#include "imaging/resample/turn.h"

#include <cstring>

namespace kvref::imaging {

namespace {

// out(x, y) = in(sourceX(x, y), sourceY(x, y)); the result is in.height
// wide when `swap`, else in.width.
template <typename Map>
Image Turn(const Image& in, Map map, bool swap = true) {
  Image out = swap ? Image(in.height, in.width) : Image(in.width, in.height);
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
  // In a 3 x 2 picture, result (0, 0) comes from source (2, 0) and result (1, 2) from source (0,
  // 1).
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

bool IsOrientation(int value) { return value >= 1 && value <= 8; }

bool SwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

Image Orient(const Image& in, int orientation) {
  const int w = in.width, h = in.height;
  switch (orientation) {
    case 2:
      // Orientations 2 to 4 keep width and height as they are, hence the false.
      return Turn(in, [w](int x, int y, int* sx, int* sy) { *sx = w - 1 - x; *sy = y; }, false);
    case 3:
      return Turn(in, [w, h](int x, int y, int* sx, int* sy) { *sx = w - 1 - x; *sy = h - 1 - y; },
                  false);
    case 4:
      return Turn(in, [h](int x, int y, int* sx, int* sy) { *sx = x; *sy = h - 1 - y; }, false);
    case 5:
      return Turn(in, [](int x, int y, int* sx, int* sy) { *sx = y; *sy = x; });
    case 6:
      return TurnRight(in);
    case 7:
      return Turn(in, [w, h](int x, int y, int* sx, int* sy) { *sx = w - 1 - y; *sy = h - 1 - x; });
    case 8:
      return TurnLeft(in);
    default:
      return in;
  }
}

}  // namespace kvref::imaging
