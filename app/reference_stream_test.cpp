// A re-encoded reference whose rows stream into the encoder is the same
// JPEG, byte for byte, as one encoded from the whole picture.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/device_reference.h"
#include "common/file_io.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/profile_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

// The image holds three bytes a pixel, so channel 2 of pixel 4 is byte 14 of its row.
std::string Png(const imaging::Image& image, bool interlaced) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.interlaced = interlaced;
  return EncodePng(
      layout, [&](int x, int y, int c) { return static_cast<unsigned>(image.row(y)[3 * x + c]); });
}

// Runs each format at three sizes, two orientations, and with and without a thumbnail: twelve
// pairs of calls that differ only in the last argument, which selects streaming.
TEST(ReferenceStream, SameBytesAsTheWholePicture) {
  // Neither 67 nor 45 is a multiple of 8, so the JPEG blocks at the right and bottom edges are
  // only partly filled.
  const imaging::Image photo = MakePhotoLike(67, 45, 5);
  JpegOptions progressive;
  progressive.progressive = true;
  JpegOptions tagged;
  tagged.iccProfile = RgbProfile(kAdobeLike);
  JpegOptions cmyk;
  cmyk.colour = JpegColour::kCmyk;
  cmyk.iccProfile = CmykProfile(false);
  // The functions refer to `photo` and the option objects above, which must therefore outlive this
  // table.
  const struct {
    const char* name;
    std::function<std::string()> file;
  } formats[] = {
      {"baseline JPEG", [&] { return EncodeJpeg(photo); }},
      {"progressive JPEG", [&] { return EncodeJpeg(photo, progressive); }},
      // Rows are converted to sRGB on their way to the encoder.
      {"JPEG with a profile", [&] { return EncodeJpeg(photo, tagged); }},
      // Final only once all four inks are in: held, then handed on.
      {"CMYK JPEG with a profile", [&] { return EncodeJpeg(photo, cmyk); }},
      {"PNG", [&] { return Png(photo, false); }},
      // Rows come in parts, pass by pass.
      {"interlaced PNG", [&] { return Png(photo, true); }},
      {"BMP", [&] {
         return MakeBmp32(photo.width, photo.height, [&](int x, int y) {
           const uint8_t* p = photo.row(y) + 3 * x;
           return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
         });
       }},
  };
  const struct {
    const char* name;
    std::optional<imaging::Size> maxSize;  // none: full size, rows copied
  } sizes[] = {{"full size", std::nullopt}, {"scaled down", imaging::Size{40, 30}},
               {"to a few pixels", imaging::Size{7, 3}}};

  TempDir dir;
  for (const auto& format : formats) {
    WriteFileBytes(dir / "photo", format.file());
    // Closed at the end of each pass, before the next format is written to the same path. The one
    // open file serves both ways of encoding in all twelve combinations, so no call may count on
    // where the last one stopped reading.
    const InputFile file(dir / "photo", "photograph");
    for (const auto& size : sizes) {
      // In EXIF terms 1 is upright and 2 is mirrored left to right, which keeps the order of the
      // rows and the picture's width and height.
      for (int orientation : {1, 2}) {
        // The zero letter asks for the reference alone; 'c' asks for a thumbnail too, whose pixels
        // must not depend on streaming either.
        for (char letter : {'\0', 'c'}) {
          SCOPED_TRACE(std::string(format.name) + ", " + size.name + ", orientation " +
                       std::to_string(orientation) + (letter ? ", with a thumbnail" : ""));
          ReferenceOptions options;
          options.reencode = true;
          options.maxSize = size.maxSize;
          const PhotoOutputs whole =
              MakePhotoOutputsAs(file, options, letter, imaging::Fit::kStretch, orientation, false);
          const PhotoOutputs streamed =
              MakePhotoOutputsAs(file, options, letter, imaging::Fit::kStretch, orientation, true);
          // An assertion that stops the test, since the next line dereferences both.
          ASSERT_TRUE(whole.referenceJpeg && streamed.referenceJpeg);
          EXPECT_EQ(*streamed.referenceJpeg, *whole.referenceJpeg);
          ASSERT_EQ(streamed.thumbnail.has_value(), letter != 0);
          if (letter) {
            EXPECT_EQ(streamed.thumbnail->rgb, whole.thumbnail->rgb);
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace kvref::app
