// Runs that share a working folder share its temporary bitmap. A run that
// makes the bitmap holds the folder's lock from writing it to deleting it,
// so that no other run writes over it or deletes it meanwhile; a second
// such run waits its turn. A run that only deletes an earlier bitmap does
// so only when no run holds the lock: a held lock means the bitmap is a
// live run's, which deletes it itself.
#ifndef KVREF_APP_TEMP_BITMAP_LOCK_H_
#define KVREF_APP_TEMP_BITMAP_LOCK_H_

#include "common/folder_lock.h"

namespace kvref::app {

class TempBitmapLock {
 public:
  // Takes the working folder's lock, waiting while another process holds
  // it and saying so once on standard error. Throws Error when it still
  // holds it after kFolderLockWaitSeconds.
  void Hold();
  // Takes the lock only when it is free: false when another run holds it.
  bool HoldIfFree();

 private:
  // Where the folder cannot be locked at all, the run warns once and goes
  // on as if it held the lock.
  bool Unavailable(const char* why);

  FolderLock lock_;
  bool unavailable_ = false;
};

}  // namespace kvref::app

#endif  // KVREF_APP_TEMP_BITMAP_LOCK_H_
