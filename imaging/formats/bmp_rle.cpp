#include "imaging/formats/bmp_rle.h"

#include <algorithm>
#include <cstring>

namespace kvref::imaging {

RleRows::RleRows(const uint8_t* data, size_t size, int width, int height, int bitsPerPixel)
    : data_(data), size_(size), width_(width), height_(height), rle4_(bitsPerPixel == 4) {
  entries_.assign(static_cast<size_t>(height_), Position{kNoEntry, 0, 0});
  // Rows are only ever entered going up, so each is entered at most once.
  Position pos{0, 0, 0};
  while (pos.row < height_) {
    entries_[static_cast<size_t>(pos.row)] = pos;
    const Stop stop = DecodeRow(&pos, nullptr);
    if (stop == Stop::kNextRow) continue;
    // Data that stops right after the last pixel of the top row has lost
    // nothing, though it lacks the end-of-bitmap escape.
    if (stop == Stop::kDataEnded) truncated_ = pos.row < height_ - 1 || pos.x < width_;
    break;
  }
}

void RleRows::ReadRow(int fileRow, uint8_t* indices) const {
  std::memset(indices, 0, static_cast<size_t>(width_));
  Position pos = entries_[static_cast<size_t>(fileRow)];
  if (pos.offset == kNoEntry) return;
  DecodeRow(&pos, indices);
}

RleRows::Stop RleRows::DecodeRow(Position* pos, uint8_t* indices) const {
  size_t at = pos->offset;
  int x = pos->x;
  auto stop = [&](Stop why) {
    pos->offset = at;
    pos->x = x;
    return why;
  };
  for (;;) {
    if (at >= size_ || size_ - at < 2) return stop(Stop::kDataEnded);
    const int count = data_[at];
    const uint8_t value = data_[at + 1];
    at += 2;

    if (count > 0) {  // `count` pixels of one index, or of two alternating
      const int n = std::min(count, width_ - x);
      if (indices) {
        if (rle4_) {
          const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 15)};
          for (int i = 0; i < n; ++i) indices[x + i] = pair[i & 1];
        } else {
          std::memset(indices + x, value, static_cast<size_t>(n));
        }
      }
      x += n;
      continue;
    }

    switch (value) {
      case 0:  // end of line
        pos->row += 1;
        x = 0;
        return stop(Stop::kNextRow);
      case 1:  // end of bitmap
        return stop(Stop::kEndOfBitmap);
      case 2: {  // delta: right and up by the next two bytes
        if (size_ - at < 2) {
          at = size_;
          return stop(Stop::kDataEnded);
        }
        const int dx = data_[at], dy = data_[at + 1];
        at += 2;
        x = std::min(x + dx, width_);
        if (dy > 0) {
          pos->row += dy;
          return stop(Stop::kNextRow);
        }
        continue;
      }
      default: {  // `value` literal indices, padded to a whole 16-bit word
        const int n = value;
        const size_t bytes = rle4_ ? (static_cast<size_t>(n) + 1) / 2 : static_cast<size_t>(n);
        const size_t have = std::min(bytes, size_ - at);
        const int available = static_cast<int>(rle4_ ? std::min<size_t>(n, 2 * have) : have);
        const int stored = std::min(available, width_ - x);
        if (indices) {
          for (int i = 0; i < stored; ++i)
            indices[x + i] = rle4_ ? (data_[at + i / 2] >> ((i & 1) ? 0 : 4)) & 15 : data_[at + i];
        }
        x += stored;
        if (have < bytes) {
          at = size_;
          return stop(Stop::kDataEnded);
        }
        // The pad byte may be missing at the very end of the data.
        at = std::min(size_, at + bytes + (bytes & 1));
        continue;
      }
    }
  }
}

}  // namespace kvref::imaging
