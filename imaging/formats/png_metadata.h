// Where a PNG keeps the text that may be its caption: an iTXt chunk with
// the keyword "XML:com.adobe.xmp" (an XMP packet, perhaps compressed) and
// an eXIf chunk (an EXIF block's TIFF structure). Chunks are found by
// their headers; the pictures' data is skipped, not read.
#ifndef KVREF_IMAGING_FORMATS_PNG_METADATA_H_
#define KVREF_IMAGING_FORMATS_PNG_METADATA_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/metadata/caption_fields.h"

namespace kvref::imaging {

// Fills the XMP fields of `fields` from the data of one iTXt chunk of `n`
// bytes, when it holds the XMP packet.
void ReadPngXmpChunk(const uint8_t* data, size_t n, CaptionFields* fields);

// The caption fields of the PNG in `file`. Throws Error when it cannot be
// read.
CaptionFields ReadPngCaptionFields(const InputFile& file);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_PNG_METADATA_H_
