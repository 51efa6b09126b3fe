// Decodes HEIF pictures (HEIC photographs from phones) through libheif. The
// container's own rotation, mirroring and clean aperture are applied, as
// the format requires; an EXIF orientation inside a HEIF is only a copy of
// them and is never applied again.
#ifndef KVREF_IMAGING_FORMATS_HEIF_LOADER_H_
#define KVREF_IMAGING_FORMATS_HEIF_LOADER_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/metadata/caption_fields.h"
#include "imaging/resample/plan.h"

namespace kvref::imaging {

// Whether the `n` bytes at `head` begin a HEIF still picture (AVIF
// included): a file type box naming an image brand.
bool IsHeif(const uint8_t* head, size_t n);

// Decodes the primary picture of the HEIF in `file` once for every target
// `plan` asks for. Transparency is laid over white, as for PNG.
DecodedPicture DecodeHeif(const InputFile& file, const TargetPlanner& plan);

// The caption fields of the HEIF in `file`, from its primary picture's
// metadata items: EXIF ("Exif") and XMP ("mime", application/rdf+xml).
// Throws Error when the file cannot be read or parsed.
CaptionFields ReadHeifCaptionFields(const InputFile& file);

// The largest side libheif is allowed to decode.
constexpr int kMaxHeifDimension = 1 << 15;
// Even a blank picture costs a few bits per coding block, so a file that
// claims more pixels than this per byte is not believed.
constexpr uint64_t kMaxHeifPixelsPerByte = 32768;
// libheif decodes the whole picture before any row comes out: its planes
// (up to three bytes a pixel, with alpha four) and the interleaved copy
// handed over here (three or four). This counts against the budget.
constexpr uint64_t kHeifDecodeBytesPerPixel = 7;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_HEIF_LOADER_H_
