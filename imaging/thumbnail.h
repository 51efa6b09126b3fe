// The thumbnail: a photograph (or the default picture) scaled to the
// database's 80 x 60, kept in memory, and the temporary bitmap that carries
// it to the database writer.
#ifndef KVREF_IMAGING_THUMBNAIL_H_
#define KVREF_IMAGING_THUMBNAIL_H_

#include <string>

#include "app/run_fields.h"
#include "imaging/image.h"

// The temporary bitmap, in the working folder.
extern const char kThumbnailBitmapName[];  // "KVREF_TN.bmp"
// The picture used for source letter 'd', in the working folder.
extern const char kDefaultThumbnailName[];  // "DefaultTN.bmp"

// Reads the picture at `sourcePath` (JPEG, PNG or BMP, told by content) and
// scales it to exactly `width` x `height`, proportions not kept. `what`
// names its role in messages: "photograph" gives "the photograph 'x.jpg'".
Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width, int height);

// The 80 x 60 thumbnail for a source letter: 'd' the default picture at
// `defaultPath`; 'l' and 'r' the photograph scaled to 60 x 80 and turned a
// quarter left (anticlockwise) or right (clockwise); any other byte the
// photograph.
Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath = kDefaultThumbnailName);

// Writes `thumbnail`, made for the letter in run.bitmapFilename[0], as the
// temporary bitmap and records that in `run`. Refuses when the temporary
// bitmap's name leads to the picture the thumbnail was made from.
void SaveThumbnailBitmap(RunFields& run, const Image& thumbnail);

// Makes the thumbnail for the letter in run.bitmapFilename[0], writes it
// as the temporary bitmap, and records that in `run`.
void PrepareThumbnailBitmap(RunFields& run);

#endif  // KVREF_IMAGING_THUMBNAIL_H_
