// Test PNG files written with libpng, in every colour type and bit depth.
#ifndef KVREF_TESTS_HELPERS_PNG_MAKER_H_
#define KVREF_TESTS_HELPERS_PNG_MAKER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvref {

struct PngLayout {
  int width = 0;
  int height = 0;
  int colourType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint32_t> palette;     // 0xRRGGBB, for palette pictures
  std::vector<uint8_t> paletteAlpha; // tRNS for palette pictures
  bool transparentValue = false;     // tRNS for grey or RGB pictures
  uint16_t transparent[3] = {0, 0, 0};  // grey in [0], or r, g, b
};

// A PNG file; `sample(x, y, c)` is channel c of pixel (x, y) as stored
// (palette index, grey, r, g, b, alpha), within the bit depth.
std::string EncodePng(const PngLayout& layout,
                      const std::function<unsigned(int x, int y, int c)>& sample);

// `png` with chunks of the given types and data inserted just after IHDR,
// each with its CRC.
std::string InsertPngChunks(const std::string& png,
                            const std::vector<std::pair<std::string, std::string>>& chunks);

// A PNG file whose IHDR claims `width` x `height` (8-bit RGB), with a
// correct CRC, followed by a tiny IDAT and IEND.
std::string PngClaimingSize(uint32_t width, uint32_t height);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_PNG_MAKER_H_
