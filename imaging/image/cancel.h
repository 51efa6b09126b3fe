// Work that may stop half way because nobody waits for its result any
// more: the caller sets the flag, the work checks it between rows.
#ifndef KVREF_IMAGING_IMAGE_CANCEL_H_
#define KVREF_IMAGING_IMAGE_CANCEL_H_

#include <atomic>

#include "common/error.h"

namespace kvref::imaging {

// Throws Error when `cancel` is set; a null `cancel` never is.
inline void StopIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw Error("the work was cancelled");
}

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_IMAGE_CANCEL_H_
