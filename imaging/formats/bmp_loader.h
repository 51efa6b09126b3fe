// Windows bitmaps as photographs: recognised by their "BM" signature, read
// whole (imaging/formats/bmp_reader.h) and scaled into the plan's targets.
#ifndef KVREF_IMAGING_FORMATS_BMP_LOADER_H_
#define KVREF_IMAGING_FORMATS_BMP_LOADER_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/resample/plan.h"

namespace kvref::imaging {

// Whether the `n` bytes at `head` begin a bitmap.
bool IsBmp(const uint8_t* head, size_t n);

// Decodes the bitmap in `file` once for every target `plan` asks for.
DecodedPicture DecodeBmp(const InputFile& file, const TargetPlanner& plan);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_BMP_LOADER_H_
