/*
 * Judges an open photograph by its first bytes, not its name, and either warns that it is no JPEG
 * or answers whether it is another picture kvref knows. Both functions share one reader and treat
 * a failed read as nothing to report.
 */
#include "app/photo_kind.h"

#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/picture.h"
#include "imaging/picture_format.h"

namespace kvref::app {

namespace {

// The kind of the picture in the file, kUnknown for an empty one; false
// when it cannot be read.
bool KindOfFile(const InputFile& file, imaging::PictureKind* kind, bool* empty,
                std::string* described) {
  uint8_t head[imaging::kPictureHeadBytes];
  const long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
  // The outputs stay untouched here, so callers test the result before they look at the kind.
  if (got < 0) return false;
  *kind = imaging::PictureKindOf(head, static_cast<size_t>(got));
  *empty = got == 0;
  *described = file.Describe();
  return true;
}

}  // namespace

void WarnIfNotJpeg(const InputFile& photo, const std::string& remedy) {
  imaging::PictureKind kind;
  bool empty = false;
  std::string described;
  if (!KindOfFile(photo, &kind, &empty, &described)) return;
  if (kind == imaging::PictureKind::kJpeg) return;
  std::string what;
  if (const imaging::PictureFormat* format = imaging::FormatOf(kind))
    what = std::string("is ") + format->picture + ", not a JPEG";
  else
    what = empty ? "is empty, not a JPEG" : "is not a JPEG, nor any other picture kvref knows";
  // The remedy is added only for a recognised picture; an empty or unknown file gets the warning
  // without it.
  Warn(described + " " + what +
       ": its reference database holds it unchanged, but the handheld shows JPEG photographs only" +
       (kind != imaging::PictureKind::kUnknown && !remedy.empty() ? "; " + remedy : std::string()));
}

bool IsPictureButNoJpeg(const InputFile& photo) {
  imaging::PictureKind kind;
  bool empty = false;
  std::string described;
  // The order matters: kind holds no value until KindOfFile has returned true.
  return KindOfFile(photo, &kind, &empty, &described) && kind != imaging::PictureKind::kJpeg &&
         kind != imaging::PictureKind::kUnknown;
}

}  // namespace kvref::app
