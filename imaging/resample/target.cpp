#include "imaging/resample/target.h"

#include "common/error.h"

namespace kvref::imaging {

double WindowWidth(const Target& t, uint32_t pictureW) {
  return t.window.whole() ? pictureW : t.window.width;
}

double WindowHeight(const Target& t, uint32_t pictureH) {
  return t.window.whole() ? pictureH : t.window.height;
}

// A result is either scaled or, when it is the decoded picture itself,
// copied: a full-size result then costs its pixels, not four times as much
// in accumulators, and the values are the same.
const std::atomic<bool>* CancelOf(const std::vector<Target>& targets) {
  for (const Target& t : targets)
    if (t.cancel) return t.cancel;
  return nullptr;
}

}  // namespace kvref::imaging
