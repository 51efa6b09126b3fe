#include "imaging/thumbnail.h"

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/bmp_writer.h"
#include "imaging/picture.h"
#include "imaging/turn.h"

const char kThumbnailBitmapName[] = "KVREF_TN.bmp";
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

namespace {

// Writing the bitmap replaces whatever has its name; refuse when that is
// the very picture the thumbnail comes from.
void CheckNotSource(const std::string& sourcePath, const std::string& what) {
  auto bitmap = IdentityOf(kThumbnailBitmapName);
  auto source = IdentityOf(sourcePath);
  if (bitmap && source && *bitmap == *source)
    throw Error(std::string("cannot write '") + kThumbnailBitmapName + "': it is the " + what +
                " " + Quote(sourcePath) + ", which writing it would destroy");
}

}  // namespace

void SaveThumbnailBitmap(RunFields& run, const Image& thumbnail) {
  const char letter = run.bitmapFilename.empty() ? 'c' : run.bitmapFilename[0];
  CheckNotSource(run.jpegFilename, "photograph");
  if (letter == 'd') CheckNotSource(kDefaultThumbnailName, "default thumbnail picture");
  WriteFileAtomically(kThumbnailBitmapName, EncodeBmp32(thumbnail));
  run.bitmapFilename = kThumbnailBitmapName;
  run.bitmapMadeByRun = true;
}

void PrepareThumbnailBitmap(RunFields& run) {
  const char letter = run.bitmapFilename.empty() ? 'c' : run.bitmapFilename[0];
  SaveThumbnailBitmap(run, ThumbnailForLetter(run.jpegFilename, letter));
}
