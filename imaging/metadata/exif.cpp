#include "imaging/metadata/exif.h"


namespace kvref::imaging {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kEntrySize = 12;
constexpr uint16_t kImageDescriptionTag = 0x010E;
constexpr uint16_t kMakeTag = 0x010F;
constexpr uint16_t kModelTag = 0x0110;
constexpr uint16_t kXpTitleTag = 0x9C9B;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;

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

// The TIFF header's byte order and IFD0's offset; false when `tiff` is
// not a TIFF structure.
bool OpenTiff(const uint8_t* tiff, size_t n, TiffReader* r, size_t* ifd) {
  if (n < 8) return false;
  *r = TiffReader{tiff, n, false};
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    r->big = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return false;
  }
  if (r->U16(2) != 42) return false;
  *ifd = r->U32(4);
  return r->Has(*ifd, 2);
}

// The bytes of a BYTE or ASCII entry's value: in the entry when they fit
// in four bytes, else at the offset it gives. Empty when out of bounds.
std::string EntryBytes(const TiffReader& r, size_t entry) {
  const size_t count = r.U32(entry + 4);
  if (count > kMaxCaptionFieldBytes) return {};
  const size_t at = count <= 4 ? entry + 8 : r.U32(entry + 8);
  if (!r.Has(at, count)) return {};
  return std::string(reinterpret_cast<const char*>(r.data + at), count);
}

// ASCII text up to its first NUL; in practice often UTF-8.
std::string AsciiField(const std::string& bytes) {
  return Utf8OrWindows1252(bytes.substr(0, bytes.find('\0')));
}

// UTF-16 little-endian up to its first NUL, as Windows stores XP tags;
// an unpaired surrogate becomes U+FFFD.
std::string Utf16LeField(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                            << 8;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low =
          static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8Code(&out, c);
  }
  return out;
}

}  // namespace

void ReadTiffCaptionFields(const uint8_t* tiff, size_t n, CaptionFields* fields) {
  TiffReader r{tiff, n, false};
  size_t ifd = 0;
  if (!OpenTiff(tiff, n, &r, &ifd)) return;
  const size_t count = r.U16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * kEntrySize;
    if (!r.Has(entry, kEntrySize)) break;
    const uint16_t tag = r.U16(entry), type = r.U16(entry + 2);
    if (tag == kXpTitleTag) {
      if (type == kTypeByte && !fields->xpTitle)
        fields->xpTitle = Utf16LeField(EntryBytes(r, entry));
      continue;
    }
    if (type != kTypeAscii) continue;
    if (tag == kImageDescriptionTag && !fields->exifDescription)
      fields->exifDescription = AsciiField(EntryBytes(r, entry));
    else if (tag == kMakeTag && fields->make.empty())
      fields->make = AsciiField(EntryBytes(r, entry));
    else if (tag == kModelTag && fields->model.empty())
      fields->model = AsciiField(EntryBytes(r, entry));
  }
}

ExifOrientation ReadTiffOrientation(const uint8_t* tiff, size_t n) {
  ExifOrientation result;
  TiffReader r{tiff, n, false};
  size_t ifd = 0;
  if (!OpenTiff(tiff, n, &r, &ifd)) return result;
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
