#include "app/photo_kind.h"

#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/picture.h"

namespace kvref {

void WarnIfNotJpeg(const std::string& photoPath) {
  try {
    InputFile file(photoPath, "photograph");
    uint8_t head[kPictureHeadBytes];
    const long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
    if (got < 0) return;
    std::string what;
    switch (PictureKindOf(head, static_cast<size_t>(got))) {
      case PictureKind::kJpeg: return;
      case PictureKind::kPng: what = "is a PNG picture, not a JPEG"; break;
      case PictureKind::kBmp: what = "is a BMP picture, not a JPEG"; break;
      case PictureKind::kHeif: what = "is a HEIF picture, not a JPEG"; break;
      case PictureKind::kUnknown:
        what = got == 0 ? "is empty, not a JPEG" : "is not a JPEG, nor any other picture kvref knows";
        break;
    }
    Warn(file.Describe() + " " + what +
         ": its reference database holds it unchanged, but the handheld shows JPEG photographs only");
  } catch (const Error&) {
  }
}

}  // namespace kvref
