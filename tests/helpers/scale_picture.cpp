/*
 * Decodes a picture with a single target, the whole picture at the requested size, and returns
 * that one result; the path version merely opens the file first.
 */
#include "tests/helpers/scale_picture.h"

#include <utility>
#include <vector>

#include "imaging/picture.h"

namespace kvref {

imaging::Image ScalePicture(const InputFile& file, int width, int height) {
  imaging::DecodedPicture decoded = imaging::DecodePicture(file, [&](const imaging::PictureInfo&) {
    return std::vector<imaging::Target>{imaging::WholeTo(width, height)};
  });
  // at() throws if no result came back.
  return std::move(decoded.results.at(0));
}

imaging::Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width,
                             int height) {
  InputFile file(sourcePath, what);
  return ScalePicture(file, width, height);
}

}  // namespace kvref
