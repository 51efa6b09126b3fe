// The caption readers driven from arbitrary bytes, shared by the fuzz
// target and the test that replays its corpus.
#ifndef KVREF_FUZZ_CAPTION_INPUT_H_
#define KVREF_FUZZ_CAPTION_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvref {

// The bytes taken as each thing a caption comes from: an XMP packet, IPTC
// datasets, Photoshop's image resources, a TIFF structure, a JPEG head, a
// PNG iTXt chunk's data and a captions CSV. Returns "" when every reader
// kept its promises, else what went wrong (the fuzz target traps on it).
std::string ExerciseCaptionInput(const uint8_t* data, size_t size);

}  // namespace kvref

#endif  // KVREF_FUZZ_CAPTION_INPUT_H_
