// The colour profile readers driven from arbitrary bytes, shared by the
// fuzz target and the test that replays its regressions.
#ifndef KVREF_FUZZ_PROFILE_INPUT_H_
#define KVREF_FUZZ_PROFILE_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "imaging/colour/colour.h"

namespace kvref {

// The first byte picks what the rest is (mod 4): 0, JPEG ICC chunks, each
// as sequence, count, a two-byte big-endian length and that many bytes;
// 1, a PNG iCCP chunk's data; 2, a bare ICC profile; 3, PNG gAMA and cHRM
// values (nine big-endian four-byte numbers). The second byte picks the
// picture's layout (mod 4). Whatever profile results is turned into a
// transform and applied to a small picture.
void ExerciseProfileInput(const uint8_t* data, size_t size);

// The picture's colour tag the input describes, as above. False when it
// describes nothing to convert.
bool ProfileInputTag(const uint8_t* data, size_t size, imaging::ColourTag* tag);

}  // namespace kvref

#endif  // KVREF_FUZZ_PROFILE_INPUT_H_
