// Decodes PNG pictures straight into a Scaler, row by row. Interlaced
// pictures are streamed pass by pass: each pass's pixels go to the scaler
// as sparse rows, so no full-size picture is held either.
#ifndef KVREF_IMAGING_FORMATS_PNG_LOADER_H_
#define KVREF_IMAGING_FORMATS_PNG_LOADER_H_

#include <cstdint>

#include "common/file_io.h"
#include "imaging/colour/colour.h"
#include "imaging/image/image.h"
#include "imaging/resample/plan.h"

namespace kvref::imaging {

// Whether the `n` bytes at `head` begin a PNG: its eight-byte signature.
bool IsPng(const uint8_t* head, size_t n);

// Decodes the PNG in `file` once for every target `plan` asks for.
DecodedPicture DecodePng(const InputFile& file, const TargetPlanner& plan);

// No side longer than this is accepted (libpng's own user limit).
constexpr uint32_t kMaxPngDimension = 1u << 20;
// Deflate cannot pack more than about 1032 bytes into one, so a header
// whose rows would need more than this per byte of file is not believed.
constexpr uint64_t kMaxPngRowBytesPerByte = 1100;
// Ancillary chunks are skipped, but libpng still caps what one may need.
constexpr size_t kMaxPngChunkBytes = 8u << 20;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_PNG_LOADER_H_
