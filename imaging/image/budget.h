// What one photograph may cost. Every reader refuses a picture whose work
// would pass these limits before it takes the memory or starts the loops,
// and says which limit: so a small file cannot make a run hold gigabytes
// or spin for minutes, whichever command, option or face reads it.
#ifndef KVREF_IMAGING_IMAGE_BUDGET_H_
#define KVREF_IMAGING_IMAGE_BUDGET_H_

#include <algorithm>
#include <cstdint>
#include <string>

namespace kvref::imaging {

// The memory a photograph may make the program hold at once for whole
// pictures (a decoded HEIF, a re-encoded reference and its copies, the
// coefficients of a lossless turn): a fixed allowance, or more for a large
// file, in proportion to its size. A genuine photograph of any size fits;
// a small file that claims a huge picture does not.
constexpr uint64_t kPictureBudgetBytes = 384ull << 20;
constexpr uint64_t kPictureBudgetPerFileByte = 64;

constexpr uint64_t PictureBudget(uint64_t fileBytes) {
  // Files past a terabyte count as one, so the product cannot overflow.
  return std::max(kPictureBudgetBytes,
                  std::min<uint64_t>(fileBytes, 1ull << 40) * kPictureBudgetPerFileByte);
}

// Pictures decoded at full size (PNG, BMP) cost time with every pixel, even
// streamed: past this many pixels the file must hold a byte for every
// kWorkPixelsPerFileByte of them. A genuine picture that large is hundreds
// of megabytes; a small file claiming one would take many seconds.
constexpr uint64_t kPictureWorkPixels = 1ull << 28;
constexpr uint64_t kWorkPixelsPerFileByte = 16;

constexpr uint64_t PictureWorkPixels(uint64_t fileBytes) {
  return std::max(kPictureWorkPixels,
                  std::min<uint64_t>(fileBytes, 1ull << 40) * kWorkPixelsPerFileByte);
}

// `bytes` in MiB, rounded up, for messages.
inline std::string MebibytesText(uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// Scans in one JPEG. Encoders write one per component, or a dozen or so
// for a progressive picture; more only make the decoder read the picture
// over and over.
constexpr int kMaxJpegScans = 500;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_IMAGE_BUDGET_H_
