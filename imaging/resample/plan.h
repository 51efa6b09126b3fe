// The decode plan every decoder follows: what a picture's header tells, the
// targets chosen from it, and what the decoder hands back, one result a
// target.
#ifndef KVREF_IMAGING_RESAMPLE_PLAN_H_
#define KVREF_IMAGING_RESAMPLE_PLAN_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/colour/colour.h"
#include "imaging/image/image.h"
#include "imaging/resample/target.h"

namespace kvref::imaging {

// kHeif covers every picture in the HEIF container, AVIF included: they
// are told apart only when decoded.
enum class PictureKind { kUnknown, kJpeg, kPng, kBmp, kHeif };

// What a picture's header tells before any pixel is decoded.
struct PictureInfo {
  PictureKind kind = PictureKind::kUnknown;
  uint32_t width = 0;   // as the picture is shown: a HEIF's own rotation
  uint32_t height = 0;  // is already applied
};

// Chooses the targets once the picture's header is read.
using TargetPlanner = std::function<std::vector<Target>(const PictureInfo&)>;

struct DecodedPicture {
  PictureInfo info;
  std::vector<Image> results;  // one per target, in the plan's order
  // What the picture says about its colours, as the decoder left them: a
  // CMYK JPEG's own profile is applied by its decoder, the others by
  // DecodePicture.
  ColourTag colour;
};

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_PLAN_H_
