// The thumbnail: a photograph (or the default picture) scaled to the
// database's 80 x 60, kept in memory.
#ifndef KVREF_IMAGING_THUMBNAIL_H_
#define KVREF_IMAGING_THUMBNAIL_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "imaging/image/image.h"
#include "imaging/resample/fit.h"
#include "imaging/resample/target.h"

namespace kvref::imaging {

// The picture used for source letter 'd', in the working folder.
extern const char kDefaultThumbnailName[];  // "DefaultTN.bmp"

// What the thumbnail for a source letter takes from a picture of
// pictureW x pictureH that is shown after `orientation` (EXIF, 1 to 8):
// 'l' and 'r' are made 60 x 80 and turned afterwards, so a crop keeps 3:4
// of the upright picture for them. Not for 'd', whose picture is another.
Target ThumbnailTarget(char letter, Fit fit, uint32_t pictureW, uint32_t pictureH,
                       int orientation = 1);

// The 80 x 60 thumbnail from what ThumbnailTarget's target gave: made
// upright by `orientation`, cut where the eye goes for kSmart, turned for
// 'l' and 'r', laid on the ground for kPad.
Image FinishThumbnail(Image scaled, char letter, Fit fit, int orientation = 1);

// The 80 x 60 thumbnail for a source letter: 'd' the default picture at
// `defaultPath`; 'l' and 'r' the photograph scaled to 60 x 80 and turned a
// quarter left (anticlockwise) or right (clockwise); any other byte the
// photograph. `orientation` (an EXIF value, 1 to 8) says how the stored
// photograph must be moved to stand upright: the letter's result is made
// from the upright photograph (the default picture is taken as it is).
// `fit` says how a picture not of the thumbnail's proportions is fitted.
// Once `cancel` is set the work stops with an Error at the next row. With
// `spareCore` the decoder may use a second thread (see Target).
Image ThumbnailForLetter(const std::string& photoPath, char letter,
                         const std::string& defaultPath = kDefaultThumbnailName,
                         int orientation = 1, Fit fit = Fit::kStretch,
                         const std::atomic<bool>* cancel = nullptr, bool spareCore = false);

// As ThumbnailForLetter, from the photograph already open as `photo`
// (read from its start whatever was read of it before).
Image ThumbnailForLetterOf(const InputFile& photo, char letter,
                           const std::string& defaultPath = kDefaultThumbnailName,
                           int orientation = 1, Fit fit = Fit::kStretch,
                           const std::atomic<bool>* cancel = nullptr, bool spareCore = false);

// The thumbnail's RGB565 pixels (top row first) from a ready-made picture
// of any kind and size: an 80 x 60 BMP is taken pixel for pixel, as the
// dialogue takes a typed bitmap; any other picture is scaled and fitted by
// `fit` as the default picture is for 'd', and dithered with `dither`.
std::vector<uint16_t> ReadyMadeThumbnail(const std::string& path, Fit fit, bool dither);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_THUMBNAIL_H_
