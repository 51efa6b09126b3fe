// Colour profiles from arbitrary bytes: JPEG chunk reassembly, PNG iCCP
// inflation, Little CMS opening the profile and the transform applied.
#include <cstddef>
#include <cstdint>

#include "fuzz/profile_input.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExerciseProfileInput(data, size);
  return 0;
}

}  // namespace kvref
