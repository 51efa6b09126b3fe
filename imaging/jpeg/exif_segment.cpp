#include "imaging/jpeg/exif_segment.h"

#include "imaging/jpeg/marker_codes.h"
#include "imaging/jpeg/segments.h"

namespace kvref::jpeg {

imaging::ExifOrientation ReadExifOrientation(const uint8_t* jpeg, size_t n) {
  static const char kExifId[] = "Exif\0";  // with the terminator: "Exif\0\0"
  const JpegLayout layout = WalkJpeg(jpeg, n, false);
  for (const JpegSegment& s : layout.segments) {
    if (!SegmentIs(jpeg, s, JpegMarker::APP1, kExifId, 6)) continue;
    const size_t tiff = s.payload() + 6;
    imaging::ExifOrientation result =
        imaging::ReadTiffOrientation(jpeg + tiff, s.payloadSize() - 6);
    if (result.value != 0) result.offset += tiff;
    return result;
  }
  return {};
}

std::string OrientationOnlyExifSegment(int value) {
  // "Exif\0\0", a big-endian TIFF header, IFD0 with one SHORT entry and no
  // next IFD.
  static const char kHead[] = "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01";
  std::string payload(kHead, sizeof kHead - 1);
  payload += static_cast<char>((value >> 8) & 0xFF);
  payload += static_cast<char>(value & 0xFF);
  payload.append(2, '\0');  // the rest of the value field
  payload.append(4, '\0');  // no next IFD
  const size_t length = payload.size() + 2;
  std::string segment{static_cast<char>(0xFF), static_cast<char>(JpegMarker::APP1)};
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return segment + payload;
}

}  // namespace kvref::jpeg
