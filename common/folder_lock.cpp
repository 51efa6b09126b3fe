/*
 * Takes and gives back a folder's lock through one routine, Take, with locked_ telling whether
 * handle_ has anything to release.
 */
#include "common/folder_lock.h"

#include <errno.h>

#include "common/error.h"
#include "common/platform.h"

namespace kvref {

// An object holds one lock at a time: while locked_ is set the folder passed is not looked at, so
// call Unlock before locking another.
bool FolderLock::Take(const std::string& folder, int waitMillis) {
  if (locked_) return true;
  const int err = platform::LockFolder(folder, waitMillis, &handle_);
  if (err == EWOULDBLOCK) return false;
  if (err != 0) throw Error("cannot lock the folder " + Quote(folder) + ": " + ErrnoText(err));
  locked_ = true;
  return true;
}

bool FolderLock::TryLock(const std::string& folder) { return Take(folder, 0); }

bool FolderLock::Lock(const std::string& folder, int waitSeconds) {
  return Take(folder, waitSeconds * 1000);
}

std::string FolderLock::Holder(const std::string& folder) {
  const std::string which = platform::FolderLockHolder(folder);
  return which.empty() ? "another process" : "another process (" + EscapeForTerminal(which) + ")";
}

// Does nothing without a lock, so the destructor can follow an explicit call.
void FolderLock::Unlock() {
  if (locked_) platform::UnlockFolder(handle_);
  locked_ = false;
}

}  // namespace kvref
