#include "imaging/formats/png_writer.h"

#include <png.h>

#include <cstring>

#include "common/error.h"

namespace kvref::imaging {

std::string EncodePngRgb8(const Image& image) {
  if (image.width <= 0 || image.height <= 0)
    throw Error("cannot write a PNG picture of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels");
  if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    throw Error("cannot write a PNG picture: its pixels do not fill " +
                std::to_string(image.width) + " x " + std::to_string(image.height));

  // libpng's simplified API keeps its error handling to itself: it reports
  // failure by its return value and a message, never by longjmp into us.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;

  // The first call only measures, the second writes into a buffer of that size.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr) ||
      size == 0) {
    const std::string why = png.message;
    png_image_free(&png);
    throw Error("cannot encode the PNG picture: " + why);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
    const std::string why = png.message;
    png_image_free(&png);
    throw Error("cannot encode the PNG picture: " + why);
  }
  png_image_free(&png);
  bytes.resize(size);
  return bytes;
}

}  // namespace kvref::imaging
