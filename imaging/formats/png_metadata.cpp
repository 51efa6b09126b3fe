#include "imaging/formats/png_metadata.h"

#include <errno.h>

#include <cstring>
#include <string>

#include <zlib.h>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/metadata/exif.h"
#include "imaging/metadata/xmp.h"

namespace kvref::imaging {

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// Chunks looked at before the walk gives up: a picture's data comes in a
// few thousand chunks at most.
constexpr int kMaxPngChunks = 1 << 16;

// The zlib stream of `n` bytes inflated, or none when it is damaged or
// would give more than `limit` bytes.
bool InflateBounded(const uint8_t* data, size_t n, size_t limit, std::string* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(n);
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out->append(buffer, sizeof buffer - z.avail_out);
    if (out->size() > limit) status = Z_BUF_ERROR;
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_DATA_ERROR;  // cut short
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

uint32_t PngU32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

void ReadPngXmpChunk(const uint8_t* data, size_t n, CaptionFields* fields) {
  // The keyword, a NUL, the compression flag and method, the language tag
  // and the translated keyword each ended by a NUL, then the text.
  if (n < sizeof kXmpKeyword + 2 || std::memcmp(data, kXmpKeyword, sizeof kXmpKeyword) != 0) return;
  const bool compressed = data[sizeof kXmpKeyword] != 0;
  size_t at = sizeof kXmpKeyword + 2;
  for (int field = 0; field < 2; ++field) {
    const void* nul = std::memchr(data + at, '\0', n - at);
    if (!nul) return;
    at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
  }
  if (!compressed) {
    ReadXmpCaptionFields(reinterpret_cast<const char*>(data + at), n - at, fields);
    return;
  }
  std::string xml;
  if (InflateBounded(data + at, n - at, kMaxXmpPacketBytes, &xml))
    ReadXmpCaptionFields(xml.data(), xml.size(), fields);
}

CaptionFields ReadPngCaptionFields(const InputFile& file) {
  CaptionFields fields;
  bool xmp = false, exif = false;
  uint64_t at = 8;  // after the signature
  for (int chunk = 0; chunk < kMaxPngChunks && !(xmp && exif); ++chunk) {
    uint8_t header[8];
    const long got = platform::ReadAt(file.fd(), at, header, sizeof header);
    if (got < 0)
      throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno ? errno : EIO));
    if (got < static_cast<long>(sizeof header)) break;
    const uint32_t length = PngU32(header);
    if (length > 0x7FFFFFFFu) break;  // not a PNG length
    const bool isXmp = !xmp && std::memcmp(header + 4, "iTXt", 4) == 0;
    const bool isExif = !exif && std::memcmp(header + 4, "eXIf", 4) == 0;
    if ((isXmp || isExif) && length <= kMaxXmpPacketBytes && length <= file.size() - at - 8) {
      std::string data(length, '\0');
      if (platform::ReadAt(file.fd(), at + 8, &data[0], length) != static_cast<long>(length))
        throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno ? errno : EIO));
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      if (isExif) {
        exif = true;
        ReadTiffCaptionFields(bytes, length, &fields);
      } else {
        ReadPngXmpChunk(bytes, length, &fields);
        xmp = fields.xmpTitle || fields.xmpDescription ||
              (length >= sizeof kXmpKeyword &&
               std::memcmp(bytes, kXmpKeyword, sizeof kXmpKeyword) == 0);
      }
    }
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    at += uint64_t{length} + 12;  // header, data and CRC
  }
  return fields;
}

}  // namespace kvref::imaging
