/*
 * Feeds KindOfProfile with profiles that Little CMS builds in memory and with bytes that are no
 * profile, and checks that each of the three kinds comes back.
 */
#include "imaging/colour/srgb_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

namespace kvref::imaging {

namespace {

// Takes over the profile and closes it, so callers can pass a new one straight in. The first call,
// without a buffer, only asks for the size.
std::string Save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, &bytes[0], &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with sRGB's white point and tone curve, and the given
// primaries.
std::string RgbProfile(cmsCIExyYTRIPLE primaries) {
  cmsCIExyY white = {0.3127, 0.3290, 1};
  const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  // Type 4 is a curve in two parts: from 0.04045 up a power of 2.4, below that a straight line of
  // slope 1 / 12.92.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::string bytes = Save(cmsCreateRGBProfile(&white, &primaries, curves));
  // One curve serves all three channels, so it is freed once, after the profile has been saved.
  cmsFreeToneCurve(curve);
  return bytes;
}

TEST(SrgbProfile, TellsSrgbFromOtherSpaces) {
  const cmsCIExyYTRIPLE srgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  // Only green differs from sRGB, which has to be enough for kOther.
  const cmsCIExyYTRIPLE adobePrimaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* grey = cmsBuildGamma(nullptr, 1.0);
  const std::string linearGrey = Save(cmsCreateGrayProfile(cmsD50_xyY(), grey));
  cmsFreeToneCurve(grey);
  struct Case {
    const char* what;
    std::string icc;
    ProfileKind kind;
  } cases[] = {
      {"Little CMS's sRGB", Save(cmsCreate_sRGBProfile()), ProfileKind::kSrgb},
      {"made again from sRGB's numbers", RgbProfile(srgbPrimaries), ProfileKind::kSrgb},
      {"Adobe RGB primaries", RgbProfile(adobePrimaries), ProfileKind::kOther},
      {"grey", linearGrey, ProfileKind::kOther},
      {"damaged", std::string(200, 'x'), ProfileKind::kUnreadable},
      {"empty", "", ProfileKind::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOfProfile(c.icc), c.kind);
  }
}

}  // namespace

}  // namespace kvref::imaging
