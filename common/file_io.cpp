#include "common/file_io.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/error.h"

namespace kvref {

std::optional<FileId> IdentityOf(const std::string& path) {
  platform::FileStatus status;
  if (platform::StatusOf(path, &status) != 0) return std::nullopt;
  return status.id;
}

InputFile::InputFile(const std::string& path, const std::string& what)
    : path_(path), what_(what) {
  if (path.find('\0') != std::string::npos)
    throw Error("cannot open " + Describe() + ": the name holds a NUL byte");
  fd_ = platform::OpenForReading(path);
  if (fd_ < 0) throw Error("cannot open " + Describe() + ": " + ErrnoText(errno));
  TakeStatus();
}

InputFile::InputFile(const std::string& path, const std::string& what, int fd)
    : path_(path), what_(what), fd_(fd) {}

void InputFile::TakeStatus() {
  platform::FileStatus status;
  if (int err = platform::StatusOfOpen(fd_, &status)) {
    platform::Close(fd_);
    fd_ = -1;
    throw Error("cannot read " + Describe() + ": " + ErrnoText(err));
  }
  if (status.type != platform::FileType::kRegular) {
    platform::Close(fd_);
    fd_ = -1;
    throw Error("cannot read " + Describe() + ": " +
                (status.type == platform::FileType::kFolder ? "it is a folder"
                                                            : "it is not a regular file"));
  }
  size_ = status.size;
  id_ = status.id;
}

std::unique_ptr<InputFile> InputFile::OpenAsListed(const std::string& path, const std::string& what,
                                                   const FileId& listed, std::string* skipped) {
  std::unique_ptr<InputFile> file(new InputFile(path, what, -1));
  if (path.find('\0') != std::string::npos)
    throw Error("cannot open " + file->Describe() + ": the name holds a NUL byte");
  file->fd_ = platform::OpenForReadingUnfollowed(path);
  if (file->fd_ < 0) {
    const int err = errno;
    if (err == ELOOP) {
      *skipped = file->Describe() + " is a link, which is not followed in a folder; skipped";
      return nullptr;
    }
    throw Error("cannot open " + file->Describe() + ": " + ErrnoText(err));
  }
  // Whatever the name leads to now must be the file the listing saw: a
  // FIFO, a folder or another file put in its place is not read.
  platform::FileStatus status;
  if (platform::StatusOfOpen(file->fd_, &status) == 0 &&
      (status.type != platform::FileType::kRegular || status.id != listed)) {
    // A number freed by the file listed may be the new one's: the kind of
    // file tells too.
    const bool regular = status.type == platform::FileType::kRegular;
    *skipped = file->Describe() + " was replaced by " +
               (regular ? "another file" : "something other than a file") +
               " after its folder was listed; skipped";
    return nullptr;
  }
  file->TakeStatus();
  return file;
}

InputFile::~InputFile() {
  if (fd_ >= 0) platform::Close(fd_);
}

std::string InputFile::Describe() const { return "the " + what_ + " " + Quote(path_); }

size_t InputFile::Read(void* buf, size_t n) {
  const long got = platform::ReadAt(fd_, position_, buf, n);
  if (got < 0) throw Error("cannot read " + Describe() + ": " + ErrnoText(errno));
  position_ += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

void InputFile::ReadExact(void* buf, size_t n) {
  if (Read(buf, n) != n)
    throw Error("cannot read " + Describe() + ": it became shorter while being read");
}

std::string InputFile::ReadAll(uint64_t limit) {
  Rewind();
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
  std::mt19937 gen(rd() ^ (platform::ProcessNumber() << 8) ^ counter++);
  std::string s;
  for (int i = 0; i < 8; ++i) s += kDigits[gen() % 36];
  return s;
}

// Temporary files being written, so that a signal that ends the program
// can remove them. Fixed storage: the handler may not allocate. Every
// member is initialized so that the table is zero from the start, not
// written (and its pages touched) by code at every start.
constexpr int kMaxLiveTemps = 64;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[4096] = {};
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

// Runs inside an interruption: only async-signal-safe calls.
void RemoveLiveTemps() {
  for (TempSlot& slot : g_liveTemps)
    if (slot.used.load() && slot.path[0]) platform::RemoveNow(slot.path);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() { platform::OnInterrupt(RemoveLiveTemps); }

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) : slot_(RegisterTemp(path)) {}

RemovedOnInterrupt::~RemovedOnInterrupt() { UnregisterTemp(slot_); }

// Splits "dir/name" into "dir/" and "name" ("" and "name" without a folder).
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  const size_t slash = platform::LastSeparator(path);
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
  platform::FileStatus status;
  if (platform::StatusOf(path, &status) == 0 && status.type == platform::FileType::kFolder)
    throw Error("cannot write " + Quote(path) + ": a folder has that name");
}

AtomicOutput::AtomicOutput(const std::string& path, Method method) : path_(path) {
  CheckWritableName(path);
  std::string base;
  SplitPath(path, &dir_, &base);
  if (dir_.empty()) dir_ = ".";
  if (method == Method::kAuto) {
    // Where the system cannot make an unnamed file, a named one is made;
    // its own error, if any, is the one reported.
    fd_ = platform::CreateUnnamed(dir_);
    unnamed_ = fd_ >= 0;
    if (unnamed_) return;
  }
  OpenNamed();
}

void AtomicOutput::OpenNamed() {
  std::string dir, base;
  SplitPath(path_, &dir, &base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = dir + "." + base + ".kvref-" + RandomSuffix();
    fd_ = platform::CreateNew(temp_);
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
    platform::Close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    platform::Remove(temp_);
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
  if (int err = platform::WriteAll(fd_, data, n)) Fail("write", err);
}

void AtomicOutput::Write(const platform::Piece* pieces, size_t count) {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  if (int err = platform::WriteAllGathered(fd_, pieces, count)) Fail("write", err);
}

void AtomicOutput::Flush() {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  if (int err = platform::FlushFile(fd_)) Fail("write", err);
}

void AtomicOutput::Commit(bool replace) {
  if (fd_ < 0) throw Error("cannot write " + Quote(path_) + ": the file is closed");
  if (int err = platform::FlushFile(fd_)) Fail("write", err);
  // The name may have been taken by a folder since we started.
  {
    platform::FileStatus status;
    if (platform::StatusOf(path_, &status) == 0 && status.type == platform::FileType::kFolder) {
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

void AtomicOutput::CommitUnnamed(bool replace) {
  // A free name is taken at once: nothing named ever exists but the
  // finished file.
  int err = platform::LinkUnnamed(fd_, path_);
  if (err == EEXIST && replace) {
    // A link cannot replace a file, so the file gets a temporary name and
    // is renamed over the old one. Only between these two calls does a
    // temporary name exist.
    std::string dir, base;
    SplitPath(path_, &dir, &base);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = dir + "." + base + ".kvref-" + RandomSuffix();
      slot_ = RegisterTemp(temp_);
      err = platform::LinkUnnamed(fd_, temp_);
      if (err != EEXIST) break;
      UnregisterTemp(slot_);
      slot_ = -1;
    }
    if (err != 0) {
      temp_.clear();
    } else if ((err = platform::Move(temp_, path_, true)) == 0) {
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
  platform::Close(fd);
  UnregisterTemp(slot_);
  slot_ = -1;
}

void AtomicOutput::CommitNamed(bool replace) {
  int fd = fd_;
  fd_ = -1;
  if (int err = platform::Close(fd)) Fail("write", err);
  if (int err = platform::Move(temp_, path_, replace)) {
    Discard();
    if (err == EEXIST && !replace)
      throw Error(Quote(path_) + " already exists; use --force to replace it");
    throw Error("cannot write " + Quote(path_) + ": " + ErrnoText(err));
  }
  temp_.clear();
  UnregisterTemp(slot_);
  slot_ = -1;
}

int SyncFolder(const std::string& dir) { return platform::FlushFolder(dir); }

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace) {
  AtomicOutput out(path);
  out.Write(bytes);
  out.Commit(replace);
}

int RemoveFile(const std::string& path) { return platform::Remove(path); }

}  // namespace kvref
