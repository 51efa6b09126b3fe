#include "imaging/metadata/exif.h"


namespace kvref::imaging {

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

void WriteExifOrientation(std::string* bytes, const ExifOrientation& orientation, int value) {
  if (orientation.value == 0 || orientation.offset + 2 > bytes->size()) return;
  const char high = static_cast<char>(value >> 8 & 0xFF), low = static_cast<char>(value & 0xFF);
  (*bytes)[orientation.offset] = orientation.bigEndian ? high : low;
  (*bytes)[orientation.offset + 1] = orientation.bigEndian ? low : high;
}

}  // namespace kvref::imaging
