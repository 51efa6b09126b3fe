/*
 * Locks the working folder, ".", for its temporary bitmap. Hold() tries the lock, then warns and
 * waits; HoldIfFree() only tries. An Error from the lock itself sets unavailable_, after which
 * both return at once as if it were held.
 */
#include "app/temp_bitmap_lock.h"

#include "app/dialogue_steps.h"
#include "common/error.h"

namespace kvref::app {

void TempBitmapLock::Hold() {
  if (lock_.locked() || unavailable_) return;
  bool taken = false;
  try {
    if (lock_.TryLock(".")) return;
    Warn(FolderLock::Holder(".") + " holds this folder's lock, which guards " +
         Quote(kThumbnailBitmapName) + "; waiting up to " + std::to_string(kFolderLockWaitSeconds) +
         " seconds for it");
    taken = lock_.Lock(".");
  } catch (const Error& e) {
    Unavailable(e.what());
    return;
  }
  // Thrown outside the try block, or the handler above would take this timeout for a folder that
  // cannot be locked and let the run go on.
  if (!taken)
    throw Error(FolderLock::Holder(".") + " still holds this folder's lock after " +
                std::to_string(kFolderLockWaitSeconds) + " seconds; no thumbnail database was made");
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

}  // namespace kvref::app
