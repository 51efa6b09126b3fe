// The thumbnail: a photograph (or the default picture) scaled to the
// database's 80 x 60, kept in memory.
#ifndef KVREF_IMAGING_THUMBNAIL_H_
#define KVREF_IMAGING_THUMBNAIL_H_

#include <string>

#include "imaging/image.h"

// The picture used for source letter 'd', in the working folder.
extern const char kDefaultThumbnailName[];  // "DefaultTN.bmp"

// Reads the picture at `sourcePath` (JPEG, PNG or BMP, told by content) and
// scales it to exactly `width` x `height`, proportions not kept. `what`
// names its role in messages: "photograph" gives "the photograph 'x.jpg'".
Image MakeThumbnail(const std::string& sourcePath, const std::string& what, int width, int height);

// The 80 x 60 thumbnail for a source letter: 'd' the default picture at
// `defaultPath`; 'l' and 'r' the photograph scaled to 60 x 80 and turned a
// quarter left (anticlockwise) or right (clockwise); any other byte the
// photograph. `orientation` (an EXIF value, 1 to 8) says how the stored
// photograph must be moved to stand upright: the letter's result is made
// from the upright photograph (the default picture is taken as it is).
Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath = kDefaultThumbnailName,
                         int orientation = 1);

#endif  // KVREF_IMAGING_THUMBNAIL_H_
