// The handheld shows JPEG photographs only, though the reference database
// copies any file it is given.
#ifndef KVREF_APP_PHOTO_KIND_H_
#define KVREF_APP_PHOTO_KIND_H_

#include <string>

#include "common/file_io.h"

namespace kvref::app {

// Warns, naming what the file is, when the open photograph `photo` is not
// a JPEG by its content; for a picture kvref reads, the warning ends with
// `remedy`, which says how to make its reference a JPEG. Says nothing when
// the file cannot be read: whatever reads it next reports that.
void WarnIfNotJpeg(const InputFile& photo, const std::string& remedy);

// Whether the open photograph `photo` is, by its content, a picture kvref
// reads (PNG, BMP, HEIF) other than a JPEG: one its reference can carry as
// a JPEG. False when it cannot be read.
bool IsPictureButNoJpeg(const InputFile& photo);

}  // namespace kvref::app

#endif  // KVREF_APP_PHOTO_KIND_H_
