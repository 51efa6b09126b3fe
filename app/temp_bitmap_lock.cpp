#include "app/temp_bitmap_lock.h"

#include "app/dialogue_steps.h"
#include "common/error.h"

namespace kvref {

void TempBitmapLock::Hold() {
  if (lock_.locked() || unavailable_) return;
  try {
    if (lock_.TryLock(".")) return;
    Warn(std::string("another run in this folder is using ") + Quote(kThumbnailBitmapName) +
         "; waiting for it to finish");
    lock_.Lock(".");
  } catch (const Error& e) {
    Unavailable(e.what());
  }
}

bool TempBitmapLock::HoldIfFree() {
  if (lock_.locked() || unavailable_) return true;
  try {
    return lock_.TryLock(".");
  } catch (const Error& e) {
    return Unavailable(e.what());
  }
}

bool TempBitmapLock::Unavailable(const char* why) {
  Warn(std::string(why) + "; another run in this folder could use the same " +
       Quote(kThumbnailBitmapName));
  unavailable_ = true;
  return true;
}

}  // namespace kvref
