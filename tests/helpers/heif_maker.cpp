#include "tests/helpers/heif_maker.h"

#include <cstdlib>
#include <cstring>

#include <libheif/heif.h>

#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

bool HeifEncoderAvailable() {
  return std::system("command -v heif-enc >/dev/null 2>&1") == 0;
}

std::string EncodeHeifWithTool(const Image& image, bool lossless, int quality) {
  TempDir dir;
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  WriteFileBytes(dir / "in.png", EncodePng(layout, [&](int x, int y, int c) {
                   return static_cast<unsigned>(image.row(y)[3 * x + c]);
                 }));
  const std::string options = lossless ? "-L -p chroma=444 --matrix_coefficients=0"
                                       : "-q " + std::to_string(quality);
  const std::string command = "heif-enc " + options + " '" + (dir / "in.png") + "' -o '" +
                              (dir / "out.heic") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !PathExists(dir / "out.heic")) return "";
  return ReadFileBytes(dir / "out.heic");
}

namespace {

heif_error Append(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

std::string EncodeInThisProcess(const Image& image, int orientation, const std::string& icc) {
  std::string out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* picture = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
      heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        &picture).code == heif_error_Ok &&
      heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8).code ==
          heif_error_Ok) {
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height; ++y)
      std::memcpy(plane + static_cast<size_t>(y) * stride, image.row(y), static_cast<size_t>(image.width) * 3);
    if (!icc.empty()) heif_image_set_raw_color_profile(picture, "prof", icc.data(), icc.size());
    heif_encoder_set_lossy_quality(encoder, 95);
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_writer writer{1, Append};
    if (heif_context_encode_image(ctx, picture, encoder, options, nullptr).code != heif_error_Ok ||
        heif_context_write(ctx, &writer, &out).code != heif_error_Ok)
      out.clear();
  }
  heif_encoding_options_free(options);
  if (picture) heif_image_release(picture);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

}  // namespace

// The encoder (x265) keeps memory it never frees, which the leak checker
// would blame on the test: it runs in a child process that hands back the
// file through a pipe and ends without the checker (where there is fork).
std::string EncodeHeifOriented(const Image& image, int orientation, const std::string& icc) {
  return InChildProcess([&] { return EncodeInThisProcess(image, orientation, icc); });
}

}  // namespace kvref
