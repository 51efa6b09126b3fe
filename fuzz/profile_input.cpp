/*
 * Turns arbitrary bytes into a colour tag, then builds a transform from it and runs that over
 * small synthetic pixels. The mode byte decides which reader fills the tag, and a reader's failure
 * still yields a tag, so the damaged-profile path is exercised too. An Error is swallowed, while a
 * warning containing a line break aborts the process.
 */
#include "fuzz/profile_input.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "imaging/colour/colour.h"
#include "imaging/colour/icc_profile.h"

namespace kvref {

namespace {

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

bool ProfileInputTag(const uint8_t* data, size_t size, imaging::ColourTag* out) {
  if (size < 2) return false;
  const int mode = data[0] % 4;
  const imaging::PixelLayout layouts[4] = {imaging::PixelLayout::kRgb, imaging::PixelLayout::kGrey,
                                           imaging::PixelLayout::kCmyk,
                                           imaging::PixelLayout::kInvertedCmyk};
  imaging::ColourTag& tag = *out;
  tag = imaging::ColourTag();
  tag.layout = layouts[data[1] % 4];
  const uint8_t* p = data + 2;
  const size_t n = size - 2;
  const std::string rest(reinterpret_cast<const char*>(p), n);
  bool ok = true;
  switch (mode) {
    case 0: {
      std::vector<imaging::IccChunk> chunks;
      // A length beyond the input is cut short by substr: a header claiming 5 bytes with 3 left
      // gives a 3-byte chunk. Advancing by the bytes actually taken keeps the position within the
      // input.
      for (size_t at = 0; at + 4 <= n;) {
        imaging::IccChunk c;
        c.sequence = p[at];
        c.count = p[at + 1];
        const size_t length = (static_cast<size_t>(p[at + 2]) << 8) | p[at + 3];
        at += 4;
        c.bytes = rest.substr(at, length);
        at += c.bytes.size();
        chunks.push_back(std::move(c));
      }
      ok = imaging::AssembleJpegIccProfile(chunks, &tag.icc, &tag.problem);
      tag.kind = imaging::ColourTag::Kind::kIcc;
      break;
    }
    case 1:
      ok = imaging::InflatePngIccp(rest, &tag.icc, &tag.problem);
      tag.kind = imaging::ColourTag::Kind::kIcc;
      break;
    case 2:
      tag.icc = rest;
      tag.kind = imaging::ColourTag::Kind::kIcc;
      break;
    case 3:
      if (n < 4) return false;
      tag.kind = imaging::ColourTag::Kind::kGamma;
      tag.gamma = Be32(p) / 100000.0;
      // Four bytes of gamma and eight values of four bytes make 36; with fewer, the gamma stands
      // alone.
      if (n >= 36) {
        tag.hasChromaticities = true;
        for (int i = 0; i < 8; ++i) tag.chromaticities[i] = Be32(p + 4 + 4 * i) / 100000.0;
      }
      break;
  }
  // Overrides the kind set above, so the final check lets a failed profile through even when its
  // bytes are empty.
  if (!ok) tag.kind = imaging::ColourTag::Kind::kDamaged;
  return !(tag.kind == imaging::ColourTag::Kind::kIcc && tag.icc.empty());
}

void ExerciseProfileInput(const uint8_t* data, size_t size) {
  imaging::ColourTag tag;
  if (!ProfileInputTag(data, size, &tag)) return;
  WarningCollector quiet;
  try {
    imaging::ColourTransform transform(tag, "the picture");
    // Every 8-bit value on each channel at least once.
    imaging::Image image(16, 16);
    // Neighbouring pixels differ by 21 on a channel; as 21 is odd, 256 pixels run through all 256
    // values.
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> cmyk(256 * 4);
    for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 5);
    std::vector<uint8_t> rgb(256 * 3);
    if (tag.layout == imaging::PixelLayout::kCmyk ||
        tag.layout == imaging::PixelLayout::kInvertedCmyk)
      transform.ApplyCmyk(cmyk.data(), 256, rgb.data());
    else
      transform.Apply(image);
  } catch (const Error&) {
  }
  // A warning is one line, whatever the profile's bytes.
  for (const std::string& w : quiet.Take())
    if (w.find('\n') != std::string::npos || w.find('\r') != std::string::npos) std::abort();
}

}  // namespace kvref
