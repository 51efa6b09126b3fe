#include "imaging/own_caption.h"

#include <errno.h>

#include <algorithm>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/formats/heif_loader.h"
#include "imaging/formats/png_metadata.h"
#include "imaging/jpeg/metadata_segments.h"
#include "imaging/picture.h"

namespace kvref::imaging {

namespace {

// The first `n` bytes of `file` (fewer when it is shorter).
std::string HeadOf(const InputFile& file, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, file.size()));
  std::string head(n, '\0');
  const long got = n ? platform::ReadAt(file.fd(), 0, &head[0], n) : 0;
  if (got < 0)
    throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno ? errno : EIO));
  head.resize(static_cast<size_t>(got));
  return head;
}

CaptionFields JpegCaptionFields(const InputFile& file) {
  // Most heads end within the first few kilobytes; one that runs on (a
  // large embedded preview, say) is read again at twice the length.
  size_t want = 64 * 1024;
  for (;;) {
    const std::string head = HeadOf(file, want);
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    if (head.size() < want || want >= kMaxJpegHeadBytes ||
        !jpeg::JpegHeadCutShort(bytes, head.size()))
      return jpeg::ReadJpegCaptionFields(bytes, head.size());
    want *= 2;
  }
}

}  // namespace

CaptionFields PictureCaptionFields(const InputFile& file) {
  const std::string head = HeadOf(file, kPictureHeadBytes);
  switch (PictureKindOf(reinterpret_cast<const uint8_t*>(head.data()), head.size())) {
    case PictureKind::kJpeg:
      return JpegCaptionFields(file);
    case PictureKind::kPng:
      return ReadPngCaptionFields(file);
    case PictureKind::kHeif:
      return ReadHeifCaptionFields(file);
    default:
      return {};
  }
}

std::string PhotoOwnCaption(const InputFile& photo) {
  return ChooseOwnCaption(PictureCaptionFields(photo));
}

}  // namespace kvref::imaging
