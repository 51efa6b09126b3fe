// Quarter turns of a picture, as exact moves of pixels.
#ifndef KVREF_IMAGING_TURN_H_
#define KVREF_IMAGING_TURN_H_

#include "imaging/image.h"

// Turned a quarter anticlockwise: the right edge becomes the top edge.
Image TurnLeft(const Image& in);
// Turned a quarter clockwise: the left edge becomes the top edge.
Image TurnRight(const Image& in);

#endif  // KVREF_IMAGING_TURN_H_
