// The JPEG marker walk, the EXIF orientation reader, the ICC chunk
// reassembly and metadata stripping, on arbitrary bytes taken as a JPEG
// and as a bare TIFF structure.
#include <cstdint>
#include <string>

#include "common/error.h"
#include "imaging/jpeg/exif_segment.h"
#include "imaging/jpeg/segments.h"
#include "imaging/jpeg/transform.h"
#include "imaging/metadata/exif.h"

namespace kvref {

namespace {
// Reads the value again from the place the tag names, in the byte order it names, and traps on a
// difference. The bytes 00 06 must be reported as 6 when big-endian, 06 00 when little-endian. A
// value of 0 means there is no tag to check.
void Check(const uint8_t* data, size_t size, const imaging::ExifOrientation& tag) {
  if (tag.value == 0) return;
  if (tag.offset + 2 > size) __builtin_trap();
  const int stored = tag.bigEndian ? (data[tag.offset] << 8 | data[tag.offset + 1])
                                   : (data[tag.offset + 1] << 8 | data[tag.offset]);
  if (stored != tag.value) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size, imaging::ReadTiffOrientation(data, size));
  const imaging::ExifOrientation tag = jpeg::ReadExifOrientation(data, size);
  Check(data, size, tag);
  for (bool whole : {false, true}) {
    const jpeg::JpegLayout layout = jpeg::WalkJpeg(data, size, whole);
    size_t last = 0;
    for (const jpeg::JpegSegment& s : layout.segments) {
      // Segments must come in file order without overlapping; gaps between them are allowed.
      if (s.start < last || s.size > size - s.start) __builtin_trap();
      last = s.start + s.size;
    }
    if (layout.end > size) __builtin_trap();
  }
  // The results are not looked at: these two calls only have to return. They stand outside the try
  // below, so an exception from them is not taken for a refusal.
  jpeg::JpegIccProfile(data, size);
  jpeg::JpegCodingOf(data, size);
  const std::string jpeg(reinterpret_cast<const char*>(data), size);
  if (tag.value != 0) {
    // Edits a copy, since the stripping below needs the input as it came.
    std::string copy = jpeg;
    imaging::WriteExifOrientation(&copy, tag, 1);
    if (jpeg::ReadExifOrientation(reinterpret_cast<const uint8_t*>(copy.data()), copy.size())
            .value != 1)
      __builtin_trap();
  }
  try {
    jpeg::JpegEdit edit;
    edit.strip = true;
    // Stripping is the only edit asked for, so the output may not grow. An Error is an ordinary
    // refusal.
    const std::string out = EditJpeg(jpeg, edit, "the picture");
    if (out.size() > jpeg.size()) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
