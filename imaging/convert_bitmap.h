// Reads the 80 x 60 thumbnail bitmap into 16-bit top-down pixels.
#ifndef KVREF_IMAGING_CONVERT_BITMAP_H_
#define KVREF_IMAGING_CONVERT_BITMAP_H_

#include <string>
#include <vector>

#include <cstdint>

namespace kvref::imaging {

// The largest bitmap file read; an 80 x 60 bitmap of any form is far smaller.
constexpr uint64_t kMaxThumbnailBitmapBytes = 16ull << 20;

// The RGB565 pixels of the 80 x 60 bitmap held in `bytes`, top row first.
// Refuses a bitmap of any other size. `describe` names the file.
std::vector<uint16_t> ConvertBitmapBytes(const std::string& bytes, const std::string& describe);

// Reads the 80 x 60 bitmap file at `path` as ConvertBitmapBytes does.
std::vector<uint16_t> ReadThumbnailBitmap(const std::string& path);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_CONVERT_BITMAP_H_
