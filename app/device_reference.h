// The reference for the handheld, when `make` is asked to re-encode it or
// keep it within a size, and the thumbnail made from the same decode.
#ifndef KVREF_APP_DEVICE_REFERENCE_H_
#define KVREF_APP_DEVICE_REFERENCE_H_

#include <optional>
#include <string>

#include "common/file_io.h"
#include "imaging/image/image.h"
#include "imaging/jpeg/encoder.h"
#include "imaging/resample/fit.h"

namespace kvref::app {

struct ReferenceOptions {
  bool reencode = false;  // always re-encode, at full size unless maxSize
  std::optional<imaging::Size> maxSize;
  int quality = jpeg::kDefaultJpegQuality;
  // A picture other than a JPEG (PNG, BMP, HEIF) is carried as it is,
  // rather than as a baseline JPEG the handheld can show.
  bool keepNonJpeg = false;

  // Whether the photograph must be decoded to decide about its reference.
  bool active() const { return reencode || maxSize.has_value(); }
};

// Parses "WxH" for --max-size, "stretch", "crop" or "pad" for --fit and a
// quality for --quality; throws UsageError for anything else.
imaging::Size ParseMaxSize(const std::string& value);
imaging::Fit ParseFit(const std::string& value);
int ParseQuality(const std::string& value);

// The size the reference picture gets: nullopt when a photograph of
// pictureW x pictureH (shown after `orientation`) is kept as it is, else
// its size in the stored picture's axes.
std::optional<imaging::Size> ReferenceSize(const ReferenceOptions& options, bool isJpeg,
                                  uint32_t pictureW, uint32_t pictureH, int orientation);

struct PhotoOutputs {
  std::optional<std::string> referenceJpeg;  // nullopt: copy the photograph
  std::optional<imaging::Image> thumbnail;            // 80 x 60, when a letter was given
};

// Decodes the open photograph `photo` once for both: the re-encoded
// reference `options` call for, and the thumbnail for `letter` (0 for none;
// not 'd') fitted by `fit`. Both are made upright by the EXIF
// `orientation` (1 to 8; 1 leaves them as stored), and the size limit
// applies to the upright picture. With `spareCore` the decoder may use a
// second thread (see imaging::Target).
PhotoOutputs MakePhotoOutputs(const InputFile& photo, const ReferenceOptions& options,
                              char letter, imaging::Fit fit, int orientation = 1,
                              bool spareCore = false);

// MakePhotoOutputs, with the reference's rows streamed into the encoder
// (where the orientation allows) or not: the two give the same bytes; the
// stream holds less.
PhotoOutputs MakePhotoOutputsAs(const InputFile& photo, const ReferenceOptions& options,
                                char letter, imaging::Fit fit, int orientation, bool stream,
                                bool spareCore = false);

}  // namespace kvref::app

#endif  // KVREF_APP_DEVICE_REFERENCE_H_
