// How a picture is fitted to a result of another shape: squeezed whole
// (stretch), cut to the result's proportions around its centre (crop), cut
// the same way where the picture draws the eye (smart), or shrunk whole and
// laid on a plain ground (pad). Also the size of a picture shrunk to fit
// inside a box with its own proportions.
#ifndef KVREF_IMAGING_RESAMPLE_FIT_H_
#define KVREF_IMAGING_RESAMPLE_FIT_H_

#include <cstdint>

#include "imaging/image/image.h"
#include "imaging/resample/target.h"

namespace kvref::imaging {

enum class Fit { kStretch, kCrop, kPad, kSmart };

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
// PadTo once it has been turned as it will be shown. For kSmart it is a
// strip on the crop's pixel grid along the picture's whole long side (less
// under one result pixel at each end, and at most kMaxSmartStrip pixels
// long, centred), from which SmartCut takes the result once the strip is
// upright; a picture of the result's proportions gives the result itself.
Target FitTarget(Fit fit, uint32_t pictureW, uint32_t pictureH, int orientation, int resultW,
                 int resultH);

// The longest strip a smart fit scores, in result pixels: the window of a
// panorama longer than that is placed within its middle part.
constexpr int kMaxSmartStrip = 4096;

// The resultW x resultH window of `strip` (FitTarget's kSmart result, made
// upright) where the picture draws the eye (imaging/resample/attention.h). On a
// picture with nothing of interest it is the middle, which is crop's
// window: the strip's pixels are the result's, so nothing is scaled twice
// and the bytes are crop's too.
Image SmartCut(const Image& strip, int resultW, int resultH);

// `image` centred on a width x height ground of `colour` (0xRRGGBB). The
// image must not be larger than the ground.
Image PadTo(const Image& image, int width, int height, uint32_t colour = kPadColour);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_FIT_H_
