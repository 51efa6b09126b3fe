// The lossless JPEG transforms (turns, flips, baseline rewriting, metadata
// removal) from arbitrary bytes; the last byte picks the edit.
#include <cstddef>
#include <cstdint>

#include "fuzz/transform_input.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExerciseTransformInput(data, size);
  return 0;
}

}  // namespace kvref
