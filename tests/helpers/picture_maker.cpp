/*
 * Draws pictures in memory by computing each pixel from its position, either through a caller's
 * function or from a seeded mix of waves, a disc, stripes and noise. Pixels are written straight
 * into the image's rows as three bytes: red, green, blue. Nothing is kept between calls.
 */
#include "tests/helpers/picture_maker.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kvref {

imaging::Image MakeImage(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  imaging::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      uint8_t* p = image.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  return image;
}

uint32_t QuadrantColour(int x, int y, int width, int height) {
  // An odd middle column counts as right: for width 5, x = 2 is already there.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  if (!bottom) return right ? 0x00FF00 : 0xFF0000;
  return right ? 0xFFFFFF : 0x0000FF;
}

imaging::Image MakePhotoLike(int width, int height, unsigned seed, int noise) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The order of the draws fixes the picture for a seed; a draw added here would shift all later
  // ones.
  const double phase[3] = {unit(gen) * 6.28, unit(gen) * 6.28, unit(gen) * 6.28};
  // The centre lies 30% to 70% across and the radius is a quarter of the shorter side, so the disc
  // stays inside the picture.
  const double cx = width * (0.3 + 0.4 * unit(gen)), cy = height * (0.3 + 0.4 * unit(gen));
  const double radius = std::min(width, height) * 0.25;
  // `noise` must not be negative, since the distribution needs its lower bound first.
  std::uniform_int_distribution<int> jitter(-noise, noise);
  imaging::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.row(y);
    const double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x, p += 3) {
      const double u = static_cast<double>(x) / width;
      const bool inDisc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
      // Width 230 gives stripes 10 pixels wide; max() prevents division by zero below width 23.
      const bool stripe = (x / std::max(1, width / 23)) % 2 == 0 && v > 0.7;
      for (int c = 0; c < 3; ++c) {
        double value = 128 + 90 * std::sin(6.0 * u + 4.0 * v + phase[c]) * std::cos(3.0 * v - phase[c]);
        if (inDisc) value = 255 - value * 0.5;
        if (stripe) value *= 0.4;
        int n = noise ? jitter(gen) : 0;
        value += n;
        p[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : std::lround(value));
      }
    }
  }
  return image;
}

}  // namespace kvref
