// A picture in memory: 8-bit red, green and blue per pixel, rows top-down.
#ifndef KVREF_IMAGING_IMAGE_IMAGE_H_
#define KVREF_IMAGING_IMAGE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvref::imaging {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
  uint8_t* row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
  const uint8_t* row(int y) const { return rgb.data() + static_cast<size_t>(y) * width * 3; }
};

// No picture of more pixels than this is decoded: 2^29, about 537
// megapixels, far beyond any camera, yet its rows still fit in memory.
constexpr uint64_t kMaxPicturePixels = 1ull << 29;

// The thumbnail's size in the database.
constexpr int kThumbWidth = 80;
constexpr int kThumbHeight = 60;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_IMAGE_IMAGE_H_
