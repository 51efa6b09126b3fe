// Whole pictures scaled to a size, proportions not kept: what many tests
// compare against, through the same decoders the program uses.
#ifndef KVREF_TESTS_HELPERS_SCALE_PICTURE_H_
#define KVREF_TESTS_HELPERS_SCALE_PICTURE_H_

#include <string>

#include "common/file_io.h"
#include "imaging/image/image.h"

namespace kvref {

// Reads the picture in `file`, whatever its kind, and scales it to exactly
// `width` x `height` pixels without keeping its proportions, its colours
// converted to sRGB when it carries a profile (imaging/colour/colour.h). Throws Error
// naming the file (file.Describe()) when it cannot.
imaging::Image ScalePicture(const InputFile& file, int width, int height);

// The same for the picture at `sourcePath`, opened as `what`.
imaging::Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width,
                             int height);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_SCALE_PICTURE_H_
