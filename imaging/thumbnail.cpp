#include "imaging/thumbnail.h"

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/turn.h"

const char kDefaultThumbnailName[] = "DefaultTN.bmp";

Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width, int height) {
  InputFile file(sourcePath, what);
  return ScalePicture(file, width, height);
}

Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath) {
  switch (letter) {
    case 'd':
      return MakeThumbnail(defaultPath, "default thumbnail picture", kThumbWidth, kThumbHeight);
    case 'l':
      return TurnLeft(MakeThumbnail(photoPath, "photograph", kThumbHeight, kThumbWidth));
    case 'r':
      return TurnRight(MakeThumbnail(photoPath, "photograph", kThumbHeight, kThumbWidth));
    default:
      return MakeThumbnail(photoPath, "photograph", kThumbWidth, kThumbHeight);
  }
}
