// ICC profiles made with Little CMS for tests, and pictures converted
// between them, so no profile file needs to be kept or installed.
#ifndef KVREF_TESTS_HELPERS_PROFILE_MAKER_H_
#define KVREF_TESTS_HELPERS_PROFILE_MAKER_H_

#include <string>

#include "imaging/image/image.h"

namespace kvref {

// White point and primaries as x, y pairs: white, red, green, blue.
struct RgbSpace {
  const char* label;
  double chromaticities[8];
  double gamma;  // the decoding exponent (2.2 for Adobe RGB)
};

extern const RgbSpace kAdobeLike;      // Adobe RGB (1998) primaries, D65, gamma 563/256
extern const RgbSpace kProPhotoLike;   // ROMM primaries, D50, gamma 1.8
extern const RgbSpace kWideGamutLike;  // wide-gamut RGB primaries, D50, gamma 2.2

// A matrix/tone-curve RGB profile of `space`.
std::string RgbProfile(const RgbSpace& space);
// Little CMS's own sRGB profile (version 4, parametric curves).
std::string SrgbProfile();
// A grey profile of D50 white with a plain gamma, or sRGB's tone curve
// when `gamma` is 0.
std::string GreyProfile(double gamma);
// A CMYK print profile (a table, Lab connection) whose colours are those
// of the naive formula, red = (1 - cyan) (1 - black) and so on; with
// `swapRedBlue` its red and blue are exchanged, so a test can tell it was
// used.
std::string CmykProfile(bool swapRedBlue);

// `image` (RGB values in the space of `from`) in the space of `to`; an
// empty profile stands for sRGB. Relative colorimetric.
imaging::Image ConvertWithProfiles(const imaging::Image& image, const std::string& from,
                                   const std::string& to);

// The file at `path`, or empty when it is not there.
std::string ProfileFileIfPresent(const std::string& path);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_PROFILE_MAKER_H_
