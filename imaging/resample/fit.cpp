/*
 * Works out how a picture of one shape fills a result of another. FitTarget does the arithmetic
 * before scaling: the size to scale to and the window of the picture to take, in fractional
 * pixels. Two fits can yield a size other than the result's, and the scaled pixels then need a
 * second step: PadTo centres a smaller picture on a plain colour, and SmartCut takes the most
 * eye-catching window out of a longer strip.
 */
#include "imaging/resample/fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "common/error.h"
#include "imaging/resample/attention.h"
#include "imaging/resample/turn.h"

namespace kvref::imaging {

// The ratios are compared by cross-multiplying, so a zero side divides nothing here. 400 x 300 in
// 80 x 80 gives 24000 <= 32000, hence 80 x 60. The computed side is at least 1, however thin the
// picture.
Size FitInside(double pictureW, double pictureH, int boxW, int boxH) {
  // boxW / pictureW <= boxH / pictureH: the width is the limit.
  if (boxW * pictureH <= boxH * pictureW)
    return Size{boxW, std::max(1, static_cast<int>(std::lround(pictureH * boxW / pictureW)))};
  return Size{std::max(1, static_cast<int>(std::lround(pictureW * boxH / pictureH))), boxH};
}

Target FitTarget(Fit fit, uint32_t pictureW, uint32_t pictureH, int orientation, int resultW,
                 int resultH) {
  // From here on the result is measured along the picture's own axes, so the target's size and
  // window are both in the unturned picture's terms.
  if (SwapsAxes(orientation)) std::swap(resultW, resultH);
  const double w = pictureW, h = pictureH;
  switch (fit) {
    case Fit::kStretch:
      break;
    case Fit::kCrop: {
      Target t = WholeTo(resultW, resultH);
      if (w * resultH > h * resultW) {  // wider than the result: cut the sides
        const double cut = h * resultW / resultH;
        t.window = Window{(w - cut) / 2, 0, cut, h};
      } else if (w * resultH < h * resultW) {  // taller: cut top and bottom
        const double cut = w * resultH / resultW;
        t.window = Window{0, (h - cut) / 2, w, cut};
      }
      return t;
    }
    case Fit::kSmart: {
      // The strip is laid on the crop's pixel grid: a result pixel spans
      // `unit` picture pixels along both axes. It holds the crop's window
      // plus k whole result pixels on each side, so that its middle is
      // exactly that window and any cut from it needs no second scaling.
      const bool wide = w * resultH > h * resultW, tall = w * resultH < h * resultW;
      if ((!wide && !tall) || pictureW == 0 || pictureH == 0) return WholeTo(resultW, resultH);
      const uint64_t shortSide = wide ? pictureH : pictureW;
      const int shortResult = wide ? resultH : resultW, longResult = wide ? resultW : resultH;
      // Subtracted in the order that keeps the unsigned difference from wrapping. Divided by
      // shortSide it is the number of result pixels to spare: 401 x 100 to 80 x 60 gives 16060 /
      // 100, so k is 80 a side unless kMaxSmartStrip allows less.
      const uint64_t excess = wide ? uint64_t{pictureW} * resultH - uint64_t{pictureH} * resultW
                                   : uint64_t{pictureH} * resultW - uint64_t{pictureW} * resultH;
      const uint64_t k = std::min<uint64_t>(excess / (2 * shortSide),
                                            (kMaxSmartStrip - std::min(longResult, kMaxSmartStrip)) / 2);
      const int length = longResult + static_cast<int>(2 * k);
      const double unit = static_cast<double>(shortSide) / shortResult;
      // With k at 0 this is kCrop's own formula, so both fits take the same window. In the example
      // above, 240 pixels of 100 / 60 span 400, starting at 0.5.
      const double span = k == 0 ? (wide ? h * resultW / resultH : w * resultH / resultW)
                                 : length * unit;
      Target t = wide ? WholeTo(length, resultH) : WholeTo(resultW, length);
      t.window = wide ? Window{(w - span) / 2, 0, span, h} : Window{0, (h - span) / 2, w, span};
      return t;
    }
    case Fit::kPad: {
      const Size s = FitInside(w, h, resultW, resultH);
      return WholeTo(s.width, s.height);
    }
  }
  return WholeTo(resultW, resultH);
}

Image PadTo(const Image& image, int width, int height, uint32_t colour) {
  Image out(width, height);
  const uint8_t rgb[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour)};
  for (size_t i = 0; i < out.rgb.size(); i += 3) std::memcpy(&out.rgb[i], rgb, 3);
  const int w = std::min(image.width, width), h = std::min(image.height, height);
  // An odd pixel left over goes to the right or bottom.
  const int left = (width - w) / 2, top = (height - h) / 2;
  for (int y = 0; y < h; ++y)
    std::memcpy(out.row(top + y) + static_cast<size_t>(left) * 3, image.row(y),
                static_cast<size_t>(w) * 3);
  return out;
}

Image SmartCut(const Image& strip, int resultW, int resultH) {
  // A strip with nothing to spare skips the search.
  if (strip.width == resultW && strip.height == resultH) return strip;
  if (strip.width < resultW || strip.height < resultH)
    throw Error("cannot cut " + std::to_string(resultW) + " x " + std::to_string(resultH) +
                " from a picture of " + std::to_string(strip.width) + " x " +
                std::to_string(strip.height));
  const Place at = BestWindow(strip, resultW, resultH);
  Image out(resultW, resultH);
  for (int y = 0; y < resultH; ++y)
    std::memcpy(out.row(y), strip.row(at.y + y) + static_cast<size_t>(at.x) * 3,
                static_cast<size_t>(resultW) * 3);
  return out;
}

}  // namespace kvref::imaging
