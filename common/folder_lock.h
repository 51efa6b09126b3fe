// An advisory lock on a folder that makes no lock file, so that none is
// left by a run that was killed: the lock ends with the object, or with
// the process (flock on the folder itself, or on Windows a named mutex
// named after the folder's identity).
#ifndef KVREF_COMMON_FOLDER_LOCK_H_
#define KVREF_COMMON_FOLDER_LOCK_H_

#include <cstdint>
#include <string>

namespace kvref {

// How long a run waits for a folder's lock before it gives up: any reader
// of a folder can take its lock, and hold it for ever.
constexpr int kFolderLockWaitSeconds = 60;

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { Unlock(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `folder` if no one else holds it; false when another
  // holder has it. Throws Error when the folder cannot be locked at all
  // (it cannot be opened, or its file system has no such locks).
  bool TryLock(const std::string& folder);
  // Takes the lock on `folder`, waiting up to `waitSeconds` for another
  // holder to let go; false when it still holds it. Throws Error as
  // TryLock does.
  bool Lock(const std::string& folder, int waitSeconds = kFolderLockWaitSeconds);
  void Unlock();
  bool locked() const { return locked_; }

  // Who holds the lock on `folder`, for messages: "another process", and
  // which where the system can tell ("another process (pid 1234, kvref)").
  static std::string Holder(const std::string& folder);

 private:
  bool Take(const std::string& folder, int waitMillis);

  intptr_t handle_ = 0;
  bool locked_ = false;
};

}  // namespace kvref

#endif  // KVREF_COMMON_FOLDER_LOCK_H_
