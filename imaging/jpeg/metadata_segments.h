// Where a JPEG keeps the text that may be its caption: APP1 segments with
// an EXIF block ("Exif\0\0") or an XMP packet
// ("http://ns.adobe.com/xap/1.0/\0"), and APP13 segments with Photoshop's
// image resources ("Photoshop 3.0\0"), which hold the IPTC datasets.
#ifndef KVREF_IMAGING_JPEG_METADATA_SEGMENTS_H_
#define KVREF_IMAGING_JPEG_METADATA_SEGMENTS_H_

#include <cstddef>
#include <cstdint>

#include "imaging/metadata/caption_fields.h"

namespace kvref::jpeg {

// The caption fields of the JPEG `jpeg` of `n` bytes: its head up to the
// first scan is enough. The first segment of each kind counts; Photoshop's
// resources may run on over several APP13 segments, which are joined.
imaging::CaptionFields ReadJpegCaptionFields(const uint8_t* jpeg, size_t n);

// Whether the walk of the `n` bytes at `jpeg` stopped only because the
// bytes ran out before the first scan: a longer head may hold more
// segments.
bool JpegHeadCutShort(const uint8_t* jpeg, size_t n);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_METADATA_SEGMENTS_H_
