/*
 * Makes the 80 x 60 thumbnail in two halves around one decode: ThumbnailTarget says how the
 * picture is to be scaled, and FinishThumbnail turns, cuts or pads what came back. Both must be
 * given the same letter, fit and orientation. The entry points differ in where the picture comes
 * from, a path, an open file or the default picture, and ReadyMadeThumbnail goes on to RGB565
 * pixels.
 */
#include "imaging/thumbnail.h"

#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/convert_bitmap.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/picture.h"
#include "imaging/resample/dither.h"
#include "imaging/resample/rgb565.h"
#include "imaging/resample/turn.h"

namespace kvref::imaging {

const char kDefaultThumbnailName[] = "DefaultTN.bmp";

namespace {

bool Turned(char letter) { return letter == 'l' || letter == 'r'; }

Image FittedThumbnail(const InputFile& file, char letter, Fit fit, int orientation,
                      const std::atomic<bool>* cancel, bool spareCore) {
  // The target depends on the picture's size, so it is worked out in the callback, once that size
  // is known; it asks for one target, hence the single result taken below.
  DecodedPicture decoded = DecodePicture(file, [&](const PictureInfo& info) {
    Target target = ThumbnailTarget(letter, fit, info.width, info.height, orientation);
    target.cancel = cancel;
    target.spareCore = spareCore;
    return std::vector<Target>{target};
  });
  return FinishThumbnail(std::move(decoded.results.at(0)), letter, fit, orientation);
}

}  // namespace

Target ThumbnailTarget(char letter, Fit fit, uint32_t pictureW, uint32_t pictureH,
                       int orientation) {
  const bool turned = Turned(letter);
  return FitTarget(fit, pictureW, pictureH, orientation, turned ? kThumbHeight : kThumbWidth,
                   turned ? kThumbWidth : kThumbHeight);
}

Image FinishThumbnail(Image scaled, char letter, Fit fit, int orientation) {
  // Moving the small picture costs nothing; upright ones are not copied.
  if (orientation >= 2 && orientation <= 8) scaled = Orient(scaled, orientation);
  // The window is placed on the upright picture, before any turn.
  if (fit == Fit::kSmart)
    scaled = Turned(letter) ? SmartCut(scaled, kThumbHeight, kThumbWidth)
                            : SmartCut(scaled, kThumbWidth, kThumbHeight);
  if (letter == 'l') scaled = TurnLeft(scaled);
  if (letter == 'r') scaled = TurnRight(scaled);
  // Padding comes last: the turn for 'l' and 'r' has by then laid the picture on its side, to
  // match the 80 x 60 ground.
  if (fit == Fit::kPad) return PadTo(scaled, kThumbWidth, kThumbHeight);
  return scaled;
}

namespace {

Image DefaultThumbnail(const std::string& defaultPath, Fit fit, const std::atomic<bool>* cancel,
                       bool spareCore) {
  const InputFile picture(defaultPath, "default thumbnail picture");
  // 'c' is neither 'l' nor 'r' and 1 means upright, so the default picture is neither turned nor
  // reoriented.
  return FittedThumbnail(picture, 'c', fit, 1, cancel, spareCore);
}

}  // namespace

Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath, int orientation, Fit fit,
                         const std::atomic<bool>* cancel, bool spareCore) {
  // Tested before the photograph is opened, so for 'd' the photograph's path is never touched.
  if (letter == 'd') return DefaultThumbnail(defaultPath, fit, cancel, spareCore);
  const InputFile photo(photoPath, "photograph");
  return FittedThumbnail(photo, letter, fit, orientation, cancel, spareCore);
}

Image ThumbnailForLetterOf(const InputFile& photo, char letter, const std::string& defaultPath,
                           int orientation, Fit fit, const std::atomic<bool>* cancel,
                           bool spareCore) {
  if (letter == 'd') return DefaultThumbnail(defaultPath, fit, cancel, spareCore);
  return FittedThumbnail(photo, letter, fit, orientation, cancel, spareCore);
}

std::vector<uint16_t> ReadyMadeThumbnail(const std::string& path, Fit fit, bool dither) {
  InputFile file(path, "thumbnail picture");
  uint8_t head[kPictureHeadBytes];
  const long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
  // A failed or empty read skips this branch, and the size is checked before the whole file is
  // read into memory. A BMP of another size, say 60 x 80, falls through to the general path below.
  if (got > 0 && PictureKindOf(head, static_cast<size_t>(got)) == PictureKind::kBmp &&
      file.size() <= kMaxThumbnailBitmapBytes) {
    const std::string bytes = file.ReadAll(kMaxThumbnailBitmapBytes);
    const BmpReader reader(bytes, file.Describe());
    if (reader.width() == kThumbWidth && reader.height() == kThumbHeight)
      return ConvertBitmapBytes(bytes, file.Describe());
  }
  const Image fitted = FittedThumbnail(file, 'c', fit, 1, nullptr, false);
  return dither ? DitherToRgb565(fitted) : ToRgb565(fitted);
}

}  // namespace kvref::imaging
