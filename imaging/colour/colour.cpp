#include "imaging/colour/colour.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/error.h"
#include "imaging/colour/lcms_api.h"

namespace kvref::imaging {

namespace {

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// The transform runs on a thumbnail's few thousand pixels: evaluating the
// profiles' full pipeline for each costs less than precalculating Little
// CMS's optimised tables (tens of milliseconds for a CMYK print profile),
// and is exact.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE;

// Little CMS reports why it refuses a profile through a per-context
// handler; the first message is kept for the warning.
struct LcmsMessages {
  std::string first;
};

void OnLcmsError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* messages = static_cast<LcmsMessages*>(Lcms().GetContextUserData(context));
  // Its text may quote bytes of the profile.
  if (messages && messages->first.empty() && text) messages->first = EscapeForTerminal(text);
}

}  // namespace

struct ColourTransformState {
  cmsContext context = nullptr;
  LcmsMessages messages;
  cmsHTRANSFORM transform = nullptr;
  bool greyInput = false;

  ~ColourTransformState() {
    if (transform) Lcms().DeleteTransform(transform);
    if (context) Lcms().DeleteContext(context);
  }
};

namespace {

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) Lcms().CloseProfile(p);
  }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// PNG's cHRM for sRGB (and for Rec. 709): white D65, then red, green, blue.
constexpr double kSrgbChromaticities[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

bool NearSrgbCurve(const cmsToneCurve* curve, const cmsToneCurve* srgb) {
  if (!curve) return false;
  // Linear values within a tenth of a step of 8-bit sRGB where it matters;
  // a plain 2.2 gamma is several times further away in the shadows.
  const LcmsApi& lcms = Lcms();
  for (int i = 0; i <= 64; ++i) {
    const float x = i / 64.0f;
    if (std::fabs(lcms.EvalToneCurveFloat(curve, x) - lcms.EvalToneCurveFloat(srgb, x)) > 0.001f)
      return false;
  }
  return true;
}

bool NearXyz(const cmsCIEXYZ* a, const cmsCIEXYZ* b) {
  return a && b && std::fabs(a->X - b->X) < 0.003 && std::fabs(a->Y - b->Y) < 0.003 &&
         std::fabs(a->Z - b->Z) < 0.003;
}

// True for the many sRGB profiles in circulation (versions 2 and 4, table
// or parametric curves), told by what they do rather than by their names:
// the same colorants and tone curves as sRGB, within rounding. A grey
// profile with sRGB's tone curve counts too.
bool IsSrgbLike(cmsHPROFILE profile, cmsHPROFILE srgb) {
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(Lcms().ReadTag(srgb, cmsSigRedTRCTag));
  const cmsUInt32Number space = Lcms().GetColorSpace(profile);
  if (space == cmsSigGrayData)
    return NearSrgbCurve(
        static_cast<const cmsToneCurve*>(Lcms().ReadTag(profile, cmsSigGrayTRCTag)), srgbCurve);
  if (space != cmsSigRgbData || !Lcms().IsMatrixShaper(profile)) return false;
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int i = 0; i < 3; ++i) {
    if (!NearXyz(static_cast<const cmsCIEXYZ*>(Lcms().ReadTag(profile, colorants[i])),
                 static_cast<const cmsCIEXYZ*>(Lcms().ReadTag(srgb, colorants[i]))))
      return false;
    if (!NearSrgbCurve(static_cast<const cmsToneCurve*>(Lcms().ReadTag(profile, curves[i])),
                       srgbCurve))
      return false;
  }
  return true;
}

// PNG's gAMA (and cHRM) counts as sRGB when the gamma is within 1 % of
// 1/2.2 and the chromaticities, if given, are sRGB's: editors write that
// pair for plain sRGB pictures.
bool GammaIsSrgb(const ColourTag& tag) {
  if (std::fabs(tag.gamma - 1 / 2.2) > 0.01 / 2.2) return false;
  if (!tag.hasChromaticities) return true;
  for (int i = 0; i < 8; ++i)
    if (std::fabs(tag.chromaticities[i] - kSrgbChromaticities[i]) > 0.001) return false;
  return true;
}

const char* SpaceName(cmsUInt32Number space) {
  switch (space) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "grey";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    case cmsSigXYZData: return "XYZ";
    default: return "another colour space";
  }
}

}  // namespace

ColourTransform::ColourTransform() = default;
ColourTransform::~ColourTransform() = default;
ColourTransform::ColourTransform(ColourTransform&&) noexcept = default;
ColourTransform& ColourTransform::operator=(ColourTransform&&) noexcept = default;

