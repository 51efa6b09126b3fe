#include "imaging/formats/bmp_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "imaging/formats/bmp_rle.h"
#include "imaging/image/budget.h"

namespace kvref::imaging {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr uint64_t kFileHeaderSize = 14;
// Pixel data may run past the end of the file (missing bytes read as 0),
// but not by more than this: a header must not make us walk through
// gigabytes of pixels that are not there.
constexpr uint64_t kMaxMissingBytes = 64ull << 20;
// Run-length data covers at most 255 pixels with a run of two bytes. Jumps
// and an early end of bitmap cover more, but a picture beyond the allowance
// above that is mostly left unset is a bomb, not a bitmap.
constexpr uint64_t kMaxRlePixelsPerByte = 128;

// One colour channel of a 16- or 32-bit pixel, described by its mask.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // mask >> shift

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  uint8_t Extract(uint32_t pixel) const {
    if (max == 0) return 0;
    uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

uint8_t BmpReader::ByteAt(uint64_t offset) const {
  return offset < bytes_.size() ? static_cast<uint8_t>(bytes_[offset]) : 0;
}

BmpReader::BmpReader(const std::string& bytes, const std::string& describe)
    : bytes_(bytes), describe_(describe) {
  auto u16 = [&](uint64_t at) { return static_cast<uint32_t>(ByteAt(at) | (ByteAt(at + 1) << 8)); };
  auto u32 = [&](uint64_t at) { return u16(at) | (u16(at + 2) << 16); };
  auto fail = [&](const std::string& why) { throw Error(describe_ + " " + why); };

  if (bytes.empty()) fail("is empty");
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
    fail("is not a BMP file (it does not start with \"BM\")");

  const uint32_t infoSize = u32(kFileHeaderSize);
  int64_t width = 0, height = 0;  // fail() throws, which compilers cannot see
  uint32_t planes = 0, compression = kBiRgb, colorsUsed = 0;
  if (infoSize == 12) {
    width = u16(18);
    height = u16(20);
    planes = u16(22);
    bitCount_ = static_cast<int>(u16(24));
  } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
             infoSize == 108 || infoSize == 124) {
    width = static_cast<int32_t>(u32(18));
    height = static_cast<int32_t>(u32(22));
    planes = u16(26);
    bitCount_ = static_cast<int>(u16(28));
    compression = u32(30);
    colorsUsed = u32(46);
  } else {
    fail("has an info header of " + std::to_string(infoSize) +
         " bytes, which is not a known BMP header size");
  }
  (void)planes;  // often wrong in real files; nothing depends on it

  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle) {
    const int needs = compression == kBiRle8 ? 8 : 4;
    if (bitCount_ != needs)
      fail("is run-length compressed (RLE" + std::to_string(needs) + ") with " +
           std::to_string(bitCount_) + " bits per pixel; that compression needs " +
           std::to_string(needs));
  }
  const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
  if (compression != kBiRgb && !bitfields && !rle)
    fail("uses compression type " + std::to_string(compression) +
         "; only uncompressed and run-length compressed bitmaps can be read");
  switch (bitCount_) {
    case 1: case 4: case 8: case 24:
      if (bitfields) fail("has bit fields with " + std::to_string(bitCount_) + " bits per pixel");
      break;
    case 16: case 32:
      break;
    default:
      fail("has " + std::to_string(bitCount_) + " bits per pixel, which is not a BMP pixel size");
  }

  if (width <= 0) fail("has a width of " + std::to_string(width));
  if (height == 0) fail("has a height of 0");
  topDown_ = height < 0;
  if (rle && topDown_)
    fail("is run-length compressed with its rows top-down, which that compression does not allow");
  if (topDown_) height = -height;
  if (width > kMaxBmpDimension || height > kMaxBmpDimension ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels)
    fail("claims " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than this program reads");
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);

  // Colour masks: inside the longer info headers, or just after the 40-byte
  // one when the compression says bit fields.
  uint64_t tableStart = kFileHeaderSize + infoSize;
  if (bitfields) {
    for (int i = 0; i < 3; ++i) masks_[i] = u32(kFileHeaderSize + 40 + 4 * i);
    if (infoSize == 40) tableStart += (compression == kBiAlphaBitfields) ? 16 : 12;
  } else if (bitCount_ == 16) {
    masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F;
  } else if (bitCount_ == 32) {
    masks_[0] = 0x00FF0000, masks_[1] = 0x0000FF00, masks_[2] = 0x000000FF;
  }
  if (bitCount_ == 16)
    for (uint32_t& m : masks_) m &= 0xFFFF;

