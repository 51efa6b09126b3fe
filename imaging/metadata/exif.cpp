#include "imaging/metadata/exif.h"

#include "imaging/jpeg/segments.h"

namespace kvref {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kEntrySize = 12;

struct TiffReader {
  const uint8_t* data;
  size_t n;
  bool big;

  bool Has(size_t at, size_t count) const { return at <= n && count <= n - at; }
  uint16_t U16(size_t at) const {
    return big ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
               : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
  }
  uint32_t U32(size_t at) const {
    const uint32_t a = data[at], b = data[at + 1], c = data[at + 2], d = data[at + 3];
    return big ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
  }
};

}  // namespace

ExifOrientation ReadTiffOrientation(const uint8_t* tiff, size_t n) {
  ExifOrientation result;
  if (n < 8) return result;
  TiffReader r{tiff, n, false};
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    r.big = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return result;
  }
  if (r.U16(2) != 42) return result;
  const size_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return result;
  const size_t count = r.U16(ifd);
  // Only the entries that are really there are read: a count larger than
  // the block is cut to what fits.
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * kEntrySize;
    if (!r.Has(entry, kEntrySize)) break;
    if (r.U16(entry) != kOrientationTag) continue;
    // A short, one value, stored in the entry itself.
    if (r.U16(entry + 2) != kTypeShort || r.U32(entry + 4) != 1) return result;
    result.value = r.U16(entry + 8);
    result.offset = entry + 8;
    result.bigEndian = r.big;
    return result;
  }
  return result;
}

ExifOrientation ReadExifOrientation(const uint8_t* jpeg, size_t n) {
  static const char kExifId[] = "Exif\0";  // with the terminator: "Exif\0\0"
  const JpegLayout layout = WalkJpeg(jpeg, n, false);
  for (const JpegSegment& s : layout.segments) {
    if (!SegmentIs(jpeg, s, kMarkerApp0 + 1, kExifId, 6)) continue;
    const size_t tiff = s.payload() + 6;
    ExifOrientation result = ReadTiffOrientation(jpeg + tiff, s.payloadSize() - 6);
    if (result.value != 0) result.offset += tiff;
    return result;
  }
  return {};
}

void WriteExifOrientation(std::string* bytes, const ExifOrientation& orientation, int value) {
  if (orientation.value == 0 || orientation.offset + 2 > bytes->size()) return;
  const char high = static_cast<char>(value >> 8 & 0xFF), low = static_cast<char>(value & 0xFF);
  (*bytes)[orientation.offset] = orientation.bigEndian ? high : low;
  (*bytes)[orientation.offset + 1] = orientation.bigEndian ? low : high;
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
  std::string segment("\xff\xe1", 2);
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return segment + payload;
}

}  // namespace kvref
