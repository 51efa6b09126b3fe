// The pixels of a run-length compressed bitmap (RLE8 or RLE4): palette
// indices in pairs of a count and a value, with escapes for end of line,
// end of bitmap, a jump (delta) and runs of literal indices. Rows come
// bottom-up, as the format requires.
//
// A first walk over the data notes where each row begins, so that any row
// can then be decoded on its own and the picture is never held whole: a
// file of a few bytes may claim a very large picture. Pixels the data does
// not set (skipped by a jump, after the end of bitmap or after the data
// ends) are index 0, as they would be in an uncompressed bitmap whose
// bytes are zero. Runs that reach past the row's end are cut there.
#ifndef KVREF_IMAGING_FORMATS_BMP_RLE_H_
#define KVREF_IMAGING_FORMATS_BMP_RLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvref::imaging {

class RleRows {
 public:
  // `data` (the bytes from the pixel offset to the end of the file) must
  // outlive this. `bitsPerPixel` is 8 (RLE8) or 4 (RLE4).
  RleRows(const uint8_t* data, size_t size, int width, int height, int bitsPerPixel);

  // The data ended before the end-of-bitmap escape with pixels still unset.
  bool truncated() const { return truncated_; }

  // Writes the width palette indices of row `fileRow` (0 is the bottom row,
  // the first in the data) to `indices`.
  void ReadRow(int fileRow, uint8_t* indices) const;

 private:
  struct Position {
    size_t offset;  // of the next pair in the data
    int row;        // file row, counted from the bottom
    int x;          // never more than the width
  };
  enum class Stop { kNextRow, kEndOfBitmap, kDataEnded };

  // Decodes the pairs of row `pos->row` from `pos` until the row is left,
  // storing indices in `indices` unless it is null.
  Stop DecodeRow(Position* pos, uint8_t* indices) const;

  static constexpr size_t kNoEntry = SIZE_MAX;
  const uint8_t* data_;
  size_t size_;
  int width_;
  int height_;
  bool rle4_;
  bool truncated_ = false;
  // Where the data enters each row (offset kNoEntry: it never does).
  std::vector<Position> entries_;
};

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_BMP_RLE_H_
