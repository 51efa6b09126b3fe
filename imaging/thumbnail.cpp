#include "imaging/thumbnail.h"

#include <utility>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/turn.h"

const char kDefaultThumbnailName[] = "DefaultTN.bmp";

Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width, int height) {
  InputFile file(sourcePath, what);
  return ScalePicture(file, width, height);
}

namespace {

// The photograph made upright and scaled to width x height: it is scaled
// first, to the size that the orientation then turns into width x height,
// as moving the small picture costs nothing.
Image UprightThumbnail(const std::string& photoPath, int orientation, int width, int height) {
  if (orientation < 2 || orientation > 8) return MakeThumbnail(photoPath, "photograph", width, height);
  if (SwapsAxes(orientation)) std::swap(width, height);
  return Orient(MakeThumbnail(photoPath, "photograph", width, height), orientation);
}

}  // namespace

Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath, int orientation) {
  switch (letter) {
    case 'd':
      return MakeThumbnail(defaultPath, "default thumbnail picture", kThumbWidth, kThumbHeight);
    case 'l':
      return TurnLeft(UprightThumbnail(photoPath, orientation, kThumbHeight, kThumbWidth));
    case 'r':
      return TurnRight(UprightThumbnail(photoPath, orientation, kThumbHeight, kThumbWidth));
    default:
      return UprightThumbnail(photoPath, orientation, kThumbWidth, kThumbHeight);
  }
}
