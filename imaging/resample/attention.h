// Where a small picture draws the eye, and the window of a given size that
// holds the most of it. Three things are scored, each from 0 to 255 per
// pixel: edges (the Laplacian of the brightness, so that detail counts and
// smooth shading does not), saturated colour, and skin tones. Meant for
// pictures at about the size they are shown: scored there, fine noise has
// already been averaged away and a subject is a matter of its shape and
// colour.
#ifndef KVREF_IMAGING_RESAMPLE_ATTENTION_H_
#define KVREF_IMAGING_RESAMPLE_ATTENTION_H_

#include <cstdint>
#include <vector>

#include "imaging/image/image.h"

namespace kvref::imaging {

// Each pixel's score, 0 to 765 (edges, saturation and skin summed), rows
// top-down. Saturation counts where it stands out from its surroundings
// (a box reaching half the picture's shorter side), so that a sky growing deeper
// towards one side, or a picture all of one strong colour, holds no
// subject.
std::vector<uint16_t> AttentionScores(const Image& picture);

// One colour's saturation and skin scores, 0 to 255 each.
int SaturationScore(uint8_t r, uint8_t g, uint8_t b);
int SkinScore(uint8_t r, uint8_t g, uint8_t b);

struct Place {
  int x = 0;
  int y = 0;
};

// The top-left corner of the width x height window of `picture` holding the
// most attention. Windows whose score comes within a hair of the best one
// (noise, or a sliver of faint detail) count as equal; of those, the one
// whose centre is nearest where the attention lies is taken, so that a
// subject is kept whole and, as far as the picture allows, in the middle of
// the window. When every window is alike (a picture with nothing of
// interest), or the attention lies in the central half of the window
// nearest the picture's middle anyway, it is that window. Every position is weighed
// in constant time from summed-area tables, in whole numbers: the answer
// depends on the pixels alone. The picture must hold the window.
Place BestWindow(const Image& picture, int width, int height);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_ATTENTION_H_
