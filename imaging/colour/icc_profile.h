// Colour profiles as pictures carry them: split across JPEG APP2 markers,
// deflated inside a PNG iCCP chunk, or placed after a BMP's headers. These
// functions only take the bytes out and check their framing; whether the
// profile itself makes sense is for Little CMS (imaging/colour/colour.h).
#ifndef KVREF_IMAGING_COLOUR_ICC_PROFILE_H_
#define KVREF_IMAGING_COLOUR_ICC_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvref::imaging {

// No profile larger than this is read: a JPEG can carry at most 255
// chunks of 65519 bytes, just under this, and real profiles are far smaller.
constexpr size_t kMaxIccProfileBytes = 16u << 20;
// An ICC profile starts with a 128-byte header and a tag count.
constexpr size_t kMinIccProfileBytes = 132;

// One JPEG APP2 "ICC_PROFILE" marker's contents after its signature: its
// sequence number (from 1), the count of chunks it says there are, and its
// share of the profile.
struct IccChunk {
  int sequence = 0;
  int count = 0;
  std::string bytes;
};

// The signature that starts every such marker, its terminating zero included.
constexpr char kJpegIccSignature[] = "ICC_PROFILE";  // 12 bytes with the zero
constexpr size_t kJpegIccSignatureBytes = 12;

// The profile the chunks make, joined in sequence order whatever order they
// came in. Returns false and says why in `problem` ("chunk 2 of 3 is
// missing") when the chunks disagree on their count, number outside it,
// repeat a number, leave one out, or add up to too much.
bool AssembleJpegIccProfile(const std::vector<IccChunk>& chunks, std::string* profile,
                            std::string* problem);

// The profile in a PNG iCCP chunk's data (name, zero, method, deflated
// profile). Returns false and says why in `problem` when the chunk is
// malformed or the profile does not inflate to a sensible size.
bool InflatePngIccp(const std::string& chunk, std::string* profile, std::string* problem);

// The embedded profile of a BMP with a 124-byte (v5) header, if it has one:
// `bytes` is the whole file. A linked profile (a file name) is not followed.
// Returns false and says why in `problem` when the header points outside
// the file or at an absurd size; true otherwise, with `profile` empty when
// there is none.
bool BmpEmbeddedProfile(const std::string& bytes, std::string* profile, std::string* problem);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_COLOUR_ICC_PROFILE_H_
