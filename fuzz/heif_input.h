// The HEIF reader driven from arbitrary bytes, shared by the fuzz target
// and the test that replays its regressions.
#ifndef KVREF_FUZZ_HEIF_INPUT_H_
#define KVREF_FUZZ_HEIF_INPUT_H_

#include <string>

namespace kvref {

// Reads the file at `path` as a HEIF, whatever its first bytes say: the
// grid check, then libheif within the budget, into a thumbnail and a small
// fitted picture. Stops the process (a trap) when a result has the wrong
// size; a refusal (Error) is an ordinary outcome.
void ExerciseHeifInput(const std::string& path);

}  // namespace kvref

#endif  // KVREF_FUZZ_HEIF_INPUT_H_
