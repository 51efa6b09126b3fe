/*
 * Judges an ICC profile by what it does to colours, not by its name or tags. Little CMS opens it
 * and builds a transform to its own sRGB, and the output is compared with the input.
 */
#include "imaging/colour/srgb_profile.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/colour/lcms_api.h"

namespace kvref::imaging {

namespace {
struct CloseProfile {
  void operator()(void* p) const { Lcms().CloseProfile(p); }
};
struct DeleteTransform {
  void operator()(void* t) const { Lcms().DeleteTransform(t); }
};
constexpr int kTolerance = 3;
}  // namespace

ProfileKind KindOfProfile(const std::string& icc) {
  // Answered before Lcms() is called, so an empty string does not load the library.
  if (icc.empty()) return ProfileKind::kUnreadable;
  std::unique_ptr<void, CloseProfile> profile(
      Lcms().OpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!profile) return ProfileKind::kUnreadable;
  if (Lcms().GetColorSpace(profile.get()) != cmsSigRgbData) return ProfileKind::kOther;
  std::unique_ptr<void, CloseProfile> srgb(Lcms().Create_sRGBProfile());
  // Declared after both profiles, so it is destroyed before them.
  std::unique_ptr<void, DeleteTransform> transform(
      Lcms().CreateTransform(profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
  if (!transform) return ProfileKind::kUnreadable;
  std::vector<uint8_t> in, out;
  // Steps of 51 give six levels per channel, 0 to 255, so 216 colours. A single channel off by 4
  // makes the profile kOther.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) in.insert(in.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  out.resize(in.size());
  Lcms().DoTransform(transform.get(), in.data(), out.data(),
                 static_cast<cmsUInt32Number>(in.size() / 3));
  for (size_t i = 0; i < in.size(); ++i)
    if (std::abs(int(in[i]) - int(out[i])) > kTolerance) return ProfileKind::kOther;
  return ProfileKind::kSrgb;
}

}  // namespace kvref::imaging
