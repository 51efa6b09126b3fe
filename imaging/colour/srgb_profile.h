// Whether an ICC profile describes sRGB, or colours close enough to it that
// a viewer without colour management shows them right.
#ifndef KVREF_IMAGING_COLOUR_SRGB_PROFILE_H_
#define KVREF_IMAGING_COLOUR_SRGB_PROFILE_H_

#include <string>

namespace kvref::imaging {

enum class ProfileKind { kUnreadable, kSrgb, kOther };

// Reads the profile with Little CMS and sends a grid of colours through it
// to sRGB: an RGB profile that moves none of them by more than 3 of 255 is
// sRGB.
ProfileKind KindOfProfile(const std::string& icc);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_COLOUR_SRGB_PROFILE_H_
