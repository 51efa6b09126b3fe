// Reads Windows bitmaps held in memory: info headers of 12, 40, 52, 56,
// 108 and 124 bytes; 1, 4 and 8 bits with a colour table, uncompressed or
// (4 and 8 bits, bottom-up) run-length compressed; 16 and 32 bits plain or
// with bit fields; 24 bits; bottom-up or top-down rows. Every size in the
// headers is checked against fixed limits before anything is allocated
// from it.
#ifndef KVREF_IMAGING_FORMATS_BMP_READER_H_
#define KVREF_IMAGING_FORMATS_BMP_READER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/formats/bmp_rle.h"
#include "imaging/image/image.h"

namespace kvref::imaging {

class BmpReader {
 public:
  // `bytes` must outlive the reader. `describe` names the file in messages
  // ("the bitmap 'x.bmp'"). Throws Error for anything it cannot read.
  BmpReader(const std::string& bytes, const std::string& describe);

  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel data ends before the last row does; missing bytes read as 0
  // (the first colour of the colour table, in bitmaps that have one).
  bool truncated() const { return truncated_; }
  // What the missing pixels of a truncated bitmap show as, for messages.
  const char* missingShowsAs() const {
    return bitCount_ <= 8 ? "the first colour of its colour table" : "black";
  }

  // Decodes row `y` (0 is the top of the picture) into width() * 3 bytes
  // of red, green, blue.
  void ReadRow(int y, uint8_t* rgb) const;

  // The whole picture.
  Image ReadAll() const;

 private:
  uint8_t ByteAt(uint64_t offset) const;

  const std::string& bytes_;
  std::string describe_;
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
  int bitCount_ = 0;
  uint64_t pixelOffset_ = 0;
  uint64_t rowStride_ = 0;
  bool truncated_ = false;
  uint32_t masks_[3] = {0, 0, 0};  // red, green, blue, for 16 and 32 bits
  uint8_t palette_[256][3] = {};   // red, green, blue
  int paletteSize_ = 0;
  std::optional<RleRows> rle_;  // run-length compressed pixels
};

// Limits on the pictures the reader accepts.
constexpr int kMaxBmpDimension = 1 << 16;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_BMP_READER_H_
