#include "common/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/error.h"

bool FolderLock::Take(const std::string& folder, bool wait) {
  if (fd_ >= 0) return true;
  // Reading is all a folder can be opened for, and all flock needs.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw Error("cannot lock the folder " + Quote(folder) + ": " + ErrnoText(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    throw Error("cannot lock the folder " + Quote(folder) + ": " + ErrnoText(err));
  }
  fd_ = fd;
  return true;
}

bool FolderLock::TryLock(const std::string& folder) { return Take(folder, false); }

void FolderLock::Lock(const std::string& folder) { Take(folder, true); }

void FolderLock::Unlock() {
  // Closing the only descriptor of the open folder ends the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
