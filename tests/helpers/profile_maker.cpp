/*
 * Makes ICC profiles with Little CMS and passes them around as byte strings, so callers never hold
 * a library handle. Each maker builds a profile and gives it to one saving helper, which
 * serialises and closes it. Conversion opens two such strings, runs one transform over the pixels
 * and closes everything again. A failed check prints what went wrong and aborts the test program.
 */
#include "tests/helpers/profile_maker.h"

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace kvref {

const RgbSpace kAdobeLike = {
    "adobe-like", {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, 563.0 / 256};
const RgbSpace kProPhotoLike = {
    "prophoto-like", {0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, 1.8};
const RgbSpace kWideGamutLike = {
    "wide-gamut-like", {0.3457, 0.3585, 0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177}, 2.2};

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test profile helper: %s failed\n", what);
    std::abort();
  }
}

// Takes over the handle and closes it, so callers must not use or close the profile afterwards.
// The first call, without a buffer, only measures; the second fills the string.
std::string Save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  Check(cmsSaveProfileToMem(profile, nullptr, &size), "measuring a profile");
  std::string bytes(size, '\0');
  Check(cmsSaveProfileToMem(profile, bytes.data(), &size), "saving a profile");
  cmsCloseProfile(profile);
  return bytes;
}

// The caller closes the handle.
cmsHPROFILE Open(const std::string& bytes) {
  cmsHPROFILE p = bytes.empty() ? cmsCreate_sRGBProfile()
                                : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  Check(p != nullptr, "opening a profile");
  return p;
}

struct CmykCargo {
  cmsHTRANSFORM toLab;
  bool swap;
};

// One grid point of the CMYK table: ink in, Lab (encoded) out.
int SampleCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* c = static_cast<CmykCargo*>(cargo);
  const double k = in[3] / 65535.0;
  double rgb[3];
  // Full cyan with no other ink gives red 0, green 1, blue 1; full black makes all three 0.
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - in[i] / 65535.0) * (1 - k);
  if (c->swap) std::swap(rgb[0], rgb[2]);
  cmsCIELab lab;
  cmsDoTransform(c->toLab, rgb, &lab, 1);
  // The table holds 16-bit values, so the floating-point Lab is encoded for it.
  cmsFloat2LabEncoded(out, &lab);
  // A zero here would stop the sampling and make it fail.
  return 1;
}

}  // namespace

std::string RgbProfile(const RgbSpace& s) {
  const double* c = s.chromaticities;
  const cmsCIExyY white = {c[0], c[1], 1.0};
  const cmsCIExyYTRIPLE primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, s.gamma);
  // One curve serves all three channels and is therefore freed once; the profile has its own copy
  // by then.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  Check(p != nullptr, "making an RGB profile");
  return Save(p);
}

std::string SrgbProfile() { return Save(cmsCreate_sRGBProfile()); }

std::string GreyProfile(double gamma) {
  cmsToneCurve* curve;
  if (gamma > 0) {
    curve = cmsBuildGamma(nullptr, gamma);
  } else {
    // sRGB's curve, as a parametric type 4 curve.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // The parameters are exponent, scale, offset, slope of the straight part, and where that part
    // ends. Input 1 gives (1/1.055 + 0.055/1.055)^2.4 = 1, and around 0.04045 both parts give
    // about 0.0031.
    curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  }
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  Check(p != nullptr, "making a grey profile");
  return Save(p);
}

std::string CmykProfile(bool swapRedBlue) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Relative colorimetric takes sRGB white to the Lab white, so no ink at all means L* = 100.
  CmykCargo cargo = {cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                        INTENT_RELATIVE_COLORIMETRIC, 0),
                     swapRedBlue};
  Check(cargo.toLab != nullptr, "making the sRGB to Lab transform");

  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // Set before any tag is written, because Little CMS chooses the stored form of a tag by the
  // profile's version.
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // 17 steps for each of 4 inks make 17^4 = 83521 grid points with 3 values each; colours between
  // them are interpolated.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
  Check(cmsStageSampleCLut16bit(table, SampleCmyk, &cargo, 0), "sampling the CMYK table");
  // Version 4 tables take the form curves, table, curves.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  // The pipeline owns the stages once they are inserted, so freeing it frees them too.
  cmsPipelineInsertStage(lut, cmsAT_END, table);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  // Only the direction from ink to Lab is written, so the profile can serve as a source but not as
  // a destination.
  Check(cmsWriteTag(p, cmsSigAToB0Tag, lut), "writing A2B0");
  Check(cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()), "writing the white point");
  cmsPipelineFree(lut);
  cmsDeleteTransform(cargo.toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return Save(p);
}

imaging::Image ConvertWithProfiles(const imaging::Image& image, const std::string& from,
                                   const std::string& to) {
  cmsHPROFILE in = Open(from), out = Open(to);
  // Both profiles must be RGB ones, as the pixel formats are fixed to 8-bit RGB.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  Check(t != nullptr, "making a transform");
  imaging::Image result = image;
  // The count is in pixels, not bytes, and the rows must follow each other without padding.
  cmsDoTransform(t, image.rgb.data(), result.rgb.data(),
                 static_cast<cmsUInt32Number>(image.width) * image.height);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

std::string ProfileFileIfPresent(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // An empty file gives the same result, and ConvertWithProfiles reads an empty string as sRGB, so
  // check for it first.
  if (!f) return {};
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace kvref
