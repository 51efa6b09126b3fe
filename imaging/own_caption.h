// The caption a photograph already carries: what people wrote into its
// metadata (XMP, IPTC, EXIF), in JPEG, PNG and HEIF pictures alike.
#ifndef KVREF_IMAGING_OWN_CAPTION_H_
#define KVREF_IMAGING_OWN_CAPTION_H_

#include <string>

#include "common/file_io.h"
#include "imaging/metadata/caption_fields.h"

namespace kvref::imaging {

// The most of a JPEG's head read for its metadata segments, which all come
// before the first scan.
constexpr size_t kMaxJpegHeadBytes = 16 * 1024 * 1024;

// The caption fields of the picture in `file`; none for a format that
// carries no metadata. Throws Error when the file cannot be read.
CaptionFields PictureCaptionFields(const InputFile& file);

// The own caption of the photograph open as `photo`, chosen as
// ChooseOwnCaption does (UTF-8, one trimmed line, camera boilerplate passed
// over); "" when it has none. Throws Error when it cannot be read.
std::string PhotoOwnCaption(const InputFile& photo);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_OWN_CAPTION_H_
