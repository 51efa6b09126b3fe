// Pictures this program reads, told apart by their first bytes rather than
// their names, and the limits every reader applies before allocating.
#ifndef KVREF_IMAGING_PICTURE_H_
#define KVREF_IMAGING_PICTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/file_io.h"
#include "imaging/colour/colour.h"
#include "imaging/image/image.h"
#include "imaging/resample/target.h"

// kHeif covers every picture in the HEIF container, AVIF included: they
// are told apart only when decoded.
enum class PictureKind { kUnknown, kJpeg, kPng, kBmp, kHeif };

// How many of a file's first bytes PictureKindOf needs at most: a HEIF
// file's brands are listed in its first box.
constexpr size_t kPictureHeadBytes = 64;

// The kind of picture that starts with the `n` bytes at `head`.
PictureKind PictureKindOf(const uint8_t* head, size_t n);

// What a picture's header tells before any pixel is decoded.
struct PictureInfo {
  PictureKind kind = PictureKind::kUnknown;
  uint32_t width = 0;   // as the picture is shown: a HEIF's own rotation
  uint32_t height = 0;  // is already applied
};

// Chooses the targets once the picture's header is read.
using TargetPlanner = std::function<std::vector<Target>(const PictureInfo&)>;

struct DecodedPicture {
  PictureInfo info;
  std::vector<Image> results;  // one per target, in the plan's order
  // What the picture says about its colours, as the decoder left them: a
  // CMYK JPEG's own profile is applied by its decoder, the others by
  // DecodePicture.
  ColourTag colour;
};

// Reads the picture in `file`, whatever its kind, decoding it once for
// every target `plan` asks for (not at all when it asks for none), each
// result's colours converted to sRGB when the picture carries a profile
// (imaging/colour/colour.h; then `colour` says nothing more). Throws Error naming the
// file (file.Describe()) when it cannot.
DecodedPicture DecodePicture(const InputFile& file, const TargetPlanner& plan);

// Reads the picture in `file`, whatever its kind, and scales it to exactly
// `width` x `height` pixels without keeping its proportions, its colours
// converted to sRGB when it carries a profile (imaging/colour/colour.h). Throws Error
// naming the file (file.Describe()) when it cannot.
Image ScalePicture(const InputFile& file, int width, int height);

// Bitmaps are read whole; larger files are refused.
constexpr uint64_t kMaxBmpFileBytes = 256ull << 20;

// Reads up to `n` bytes at `offset` of the file open as `fd`, retrying
// interrupted reads. Returns the count read (fewer only at the end of the
// file) or -1 with errno set.
long ReadAt(int fd, uint64_t offset, void* buf, size_t n);

#endif  // KVREF_IMAGING_PICTURE_H_
