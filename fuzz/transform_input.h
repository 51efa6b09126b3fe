// The lossless JPEG transforms driven from arbitrary bytes, shared by the
// fuzz target and the test that replays its regressions.
#ifndef KVREF_FUZZ_TRANSFORM_INPUT_H_
#define KVREF_FUZZ_TRANSFORM_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace kvref {

// The last byte picks the edit: its low three bits the orientation to undo
// (0 to 7 for 1 to 8), then baseline, strip and keepOrientation; the bytes
// before it are the JPEG. The coding, profile and size probes run first.
// Stops the process (a trap) when an edit gives what is not a JPEG; a
// refusal (Error) is an ordinary outcome.
void ExerciseTransformInput(const uint8_t* data, size_t size);

}  // namespace kvref

#endif  // KVREF_FUZZ_TRANSFORM_INPUT_H_
