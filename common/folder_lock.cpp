#include "common/folder_lock.h"

#include <errno.h>

#include "common/error.h"
#include "common/platform.h"

namespace kvref {

bool FolderLock::Take(const std::string& folder, bool wait) {
  if (locked_) return true;
  const int err = platform::LockFolder(folder, wait, &handle_);
  if (err == EWOULDBLOCK) return false;
  if (err != 0) throw Error("cannot lock the folder " + Quote(folder) + ": " + ErrnoText(err));
  locked_ = true;
  return true;
}

bool FolderLock::TryLock(const std::string& folder) { return Take(folder, false); }

void FolderLock::Lock(const std::string& folder) { Take(folder, true); }

void FolderLock::Unlock() {
  if (locked_) platform::UnlockFolder(handle_);
  locked_ = false;
}

}  // namespace kvref
