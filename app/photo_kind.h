// The handheld shows JPEG photographs only, though the reference database
// copies any file it is given.
#ifndef KVREF_APP_PHOTO_KIND_H_
#define KVREF_APP_PHOTO_KIND_H_

#include <string>

namespace kvref {

// Warns, naming what the file is, when the photograph at `photoPath` is
// not a JPEG by its content. Says nothing when the file cannot be read:
// whatever reads it next reports that.
void WarnIfNotJpeg(const std::string& photoPath);

}  // namespace kvref

#endif  // KVREF_APP_PHOTO_KIND_H_
