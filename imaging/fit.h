// How a picture is fitted to a result of another shape: squeezed whole
// (stretch), cut to the result's proportions around its centre (crop), or
// shrunk whole and laid on a plain ground (pad). Also the size of a
// picture shrunk to fit inside a box with its own proportions.
#ifndef KVREF_IMAGING_FIT_H_
#define KVREF_IMAGING_FIT_H_

#include <cstdint>

#include "imaging/image.h"
#include "imaging/target.h"

enum class Fit { kStretch, kCrop, kPad };

// The ground around a padded picture: black, as letterboxing is done.
constexpr uint32_t kPadColour = 0x000000;

struct Size {
  int width = 0;
  int height = 0;
};

// The largest size with the proportions of pictureW x pictureH inside
// boxW x boxH: the limiting side exactly boxW or boxH, the other rounded
// to the nearest pixel and at least 1.
Size FitInside(double pictureW, double pictureH, int boxW, int boxH);

// The target that gives a result of resultW x resultH, as the picture is
// shown once the EXIF `orientation` (1 to 8) is applied, from the picture
// as stored (pictureW x pictureH). The target is in the stored picture's axes: its
// result is resultH x resultW when the orientation swaps them. For kPad
// the result is only the picture's part, to be laid on the ground by
// PadTo once it has been turned as it will be shown.
Target FitTarget(Fit fit, uint32_t pictureW, uint32_t pictureH, int orientation, int resultW,
                 int resultH);

// `image` centred on a width x height ground of `colour` (0xRRGGBB). The
// image must not be larger than the ground.
Image PadTo(const Image& image, int width, int height, uint32_t colour = kPadColour);

#endif  // KVREF_IMAGING_FIT_H_
