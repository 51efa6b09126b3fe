#include "common/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/error.h"

std::optional<FileId> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

InputFile::InputFile(const std::string& path, const std::string& what)
    : path_(path), what_(what) {
  if (path.find('\0') != std::string::npos)
    throw Error("cannot open " + Describe() + ": the name holds a NUL byte");
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) throw Error("cannot open " + Describe() + ": " + ErrnoText(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    throw Error("cannot read " + Describe() + ": " + ErrnoText(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw Error("cannot read " + Describe() + ": " +
                (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file"));
  }
  // O_NONBLOCK only kept open() from waiting on a FIFO; reads of a regular
  // file do not block, but clear it anyway.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(st.st_size);
  id_ = FileId{st.st_dev, st.st_ino};
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::Describe() const { return "the " + what_ + " " + Quote(path_); }

size_t InputFile::Read(void* buf, size_t n) {
  size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t got = ::read(fd_, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read " + Describe() + ": " + ErrnoText(errno));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void InputFile::ReadExact(void* buf, size_t n) {
  if (Read(buf, n) != n)
    throw Error("cannot read " + Describe() + ": it became shorter while being read");
}

std::string InputFile::ReadAll(uint64_t limit) {
  if (size_ > limit)
    throw Error(Describe() + " is too large (" + std::to_string(size_) +
                " bytes; at most " + std::to_string(limit) + " are read)");
  std::string bytes(static_cast<size_t>(size_), '\0');
  ReadExact(bytes.data(), bytes.size());
  return bytes;
}

namespace {

std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::mt19937 gen(rd() ^ (static_cast<unsigned>(::getpid()) << 8) ^ counter++);
  std::string s;
  for (int i = 0; i < 8; ++i) s += kDigits[gen() % 36];
  return s;
}

// Temporary files being written, so that a signal that ends the program
// can remove them. Fixed storage: the handler may not allocate.
constexpr int kMaxLiveTemps = 64;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[4096];
};
TempSlot g_liveTemps[kMaxLiveTemps];

int RegisterTemp(const std::string& path) {
  if (path.size() >= sizeof g_liveTemps[0].path) return -1;
  for (int i = 0; i < kMaxLiveTemps; ++i) {
    TempSlot& slot = g_liveTemps[i];
    bool expected = false;
    if (slot.used.load(std::memory_order_relaxed)) continue;
    // Claim the slot with an empty path first, so the handler never sees a
    // half-copied one.
    slot.path[0] = '\0';
    if (!slot.used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    return i;
  }
  return -1;
}

void UnregisterTemp(int slot) {
  if (slot < 0) return;
  g_liveTemps[slot].path[0] = '\0';
  g_liveTemps[slot].used.store(false);
}

void RemoveTempsAndDie(int sig) {
  for (TempSlot& slot : g_liveTemps)
    if (slot.used.load() && slot.path[0]) ::unlink(slot.path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTempsAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

// Splits "dir/name" into "dir/" and "name" ("" and "name" without a folder).
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *base = path;
  } else {
    *dir = path.substr(0, slash + 1);
    *base = path.substr(slash + 1);
  }
}

void CheckWritableName(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw Error("cannot write " + Quote(path) + ": the name holds a NUL byte");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Error("cannot write " + Quote(path) + ": a folder has that name");
}

AtomicOutput::AtomicOutput(const std::string& path, Method method) : path_(path) {
  CheckWritableName(path);
  std::string base;
  SplitPath(path, &dir_, &base);
  if (dir_.empty()) dir_ = ".";
  if (method == Method::kAuto && OpenUnnamed()) return;
  OpenNamed();
}

bool AtomicOutput::OpenUnnamed() {
  // 0666 lets the umask decide the final file's permissions, as for any
  // newly created file. Any failure (a file system or kernel without
  // O_TMPFILE says EOPNOTSUPP, EISDIR or EINVAL) leaves the named
  // temporary file, whose own error, if any, is the one reported.
  fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  // Linking it needs /proc (or a privilege most users lack): without
  // /proc the file could be written but never named.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  struct stat st;
  if (::stat(self.c_str(), &st) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  unnamed_ = true;
  return true;
}

void AtomicOutput::OpenNamed() {
  std::string dir, base;
  SplitPath(path_, &dir, &base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = dir + "." + base + ".kvref-" + RandomSuffix();
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      slot_ = RegisterTemp(temp_);
      return;
    }
    if (errno != EEXIST) break;
  }
  int err = errno;
  temp_.clear();
  throw Error("cannot write " + Quote(path_) + ": " + ErrnoText(err));
}

AtomicOutput::~AtomicOutput() { Discard(); }

void AtomicOutput::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  UnregisterTemp(slot_);
  slot_ = -1;
}

void AtomicOutput::Fail(const std::string& action, int err) {
  Discard();
  throw Error("cannot " + action + " " + Quote(path_) + ": " + ErrnoText(err));
}

void AtomicOutput::Write(const void* data, size_t n) {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd_, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    if (put == 0) Fail("write", ENOSPC);
    p += put;
    n -= static_cast<size_t>(put);
  }
}

void AtomicOutput::Flush() {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  if (::fsync(fd_) != 0) Fail("write", errno);
}

void AtomicOutput::Commit(bool replace) {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  if (::fsync(fd_) != 0) Fail("write", errno);
  // The name may have been taken by a folder since we started.
  {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Discard();
      throw Error("cannot write " + Quote(path_) + ": a folder has that name");
    }
  }
  if (unnamed_)
    CommitUnnamed(replace);
  else
    CommitNamed(replace);
  if (int err = SyncFolder(dir_))
    throw Error(Quote(path_) + " was written, but its folder could not be flushed to disk: " +
                ErrnoText(err));
}

// Gives the unnamed file the name `name`; fails with EEXIST when the name
// is taken. Returns 0 or the errno value.
int AtomicOutput::LinkUnnamed(const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err == EEXIST) return err;
  // Without /proc, AT_EMPTY_PATH does the same for a privileged user.
  if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno == EEXIST ? EEXIST : err;
}

void AtomicOutput::CommitUnnamed(bool replace) {
  // A free name is taken at once: nothing named ever exists but the
  // finished file.
  int err = LinkUnnamed(path_);
  if (err == EEXIST && replace) {
    // A link cannot replace a file, so the file gets a temporary name and
    // is renamed over the old one. Only between these two calls does a
    // temporary name exist.
    std::string dir, base;
    SplitPath(path_, &dir, &base);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = dir + "." + base + ".kvref-" + RandomSuffix();
      slot_ = RegisterTemp(temp_);
      err = LinkUnnamed(temp_);
      if (err != EEXIST) break;
      UnregisterTemp(slot_);
      slot_ = -1;
    }
    if (err != 0) {
      temp_.clear();
    } else if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      err = errno;
    } else {
      temp_.clear();
    }
  }
  if (err == EEXIST) {
    Discard();
    throw Error(Quote(path_) + " already exists; use --force to replace it");
  }
  if (err != 0) Fail("write", err);
  int fd = fd_;
  fd_ = -1;
  ::close(fd);
  UnregisterTemp(slot_);
  slot_ = -1;
}

void AtomicOutput::CommitNamed(bool replace) {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("write", errno);
  if (replace) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail("write", errno);
  } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    // Some file systems cannot rename without replacing; a hard link cannot
    // replace either.
    int err = errno;
    if ((err == EINVAL || err == ENOSYS) && ::link(temp_.c_str(), path_.c_str()) == 0) {
      ::unlink(temp_.c_str());
    } else {
      if (err == EINVAL || err == ENOSYS) err = errno;
      Discard();
      if (err == EEXIST) throw Error(Quote(path_) + " already exists; use --force to replace it");
      throw Error("cannot write " + Quote(path_) + ": " + ErrnoText(err));
    }
  }
  temp_.clear();
  UnregisterTemp(slot_);
  slot_ = -1;
}

int SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be written but not read cannot be opened to be
  // flushed; the file in it is whole all the same.
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int err = 0;
  // Some file systems cannot flush a folder (EINVAL): nothing more can be
  // done there.
  if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
  ::close(fd);
  return err;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace) {
  AtomicOutput out(path);
  out.Write(bytes);
  out.Commit(replace);
}

int RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}
