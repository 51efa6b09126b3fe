// Builds bitmaps of the ordinary BMP forms for tests.
#ifndef KVREF_TESTS_HELPERS_BMP_MAKER_H_
#define KVREF_TESTS_HELPERS_BMP_MAKER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvref {

struct BmpForm {
  const char* label;
  int bitCount;       // 1, 4, 8, 16, 24, 32
  int infoSize;       // 12, 40, 108, 124
  bool topDown;
  bool bitfields;     // BI_BITFIELDS with masks
  uint32_t masks[3];  // red, green, blue, when bitfields or 16-bit
  bool lossy;         // keeps fewer bits than RGB565 (5-5-5)
};

// Every form the program reads, each able to hold 8 colours but 1-bit.
std::vector<BmpForm> AllBmpForms();

using ColourFn = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB, y = 0 at top

// A bitmap of `form`. Palette forms build their colour table from the
// colours used, in the order first met; they must fit.
std::string MakeBmp(const BmpForm& form, int width, int height, const ColourFn& colour);

// An 80 x 60 32-bit bitmap whose width and height fields are replaced.
std::string PatchedHeader(int32_t width, int32_t height);
// An 80 x 60 32-bit bitmap with another compression value.
std::string WithCompression(uint32_t compression);
// An 80 x 60 32-bit bitmap whose info header size field says `size`.
std::string WithInfoSize(uint32_t size);

// A bottom-up run-length compressed bitmap (RLE8 when `bitCount` is 8,
// RLE4 when 4) with a 40-byte info header, the colour table `palette`
// (0xRRGGBB) and `data` as its compressed pixels.
std::string MakeRleBmp(int bitCount, int width, int height, const std::vector<uint32_t>& palette,
                       const std::string& data);

// Pieces of run-length data.
namespace rle {
std::string Run(int count, uint8_t value);  // RLE4: the value's two nibbles alternate
std::string Literal(int bitCount, const std::vector<uint8_t>& indices);  // padded to 16 bits
std::string EndOfLine();
std::string EndOfBitmap();
std::string Delta(int dx, int dy);
}  // namespace rle

// Palette indices (`width` * `height`, rows top-down) as run-length data:
// repeats as runs, the rest as literal runs, each row but the top one
// ending with an end of line, the whole with an end of bitmap.
std::string EncodeRle(int bitCount, int width, int height, const std::vector<uint8_t>& indices);

// The RGB565 value of 0xRRGGBB.
uint16_t Rgb565Of(uint32_t rgb);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_BMP_MAKER_H_
