// Quarter turns and flips of a picture, as exact moves of pixels.
#ifndef KVREF_IMAGING_RESAMPLE_TURN_H_
#define KVREF_IMAGING_RESAMPLE_TURN_H_

#include "imaging/image/image.h"

namespace kvref::imaging {

// Turned a quarter anticlockwise: the right edge becomes the top edge.
Image TurnLeft(const Image& in);
// Turned a quarter clockwise: the left edge becomes the top edge.
Image TurnRight(const Image& in);

// The eight EXIF orientations. Value v says how the stored picture must be
// moved to stand upright: 1 as it is, 2 flipped left to right, 3 turned
// half round, 4 flipped top to bottom, 5 mirrored about the top-left to
// bottom-right diagonal, 6 turned a quarter clockwise, 7 mirrored about the
// other diagonal, 8 turned a quarter anticlockwise.
bool IsOrientation(int value);
// True for 5 to 8, which swap width and height.
bool SwapsAxes(int orientation);
// `in` made upright; values other than 2 to 8 leave it as it is.
Image Orient(const Image& in, int orientation);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_TURN_H_