namespace {

// Builds the conversion for `tag` into `state`. Returns false, with the
// reason in `why`, when the profile cannot be used; true with no
// transform when the picture is sRGB already.
bool Build(const ColourTag& tag, ColourTransformState* state, std::string* why) {
  cmsContext ctx = state->context;
  auto lcmsSays = [&](const char* otherwise) {
    *why = state->messages.first.empty() ? otherwise : state->messages.first;
    return false;
  };

  Profile source;
  if (tag.kind == ColourTag::Kind::kIcc) {
    source.reset(Lcms().OpenProfileFromMemTHR(ctx, tag.icc.data(),
                                              static_cast<cmsUInt32Number>(tag.icc.size())));
    if (!source) return lcmsSays("Little CMS cannot read it");
  } else {
    // PNG's gAMA: a matrix profile from the gamma and the chromaticities,
    // or sRGB's when there are none.
    if (!(tag.gamma > 0.01 && tag.gamma < 10)) {
      char text[64];
      std::snprintf(text, sizeof text, "a gamma of %g", tag.gamma);
      *why = text;
      return false;
    }
    const double* c = tag.hasChromaticities ? tag.chromaticities : kSrgbChromaticities;
    for (int i = 0; i < 8; i += 2)
      if (!(c[i] >= 0 && c[i + 1] > 0 && c[i] + c[i + 1] <= 1)) {
        *why = "its cHRM chromaticities are not colours";
        return false;
      }
    const cmsCIExyY white = {c[0], c[1], 1.0};
    const cmsCIExyYTRIPLE primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    cmsToneCurve* curve = Lcms().BuildGamma(ctx, 1.0 / tag.gamma);
    if (!curve) return lcmsSays("out of memory");
    cmsToneCurve* curves[3] = {curve, curve, curve};
    source.reset(Lcms().CreateRGBProfileTHR(ctx, &white, &primaries, curves));
    Lcms().FreeToneCurve(curve);
    if (!source) {
      *why = "its cHRM chromaticities do not make a colour space";
      return false;
    }
  }

  // Header fields as plain numbers: a file may hold values outside the
  // enumerations.
  const cmsUInt32Number cls = Lcms().GetDeviceClass(source.get());
  if (cls != cmsSigInputClass && cls != cmsSigDisplayClass && cls != cmsSigOutputClass &&
      cls != cmsSigColorSpaceClass) {
    *why = "it is not a profile of a picture's colour space";
    return false;
  }
  const cmsUInt32Number space = Lcms().GetColorSpace(source.get());
  const bool cmykPicture =
      tag.layout == PixelLayout::kCmyk || tag.layout == PixelLayout::kInvertedCmyk;
  const bool greyPicture = tag.layout == PixelLayout::kGrey;
  const bool fits = cmykPicture   ? space == cmsSigCmykData
                    : greyPicture ? (space == cmsSigGrayData || space == cmsSigRgbData)
                                  : space == cmsSigRgbData;
  if (!fits) {
    *why = std::string("it is for ") + SpaceName(space) + " pictures, and this one is " +
           (cmykPicture ? "CMYK" : greyPicture ? "grey" : "RGB");
    return false;
  }

  Profile srgb(Lcms().Create_sRGBProfileTHR(ctx));
  if (!srgb) return lcmsSays("out of memory");
  if (!cmykPicture && IsSrgbLike(source.get(), srgb.get())) return true;

  state->greyInput = space == cmsSigGrayData;
  const cmsUInt32Number in = tag.layout == PixelLayout::kInvertedCmyk ? TYPE_CMYK_8_REV
                             : cmykPicture                            ? TYPE_CMYK_8
                             : state->greyInput                       ? TYPE_GRAY_8
                                                                      : TYPE_RGB_8;
  state->transform =
      Lcms().CreateTransformTHR(ctx, source.get(), in, srgb.get(), TYPE_RGB_8, kIntent, kFlags);
  if (!state->transform) return lcmsSays("Little CMS cannot convert from it");
  return true;
}

}  // namespace

ColourTransform::ColourTransform(const ColourTag& tag, const std::string& describe) {
  using Kind = ColourTag::Kind;
  if (tag.kind == Kind::kNone || tag.kind == Kind::kSrgb) return;
  if (tag.kind == Kind::kGamma && GammaIsSrgb(tag)) return;
  const std::string keep = "; its colours are left as they are";
  if (tag.kind == Kind::kDamaged) {
    Warn(describe + " has a damaged colour profile (" + tag.problem + ")" + keep);
    return;
  }
  // Little CMS may be missing where it is loaded only now.
  try {
    Lcms();
  } catch (const Error& e) {
    Warn(describe + " has a colour profile this program cannot use (" + e.what() + ")" + keep);
    return;
  }
  auto state = std::make_unique<ColourTransformState>();
  state->context = Lcms().CreateContext(nullptr, &state->messages);
  if (!state->context) throw Error("cannot convert the colours of " + describe + ": out of memory");
  Lcms().SetLogErrorHandlerTHR(state->context, OnLcmsError);
  std::string why;
  if (!Build(tag, state.get(), &why)) {
    Warn(describe + " has a colour profile this program cannot use (" + why + ")" + keep);
    return;
  }
  if (state->transform) state_ = std::move(state);
}

void ColourTransform::Apply(Image& image) const {
  if (!state_ || image.rgb.empty()) return;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  if (!state_->greyInput) {
    Lcms().DoTransform(state_->transform, image.rgb.data(), image.rgb.data(),
                       static_cast<cmsUInt32Number>(pixels));
    return;
  }
  std::vector<uint8_t> grey(pixels);
  for (size_t i = 0; i < pixels; ++i) grey[i] = image.rgb[3 * i];
  Lcms().DoTransform(state_->transform, grey.data(), image.rgb.data(),
                     static_cast<cmsUInt32Number>(pixels));
}

void ColourTransform::ApplyCmyk(const uint8_t* cmyk, int count, uint8_t* rgb) const {
  if (!state_ || count <= 0) return;
  Lcms().DoTransform(state_->transform, cmyk, rgb, static_cast<cmsUInt32Number>(count));
}

}  // namespace kvref::imaging
