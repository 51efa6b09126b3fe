// Synthetic photographs for tests: smooth gradients, hard edges and noise,
// the mix a real photograph has, made the same for the same seed.
#ifndef KVREF_TESTS_HELPERS_PICTURE_MAKER_H_
#define KVREF_TESTS_HELPERS_PICTURE_MAKER_H_

#include <cstdint>
#include <functional>

#include "imaging/image/image.h"

namespace kvref {

// `noise` is the largest random offset added to each value.
imaging::Image MakePhotoLike(int width, int height, unsigned seed, int noise = 12);

// A picture coloured by `colour(x, y)`, which returns 0xRRGGBB.
imaging::Image MakeImage(int width, int height, const std::function<uint32_t(int, int)>& colour);

// Four quadrants: top left red, top right green, bottom left blue, bottom
// right white. Lets tests see where each corner went.
uint32_t QuadrantColour(int x, int y, int width, int height);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_PICTURE_MAKER_H_
