// The platform interface on POSIX systems (Linux, and the in-memory
// system of the web build).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include "common/platform.h"

namespace kvref {

namespace platform {

namespace {

FileStatus StatusFrom(const struct stat& st) {
  FileStatus status;
  status.type = S_ISREG(st.st_mode)   ? FileType::kRegular
                : S_ISDIR(st.st_mode) ? FileType::kFolder
                                      : FileType::kOther;
  status.size = static_cast<uint64_t>(st.st_size);
  status.id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return status;
}

// The one cleanup an interruption calls; set once, before any signal can
// call it.
std::atomic<void (*)()> g_cleanup{nullptr};
std::atomic<int> g_deferred{0};  // DeferInterrupts less ResumeInterrupts
std::atomic<int> g_pending{0};   // the signal that arrived while deferred
std::atomic<bool> g_ending{false};

void CleanUpAndDie(int sig) {
  // Once: a second signal, or a deferred one taken up by another thread
  // meanwhile, leaves it to the first.
  if (g_ending.exchange(true)) return;
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void OnSignal(int sig) {
  // Noted first, so that a ResumeInterrupts that ends the deferral after
  // the check below still finds it.
  g_pending.store(sig);
  if (g_deferred.load() > 0) return;
  CleanUpAndDie(sig);
}

}  // namespace

void StartProgram() {
  // A file size limit must end in a write error we report, not a signal.
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void FinishProgram() {}

void OnInterrupt(void (*cleanup)()) {
  g_cleanup.store(cleanup);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    // A deferred signal returns to what it interrupted, which goes on.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

int StatusOf(const std::string& path, FileStatus* status) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  *status = StatusFrom(st);
  return 0;
}

int StatusOfOpen(int fd, FileStatus* status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  *status = StatusFrom(st);
  return 0;
}

bool NameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int OpenForReading(const std::string& path) {
  // O_NONBLOCK keeps open() from waiting on a FIFO; it is cleared at once,
  // though reads of a regular file never block.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int OpenForReadingUnfollowed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    // Some systems say EMLINK or EFTYPE for a link; one answer for all.
    if (errno == EMLINK
#ifdef EFTYPE
        || errno == EFTYPE
#endif
    )
      errno = ELOOP;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

long ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
  size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

int Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int CreateNew(const std::string& path) {
  // 0666 lets the umask decide the file's permissions, as for any newly
  // created file.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

int CreateUnnamed(const std::string& dir) {
  // Any failure (a file system or kernel without O_TMPFILE says
  // EOPNOTSUPP, EISDIR or EINVAL) leaves the caller a named file instead.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Linking it needs /proc (or a privilege most users lack): without
  // /proc the file could be written but never named.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  struct stat st;
  if (::stat(self.c_str(), &st) != 0) {
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

int LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err == EEXIST) return err;
  // Without /proc, AT_EMPTY_PATH does the same for a privileged user.
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno == EEXIST ? EEXIST : err;
}

int WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

int WriteAllGathered(int fd, const Piece* pieces, size_t count) {
  constexpr size_t kMost = 64;  // well under any system's IOV_MAX
  while (count > 0) {
    iovec vec[kMost];
    size_t n = 0, total = 0;
    for (; n < count && n < kMost; ++n) {
      vec[n].iov_base = const_cast<void*>(pieces[n].data);
      vec[n].iov_len = pieces[n].size;
      total += pieces[n].size;
    }
    if (total == 0) {
      pieces += n;
      count -= n;
      continue;
    }
    const ssize_t put = ::writev(fd, vec, static_cast<int>(n));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    // Past the pieces written whole; the rest of one written in part goes
    // as WriteAll writes it.
    size_t done = static_cast<size_t>(put);
    while (count > 0 && done >= pieces->size) {
      done -= pieces->size;
      ++pieces;
      --count;
    }
    if (done > 0) {
      if (int err = WriteAll(fd, static_cast<const char*>(pieces->data) + done, pieces->size - done))
        return err;
      ++pieces;
      --count;
    }
  }
  return 0;
}

int FlushFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int Move(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // Some file systems cannot rename without replacing; a hard link cannot
  // replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int FlushFolder(const std::string& dir) {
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

int Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

void RemoveNow(const char* path) { ::unlink(path); }

bool NamesMayHoldDoubleQuotes() { return true; }

bool NamesMayHoldBackslashes() { return true; }

std::vector<std::string> FilesNamedBy(const std::string& word) { return {word}; }

bool NamesMayEndInBlanks() { return true; }

unsigned AnsiCodePage() { return 0; }

size_t LastSeparator(const std::string& path) { return path.rfind('/'); }

std::string CanonicalFolder(const std::string& dir) {
  char resolved[PATH_MAX];
  return ::realpath(dir.c_str(), resolved) ? std::string(resolved) : dir;
}

int CheckWritableFolder(const std::string& dir) {
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

unsigned ProcessNumber() { return static_cast<unsigned>(::getpid()); }

int LockFolder(const std::string& folder, int waitMillis, intptr_t* handle) {
  // flock on the folder itself: no lock file is made, and the lock ends
  // with the last descriptor, so with the process. Reading is all a folder
  // can be opened for, and all flock needs.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // flock cannot wait for a time: it is tried again, at first often.
  int waited = 0, pause = 1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || waited >= waitMillis) {
      ::close(fd);
      return err;
    }
    pause = std::min({pause * 2, 50, waitMillis - waited});
    ::usleep(static_cast<useconds_t>(pause) * 1000);
    waited += pause;
  }
  *handle = fd;
  return 0;
}

void UnlockFolder(intptr_t handle) { ::close(static_cast<int>(handle)); }

std::string FolderLockHolder(const std::string& folder) {
  // Linux lists every lock in /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234
  // 08:01:5678 0 EOF", the file as device major:minor (hex) and inode.
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return "";
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "r");
  if (!locks) return "";
  char line[256];
  long pid = 0;
  while (!pid && std::fgets(line, sizeof line, locks)) {
    char kind[16], id[64];
    long holder;
    // A waiter's line has "->" after the number, and is not matched.
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", kind, &holder, id) == 3 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(id, file) == 0)
      pid = holder;
  }
  std::fclose(locks);
  if (pid <= 0) return "";
  std::string holder = "pid " + std::to_string(pid);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
  if (std::FILE* comm = std::fopen(path, "r")) {
    char name[64];
    if (std::fgets(name, sizeof name, comm)) {
      std::string text = name;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      holder += ", " + text;
    }
    std::fclose(comm);
  }
  return holder;
}

void DeferInterrupts() { g_deferred.fetch_add(1); }

void ResumeInterrupts() {
  if (g_deferred.fetch_sub(1) != 1) return;
  if (const int sig = g_pending.load()) CleanUpAndDie(sig);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  struct winsize ws {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

int TerminalRows(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  struct winsize ws {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

bool EnableTerminalColours(std::FILE*) { return true; }

bool ColoursFromEnvironment() { return true; }

void WriteText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool ReadLine(std::FILE* in, std::string* line, size_t limit) {
  line->clear();
  int c;
  while (line->size() < limit && (c = std::getc(in)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

void* OpenLibrary(const std::string& name, std::string* why) {
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* text = ::dlerror();
    *why = text ? text : name + " not found";
  }
  return library;
}

void* FindFunction(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace platform

}  // namespace kvref
