/*
 * Finds a picture's kind from its first bytes, hands the file to that format's decoder and
 * converts the results' colours. The table in picture_format.h drives both the recognition and the
 * choice of decoder, so a new format needs no change here. Colour comes last, on the shrunken
 * images.
 */
#include "imaging/picture.h"

#include <errno.h>

#include <string>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/colour.h"
#include "imaging/picture_format.h"

namespace kvref::imaging {

PictureKind PictureKindOf(const uint8_t* head, size_t n) {
  for (const PictureFormat& format : PictureFormats())
    if (format.sniff(head, n)) return format.kind;
  return PictureKind::kUnknown;
}

DecodedPicture DecodePicture(const InputFile& file, const TargetPlanner& plan) {
  uint8_t head[kPictureHeadBytes] = {};
  long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
  if (got < 0) throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno));
  // Only the bytes really read are passed on, so a short file is not judged by the zeros behind
  // it.
  const PictureFormat* format = FormatOf(PictureKindOf(head, static_cast<size_t>(got)));
  if (!format)
    throw Error(file.Describe() + " is not a picture this program can read (" +
                PictureFormatNames() + ")");
  DecodedPicture decoded = format->decode(file, plan);
  // Colour after the shrink: one transform, applied to each small result.
  if (!decoded.results.empty()) {
    const ColourTransform transform(decoded.colour, file.Describe());
    for (Image& result : decoded.results) transform.Apply(result);
    // Clearing the tag keeps a caller from converting the colours twice.
    decoded.colour = ColourTag();
  }
  return decoded;
}

}  // namespace kvref::imaging
