// The caption readers from arbitrary bytes: XMP (expat), IPTC, EXIF text,
// the JPEG and PNG metadata blocks and the captions CSV.
#include <cstddef>
#include <cstdint>

#include "fuzz/caption_input.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ExerciseCaptionInput(data, size).empty()) __builtin_trap();
  return 0;
}

}  // namespace kvref
