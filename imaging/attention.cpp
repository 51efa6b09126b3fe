#include "imaging/attention.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/error.h"

namespace {

// Brightness, 0 to 255, from the usual weights of red, green and blue.
int Luma(const uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8; }

// Below these, differences are left to noise, shading and the grey of
// ordinary surfaces.
constexpr int kEdgeFloor = 8;
constexpr int kChromaFloor = 32;

// Skin tones of every complexion lie close to one direction in RGB, lit
// more or less brightly: the angle to it is what counts. Within a distance
// of kSkinReach (between unit vectors) a colour scores, the closer the
// more; dark pixels never do, as their hue is mostly noise.
constexpr double kSkin[3] = {0.78, 0.57, 0.44};
constexpr double kSkinReach = 0.2;
constexpr int kSkinMinLuma = 51;

}  // namespace

int SkinScore(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t p[3] = {r, g, b};
  if (Luma(p) < kSkinMinLuma) return 0;
  const double skinLength = std::sqrt(kSkin[0] * kSkin[0] + kSkin[1] * kSkin[1] + kSkin[2] * kSkin[2]);
  const double length = std::sqrt(static_cast<double>(r * r + g * g + b * b));
  const double dr = r / length - kSkin[0] / skinLength, dg = g / length - kSkin[1] / skinLength,
               db = b / length - kSkin[2] / skinLength;
  const double distance = std::sqrt(dr * dr + dg * dg + db * db);
  if (distance >= kSkinReach) return 0;
  return static_cast<int>(255 * (kSkinReach - distance) / kSkinReach);
}

int SaturationScore(uint8_t r, uint8_t g, uint8_t b) {
  const int chroma = std::max({r, g, b}) - std::min({r, g, b});
  return std::max(0, chroma - kChromaFloor) * 255 / (255 - kChromaFloor);
}

std::vector<uint16_t> AttentionScores(const Image& picture) {
  const int w = picture.width, h = picture.height;
  std::vector<uint16_t> scores(static_cast<size_t>(w) * h);
  if (w < 1 || h < 1) return scores;
  std::vector<int> luma(scores.size()), saturation(scores.size());
  const size_t stride = static_cast<size_t>(w) + 1;
  // satSum[y * stride + x]: the saturation above and left of (x, y).
  std::vector<uint64_t> satSum(stride * (static_cast<size_t>(h) + 1), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = picture.row(y);
    uint64_t run = 0;
    for (int x = 0; x < w; ++x, p += 3) {
      const size_t i = static_cast<size_t>(y) * w + x;
      luma[i] = Luma(p);
      saturation[i] = SaturationScore(p[0], p[1], p[2]);
      run += static_cast<uint64_t>(saturation[i]);
      satSum[(y + 1) * stride + x + 1] = satSum[y * stride + x + 1] + run;
    }
  }
  // The border repeats the outermost pixels, so that the picture's own
  // edge is no edge.
  auto at = [&](int x, int y) {
    return luma[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
  };
  // The surroundings: up to `reach` pixels each way, as many on both
  // sides of the pixel, so that towards the picture's border the box shrinks
  // rather than lean inwards (where a smooth change would look like a step).
  const int reach = std::max(1, std::min(w, h) / 2);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = picture.row(y);
    const int ry = std::min({reach, y, h - 1 - y});
    const size_t top = static_cast<size_t>(y - ry), bottom = static_cast<size_t>(y + ry + 1);
    for (int x = 0; x < w; ++x, p += 3) {
      const int rx = std::min({reach, x, w - 1 - x});
      const size_t i = static_cast<size_t>(y) * w + x;
      const int laplacian =
          std::abs(4 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1));
      const int edge = std::min(255, 2 * std::max(0, laplacian - kEdgeFloor));
      const size_t left = static_cast<size_t>(x - rx), right = static_cast<size_t>(x + rx + 1);
      const uint64_t around = satSum[bottom * stride + right] - satSum[top * stride + right] -
                              satSum[bottom * stride + left] + satSum[top * stride + left];
      const int mean = static_cast<int>(around / ((right - left) * (bottom - top)));
      const int standsOut = std::max(0, saturation[i] - mean);
      scores[i] = static_cast<uint16_t>(edge + standsOut + SkinScore(p[0], p[1], p[2]));
    }
  }
  return scores;
}

Place BestWindow(const Image& picture, int width, int height) {
  const int w = picture.width, h = picture.height;
  if (width < 1 || height < 1 || width > w || height > h)
    throw Error("cannot place a window of " + std::to_string(width) + " x " +
                std::to_string(height) + " in a picture of " + std::to_string(w) + " x " +
                std::to_string(h));
  const std::vector<uint16_t> scores = AttentionScores(picture);
  // sum[(y) * (w + 1) + x]: the scores above and left of (x, y).
  const size_t stride = static_cast<size_t>(w) + 1;
  std::vector<uint64_t> sum(stride * (static_cast<size_t>(h) + 1), 0);
  for (int y = 0; y < h; ++y) {
    uint64_t run = 0;
    for (int x = 0; x < w; ++x) {
      run += scores[static_cast<size_t>(y) * w + x];
      sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + run;
    }
  }
  auto windowScore = [&](int x, int y) {
    return sum[(y + height) * stride + x + width] - sum[y * stride + x + width] -
           sum[(y + height) * stride + x] + sum[y * stride + x];
  };

  const int lastX = w - width, lastY = h - height;
  uint64_t best = 0;
  for (int y = 0; y <= lastY; ++y)
    for (int x = 0; x <= lastX; ++x) best = std::max(best, windowScore(x, y));
  // Near enough to count as equal: half a point a pixel on average (so
  // little it is noise, or the faintest sliver of detail), or 1/256 of the
  // best (a texture's own variation between windows).
  const uint64_t area = static_cast<uint64_t>(width) * height;
  const uint64_t near = std::max(area / 2, best / 256);
  Place place;
  long bestDistance = -1;
  for (int y = 0; y <= lastY; ++y)
    for (int x = 0; x <= lastX; ++x) {
      if (windowScore(x, y) + near < best) continue;
      // Twice the distance from the middle, which may fall between pixels.
      const long distance = std::labs(2L * x - lastX) + std::labs(2L * y - lastY);
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        place = Place{x, y};
      }
    }
  return place;
}
