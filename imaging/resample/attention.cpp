#include "imaging/resample/attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/error.h"

namespace kvref::imaging {

namespace {

// Brightness, 0 to 255, from the usual weights of red, green and blue.
int Luma(const uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8; }

// Below these, differences are left to noise, shading and the grey of
// ordinary surfaces.
constexpr int kEdgeFloor = 8;
constexpr int kChromaFloor = 32;
constexpr int kStandOutFloor = 8;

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
      const int standsOut = std::max(0, saturation[i] - mean - kStandOutFloor);
      scores[i] = static_cast<uint16_t>(edge + standsOut + SkinScore(p[0], p[1], p[2]));
    }
  }
  return scores;
}

namespace {

// A summed-area table: the sum of any rectangle of a plane in four reads.
class SummedArea {
 public:
  SummedArea(int w, int h, const std::function<uint64_t(int, int)>& value)
      : stride_(static_cast<size_t>(w) + 1), sum_(stride_ * (static_cast<size_t>(h) + 1), 0) {
    for (int y = 0; y < h; ++y) {
      uint64_t run = 0;
      for (int x = 0; x < w; ++x) {
        run += value(x, y);
        sum_[(y + 1) * stride_ + x + 1] = sum_[y * stride_ + x + 1] + run;
      }
    }
  }
  uint64_t Of(int x, int y, int width, int height) const {
    const size_t left = static_cast<size_t>(x), top = static_cast<size_t>(y);
    const size_t right = left + static_cast<size_t>(width), bottom = top + static_cast<size_t>(height);
    return sum_[bottom * stride_ + right] - sum_[top * stride_ + right] -
           sum_[bottom * stride_ + left] + sum_[top * stride_ + left];
  }

 private:
  size_t stride_;
  std::vector<uint64_t> sum_;
};

}  // namespace

Place BestWindow(const Image& picture, int width, int height) {
  const int w = picture.width, h = picture.height;
  if (width < 1 || height < 1 || width > w || height > h)
    throw Error("cannot place a window of " + std::to_string(width) + " x " +
                std::to_string(height) + " in a picture of " + std::to_string(w) + " x " +
                std::to_string(h));
  const std::vector<uint16_t> scores = AttentionScores(picture);
  auto score = [&](int x, int y) -> uint64_t { return scores[static_cast<size_t>(y) * w + x]; };
  // The scores, and their moments about the picture's left and top edges,
  // which give where within a window its attention lies.
  const SummedArea sum(w, h, score);
  const SummedArea momentX(w, h, [&](int x, int y) { return score(x, y) * static_cast<uint64_t>(x); });
  const SummedArea momentY(w, h, [&](int x, int y) { return score(x, y) * static_cast<uint64_t>(y); });

  const int lastX = w - width, lastY = h - height;
  uint64_t best = 0, worst = UINT64_MAX;
  for (int y = 0; y <= lastY; ++y)
    for (int x = 0; x <= lastX; ++x) {
      const uint64_t s = sum.Of(x, y, width, height);
      best = std::max(best, s);
      worst = std::min(worst, s);
    }
  // Near enough to count as equal: half a point a pixel on average (so
  // little it is noise, or the faintest sliver of detail), or 1/256 of the
  // best (a texture's own variation between windows).
  const uint64_t area = static_cast<uint64_t>(width) * height;
  const uint64_t near = std::max(area / 2, best / 256);
  auto isNear = [&](int x, int y) { return sum.Of(x, y, width, height) + near >= best; };

  // Twice the distance from the middle, which may fall between pixels.
  auto fromMiddle = [&](int x, int y) { return std::labs(2L * x - lastX) + std::labs(2L * y - lastY); };
  Place middle;
  long middleDistance = -1;
  for (int y = 0; y <= lastY; ++y)
    for (int x = 0; x <= lastX; ++x)
      if (isNear(x, y) && (middleDistance < 0 || fromMiddle(x, y) < middleDistance)) {
        middleDistance = fromMiddle(x, y);
        middle = Place{x, y};
      }
  // Every window alike: nothing draws the eye more in one than another.
  if (worst + near >= best) return middle;

  // Of the windows holding about the most, the one that puts the subject in
  // its middle: where the attention in the window nearest the picture's
  // middle lies, less the even background every window has (as much as the
  // poorest window holds), against each window's centre. With that
  // background's sum b, the window's sum s and moments m, the subject's
  // centroid is (m - b (2 x + width - 1) / 2) / (s - b); the window at x'
  // has its centre at x' + (width - 1) / 2. Compared times 2 (s - b), in
  // whole numbers.
  const int64_t background = static_cast<int64_t>(worst);
  const int64_t total = static_cast<int64_t>(sum.Of(middle.x, middle.y, width, height)) - background;
  if (total <= 0) return middle;
  const int64_t mx2 = 2 * static_cast<int64_t>(momentX.Of(middle.x, middle.y, width, height)) -
                      background * (2LL * middle.x + width - 1);
  const int64_t my2 = 2 * static_cast<int64_t>(momentY.Of(middle.x, middle.y, width, height)) -
                      background * (2LL * middle.y + height - 1);
  auto offCentreX = [&](int x) { return std::llabs((2LL * x + width - 1) * total - mx2); };
  auto offCentreY = [&](int y) { return std::llabs((2LL * y + height - 1) * total - my2); };
  auto offCentre = [&](int x, int y) { return offCentreX(x) + offCentreY(y); };
  // Attention already in the central half of that window (within a quarter
  // of its size of its centre) is left where it is: a photograph's grain or
  // a subject near the middle does not move the window.
  if (offCentreX(middle.x) * 2 <= width * total && offCentreY(middle.y) * 2 <= height * total)
    return middle;
  Place place = middle;
  int64_t placeOff = offCentre(middle.x, middle.y);
  for (int y = 0; y <= lastY; ++y)
    for (int x = 0; x <= lastX; ++x) {
      if (!isNear(x, y)) continue;
      const int64_t off = offCentre(x, y);
      if (off < placeOff || (off == placeOff && fromMiddle(x, y) < fromMiddle(place.x, place.y))) {
        placeOff = off;
        place = Place{x, y};
      }
    }
  return place;
}

}  // namespace kvref::imaging
