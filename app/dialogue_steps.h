// The dialogue's steps: each reads and writes the run's fields and does
// its work through the plain functions of the lower layers.
#ifndef KVREF_APP_DIALOGUE_STEPS_H_
#define KVREF_APP_DIALOGUE_STEPS_H_

#include "app/run_fields.h"
#include "imaging/image/image.h"

namespace kvref::app {

// The temporary bitmap, in the working folder.
extern const char kThumbnailBitmapName[];  // "KVREF_TN.bmp"

// Writes `<fileTitle>.pdb` from the photograph (`photo`, opened from
// `jpegFilename` when not yet open), named `deviceTitle` inside, and leaves
// its name in `outputFilename`.
void GenReferenceFile(RunFields& run);

// Converts the bitmap named by `bitmapFilename` into `bitmapDone` and
// `bitmapSize`.
void ConvertBitmap(RunFields& run);

// Writes `thumbnail`, made for the letter in bitmapFilename[0], as the
// temporary bitmap and records that in `run`. Refuses when the temporary
// bitmap's name leads to the picture the thumbnail was made from.
void SaveThumbnailBitmap(RunFields& run, const imaging::Image& thumbnail);

// Makes the thumbnail for the letter in bitmapFilename[0], writes it as the
// temporary bitmap, and records that in `run`.
void PrepareThumbnailBitmap(RunFields& run);

// Converts the bitmap named by `bitmapFilename` unless `bitmapDone` holds
// it already, then writes
// `<fileTitle>_TN.pdb` with `deviceTitle` and `deviceCaption` inside, and
// leaves its name in `outputFilename`.
void GenThumbnailFile(RunFields& run);

}  // namespace kvref::app

#endif  // KVREF_APP_DIALOGUE_STEPS_H_
