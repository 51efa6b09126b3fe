// The EXIF fields this program uses, read from IFD0 of an EXIF block's TIFF
// structure (in either byte order): the orientation, with where its value
// lies so it can be rewritten in place, and the text that may be a
// caption. Every offset and count in the block is checked before it is
// used.
#ifndef KVREF_IMAGING_METADATA_EXIF_H_
#define KVREF_IMAGING_METADATA_EXIF_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/metadata/caption_fields.h"

namespace kvref::imaging {

struct ExifOrientation {
  int value = 0;          // 0: no orientation tag; else the value as stored
  size_t offset = 0;      // where the 16-bit value lies in the bytes read
  bool bigEndian = false;
};

// The orientation in a TIFF structure of `n` bytes; `offset` counts from
// `tiff`.
ExifOrientation ReadTiffOrientation(const uint8_t* tiff, size_t n);

// Fills the EXIF fields of `fields` from IFD0 of the TIFF structure of `n`
// bytes: ImageDescription, XPTitle, Make and Model. A field that is
// damaged or not of its type is left out.
void ReadTiffCaptionFields(const uint8_t* tiff, size_t n, CaptionFields* fields);

// Stores `value` where `orientation` was read from `bytes`.
void WriteExifOrientation(std::string* bytes, const ExifOrientation& orientation, int value);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_METADATA_EXIF_H_
