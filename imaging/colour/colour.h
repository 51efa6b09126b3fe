// Colour management: what a picture says about its colours, and the
// conversion of its pixels to sRGB with Little CMS. The conversion runs on
// the small result, after the reduction, where it costs next to nothing;
// pictures without a profile, or with an sRGB one, are not touched at all.
//
// The rendering intent is relative colorimetric with black point
// compensation: colours that sRGB can show keep their measured values, so
// a photograph saved in a wider space looks as it did in sRGB, and only
// the colours beyond sRGB are clipped to its edge. Black point
// compensation maps a print profile's ink black to the screen's black
// instead of a washed-out grey; for display profiles it changes nothing.
#ifndef KVREF_IMAGING_COLOUR_COLOUR_H_
#define KVREF_IMAGING_COLOUR_COLOUR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/image/image.h"

namespace kvref::imaging {

// How a picture's decoded values are laid out. Grey pictures arrive as RGB
// with three equal values; CMYK ones as ink (255 = full ink) or, as
// Photoshop writes them, inverted (255 = no ink).
enum class PixelLayout { kRgb, kGrey, kCmyk, kInvertedCmyk };

// What a picture says about its colours.
struct ColourTag {
  enum class Kind {
    kNone,     // nothing: taken as sRGB
    kSrgb,     // declared sRGB (PNG's sRGB chunk)
    kIcc,      // an ICC profile, in `icc`
    kGamma,    // PNG's gAMA, maybe with cHRM
    kDamaged,  // a profile was there but could not be taken out: `problem`
  };
  Kind kind = Kind::kNone;
  PixelLayout layout = PixelLayout::kRgb;
  std::string icc;
  // kGamma: the exponent the values were encoded with (PNG's gAMA / 100000,
  // 1/2.2 for ordinary pictures), and when hasChromaticities the white
  // point and primaries as x, y pairs: white, red, green, blue.
  double gamma = 0;
  bool hasChromaticities = false;
  double chromaticities[8] = {};
  std::string problem;
};

struct ColourTransformState;

// The conversion of one picture's values to sRGB. Built once from the tag;
// applies to every result made from that picture.
class ColourTransform {
 public:
  // The identity.
  ColourTransform();
  // The conversion for a picture tagged `tag`. It stays the identity when
  // the tag says nothing or sRGB; when the profile is damaged or cannot be
  // used for the picture's layout it stays the identity after one warning
  // naming `describe`.
  ColourTransform(const ColourTag& tag, const std::string& describe);
  ~ColourTransform();
  ColourTransform(ColourTransform&&) noexcept;
  ColourTransform& operator=(ColourTransform&&) noexcept;

  bool identity() const { return !state_; }

  // Converts an RGB or grey picture in place (grey: the red values are the
  // grey ones). Not for CMYK.
  void Apply(Image& image) const;
  // Converts `count` CMYK pixels at `cmyk` to RGB at `rgb`. Only for CMYK.
  void ApplyCmyk(const uint8_t* cmyk, int count, uint8_t* rgb) const;

 private:
  std::unique_ptr<ColourTransformState> state_;
};

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_COLOUR_COLOUR_H_
