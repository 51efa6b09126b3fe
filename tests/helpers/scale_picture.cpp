#include "tests/helpers/scale_picture.h"

#include <utility>
#include <vector>

#include "imaging/picture.h"

namespace kvref {

Image ScalePicture(const InputFile& file, int width, int height) {
  DecodedPicture decoded =
      DecodePicture(file, [&](const PictureInfo&) { return std::vector<Target>{WholeTo(width, height)}; });
  return std::move(decoded.results.at(0));
}

Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width, int height) {
  InputFile file(sourcePath, what);
  return ScalePicture(file, width, height);
}

}  // namespace kvref
