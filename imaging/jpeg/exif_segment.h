// The EXIF block of a JPEG: the first APP1 segment that starts "Exif\0\0".
#ifndef KVREF_IMAGING_JPEG_EXIF_SEGMENT_H_
#define KVREF_IMAGING_JPEG_EXIF_SEGMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/metadata/exif.h"

namespace kvref::jpeg {

// The orientation in the JPEG `jpeg` of `n` bytes (the whole file or its
// head up to the first scan); `offset` counts from `jpeg`.
imaging::ExifOrientation ReadExifOrientation(const uint8_t* jpeg, size_t n);

// A whole APP1 segment (marker included) holding an EXIF block with the
// orientation `value` as its only tag, big-endian.
std::string OrientationOnlyExifSegment(int value);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_EXIF_SEGMENT_H_
