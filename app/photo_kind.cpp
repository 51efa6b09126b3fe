#include "app/photo_kind.h"

#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/picture.h"
#include "imaging/picture_format.h"

namespace kvref {

void WarnIfNotJpeg(const std::string& photoPath) {
  try {
    InputFile file(photoPath, "photograph");
    uint8_t head[kPictureHeadBytes];
    const long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
    if (got < 0) return;
    const PictureKind kind = PictureKindOf(head, static_cast<size_t>(got));
    if (kind == PictureKind::kJpeg) return;
    std::string what;
    if (const PictureFormat* format = FormatOf(kind))
      what = std::string("is ") + format->picture + ", not a JPEG";
    else
      what = got == 0 ? "is empty, not a JPEG" : "is not a JPEG, nor any other picture kvref knows";
    Warn(file.Describe() + " " + what +
         ": its reference database holds it unchanged, but the handheld shows JPEG photographs only");
  } catch (const Error&) {
  }
}

}  // namespace kvref