  // The file header says where the pixels start. A value that cannot be
  // right (inside the headers, or past the end) gives way to the offset that
  // follows the headers and a full colour table, which is what writers
  // produce.
  const uint64_t declared = u32(10);
  const bool declaredUsable = declared >= tableStart && declared < bytes.size();
  if (bitCount_ <= 8) {
    const uint32_t maxColours = 1u << bitCount_;
    const int entry = infoSize == 12 ? 3 : 4;
    uint64_t count = (colorsUsed == 0 || colorsUsed > maxColours) ? maxColours : colorsUsed;
    // Writers of the oldest header leave out the colours they do not use.
    if (declaredUsable) count = std::min<uint64_t>(count, (declared - tableStart) / entry);
    paletteSize_ = static_cast<int>(count);
    for (int i = 0; i < paletteSize_; ++i) {
      uint64_t at = tableStart + static_cast<uint64_t>(entry) * i;
      palette_[i][0] = ByteAt(at + 2);
      palette_[i][1] = ByteAt(at + 1);
      palette_[i][2] = ByteAt(at);
    }
    tableStart += static_cast<uint64_t>(entry) * paletteSize_;
  }

  pixelOffset_ = declaredUsable ? declared : tableStart;
  if (rle) {
    // The data runs to the end of the file; the size field in the header is
    // often missing or wrong.
    const size_t start = std::min<uint64_t>(pixelOffset_, bytes.size());
    const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    if (pixels > kMaxRlePixelsPerByte * (bytes.size() - start) + kMaxMissingBytes)
      fail("claims " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels, far more than its " + std::to_string(bytes.size() - start) +
           " bytes of run-length data describe");
    // Uncompressed pixels need the bytes for this already; run-length
    // data packs up to 128 to a byte.
    if (pixels > PictureWorkPixels(bytes.size()))
      fail("claims " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels, more than a file of its size may take to decode (" +
           std::to_string(PictureWorkPixels(bytes.size())) + " pixels)");
    rle_.emplace(reinterpret_cast<const uint8_t*>(bytes.data()) + start, bytes.size() - start,
                 width_, height_, bitCount_);
    truncated_ = rle_->truncated();
    return;
  }
  rowStride_ = (static_cast<uint64_t>(width_) * bitCount_ + 31) / 32 * 4;
  const uint64_t end = pixelOffset_ + rowStride_ * static_cast<uint64_t>(height_);
  if (end > bytes.size()) {
    truncated_ = true;
    if (end - bytes.size() > kMaxMissingBytes)
      fail("claims " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels, far more than its " + std::to_string(bytes.size()) + " bytes hold");
  }
}

void BmpReader::ReadRow(int y, uint8_t* rgb) const {
  const int fileRow = topDown_ ? y : height_ - 1 - y;
  if (rle_) {
    std::vector<uint8_t> indices(static_cast<size_t>(width_));
    rle_->ReadRow(fileRow, indices.data());
    for (int x = 0; x < width_; ++x) std::memcpy(rgb + 3 * x, palette_[indices[x]], 3);
    return;
  }
  const uint64_t start = pixelOffset_ + rowStride_ * static_cast<uint64_t>(fileRow);
  // The row's bytes, zero where the file has ended.
  std::vector<uint8_t> row(rowStride_, 0);
  if (start < bytes_.size()) {
    uint64_t have = std::min<uint64_t>(rowStride_, bytes_.size() - start);
    std::memcpy(row.data(), bytes_.data() + start, have);
  }
  const uint8_t* p = row.data();
  switch (bitCount_) {
    case 1: case 4: case 8: {
      const int perByte = 8 / bitCount_;
      const int mask = (1 << bitCount_) - 1;
      for (int x = 0; x < width_; ++x) {
        int shift = 8 - bitCount_ * (x % perByte + 1);
        int index = (p[x / perByte] >> shift) & mask;
        std::memcpy(rgb + 3 * x, palette_[index], 3);
      }
      break;
    }
    case 24:
      for (int x = 0; x < width_; ++x) {
        rgb[3 * x] = p[3 * x + 2];
        rgb[3 * x + 1] = p[3 * x + 1];
        rgb[3 * x + 2] = p[3 * x];
      }
      break;
    case 16: case 32: {
      const Channel r(masks_[0]), g(masks_[1]), b(masks_[2]);
      const int bytesPer = bitCount_ / 8;
      for (int x = 0; x < width_; ++x) {
        const uint8_t* q = p + bytesPer * x;
        uint32_t v = q[0] | (q[1] << 8);
        if (bytesPer == 4) v |= (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[3]) << 24);
        rgb[3 * x] = r.Extract(v);
        rgb[3 * x + 1] = g.Extract(v);
        rgb[3 * x + 2] = b.Extract(v);
      }
      break;
    }
  }
}

Image BmpReader::ReadAll() const {
  Image image(width_, height_);
  for (int y = 0; y < height_; ++y) ReadRow(y, image.row(y));
  return image;
}

}  // namespace kvref::imaging
