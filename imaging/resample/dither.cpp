#include "imaging/resample/dither.h"

#include <algorithm>

namespace kvref::imaging {

namespace {

// One channel's quantiser. Values are kept in units where level L shows as
// exactly L * 255: an 8-bit value v is v * maxLevel of them, so every error
// is a whole number.
struct Channel {
  int maxLevel;  // 31 or 63
  int shift;     // where the level goes in the 16-bit pixel

  // The level nearest `value` (in these units), and what is left over.
  int Quantise(int value, int* error) const {
    int level = value <= 0 ? 0 : (2 * value + 255) / 510;
    level = std::min(level, maxLevel);
    *error = value - level * 255;
    return level;
  }
};

constexpr Channel kChannels[3] = {{31, 11}, {63, 5}, {31, 0}};

}  // namespace

std::vector<uint16_t> DitherToRgb565(const Image& image) {
  const int w = image.width, h = image.height;
  std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0);
  if (w < 1 || h < 1) return out;
  // The errors carried into this row and the next, per channel, with a
  // pixel of margin at each end so that no neighbour needs a bounds test.
  const size_t span = static_cast<size_t>(w) + 2;
  std::vector<int> here(span * 3, 0), below(span * 3, 0);
  for (int y = 0; y < h; ++y) {
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    const uint8_t* row = image.row(y);
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const int at = x + 1;  // in the carried rows
      uint16_t pixel = 0;
      for (int c = 0; c < 3; ++c) {
        const Channel& ch = kChannels[c];
        int* now = here.data() + c * span;
        int* next = below.data() + c * span;
        int error = 0;
        const int level = ch.Quantise(row[3 * x + c] * ch.maxLevel + now[at], &error);
        pixel = static_cast<uint16_t>(pixel | level << ch.shift);
        // 7/16 ahead, 3/16 behind below, 5/16 below, and the rest (about
        // 1/16, whatever the rounding left) below ahead: nothing is lost
        // but at the picture's edges.
        const int ahead = error * 7 / 16, behindBelow = error * 3 / 16, straightBelow = error * 5 / 16;
        now[at + step] += ahead;
        next[at - step] += behindBelow;
        next[at] += straightBelow;
        next[at + step] += error - ahead - behindBelow - straightBelow;
      }
      out[static_cast<size_t>(y) * w + x] = pixel;
    }
    here.swap(below);
    std::fill(below.begin(), below.end(), 0);
  }
  return out;
}

}  // namespace kvref::imaging
