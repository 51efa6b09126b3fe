// Pictures this program reads, told apart by their first bytes rather than
// their names, and the limits every reader applies before allocating.
#ifndef KVREF_IMAGING_PICTURE_H_
#define KVREF_IMAGING_PICTURE_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/image/image.h"
#include "imaging/resample/plan.h"

namespace kvref::imaging {

// How many of a file's first bytes PictureKindOf needs at most: a HEIF
// file's brands are listed in its first box.
constexpr size_t kPictureHeadBytes = 64;

// The kind of picture that starts with the `n` bytes at `head`.
PictureKind PictureKindOf(const uint8_t* head, size_t n);

// Reads the picture in `file`, whatever its kind, decoding it once for
// every target `plan` asks for (not at all when it asks for none), each
// result's colours converted to sRGB when the picture carries a profile
// (imaging/colour/colour.h; then `colour` says nothing more). Throws Error naming the
// file (file.Describe()) when it cannot.
DecodedPicture DecodePicture(const InputFile& file, const TargetPlanner& plan);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_PICTURE_H_
