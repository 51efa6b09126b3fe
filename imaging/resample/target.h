// A target: what one result wants from a picture. A window of the picture,
// in picture units (its own pixels at full size; fractions allowed), and
// the size the window is scaled to. Several targets may share one decode.
#ifndef KVREF_IMAGING_RESAMPLE_TARGET_H_
#define KVREF_IMAGING_RESAMPLE_TARGET_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/image/cancel.h"
#include "imaging/image/image.h"
#include "imaging/resample/row_sink.h"

namespace kvref::imaging {

struct Window {
  double x = 0, y = 0;
  double width = 0, height = 0;  // 0 (or less): the whole picture
  bool whole() const { return !(width > 0) || !(height > 0); }
};

struct Target {
  Window window;
  int width = 0;
  int height = 0;
  // When set, the work stops (with an Error) at the next row: nobody waits
  // for the result any more.
  const std::atomic<bool>* cancel = nullptr;
  // A core would otherwise be idle while this result is made: the decoder
  // may use a second thread.
  bool spareCore = false;
  // When set, the result is not held: its rows go here, top first, each as
  // soon as every decoded row it is made from has come, and the result
  // handed back is an empty picture. A decoder that delivers rows out of
  // order, or a row in parts, holds them until they can go.
  ResultRows* rows = nullptr;
};

// The first cancel flag among `targets`, or null.
const std::atomic<bool>* CancelOf(const std::vector<Target>& targets);

// The whole picture scaled to width x height, proportions not kept.
inline Target WholeTo(int width, int height) { return Target{Window{}, width, height}; }

// The window's size in picture units, for a picture of pictureW x pictureH.
double WindowWidth(const Target& t, uint32_t pictureW);
double WindowHeight(const Target& t, uint32_t pictureH);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_TARGET_H_
