// Ready-made thumbnail bitmaps from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "imaging/convert_bitmap.h"
#include "imaging/formats/bmp_reader.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto pixels = imaging::ConvertBitmapBytes(bytes, "the bitmap");
    if (pixels.size() != 4800) __builtin_trap();
  } catch (const Error&) {
  }
  // The general reader too, as used for pictures of any size.
  try {
    imaging::BmpReader reader(bytes, "the picture");
    std::string row(static_cast<size_t>(reader.width()) * 3, '\0');
    for (int y = 0; y < reader.height() && y < 64; ++y)
      reader.ReadRow(y, reinterpret_cast<uint8_t*>(&row[0]));
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
