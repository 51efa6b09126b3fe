// Checked file input and all-or-nothing file output.
#ifndef KVREF_COMMON_FILE_IO_H_
#define KVREF_COMMON_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/platform.h"

namespace kvref {

// Which file a name leads to (after links), to tell whether two names are
// the same file.
using FileId = platform::FileIdentity;

// The identity of the file `path` names, or nothing if it names none.
std::optional<FileId> IdentityOf(const std::string& path);

// A regular file opened for reading. `what` names the file's role in
// messages ("photograph", "bitmap", ...).
class InputFile {
 public:
  InputFile(const std::string& path, const std::string& what);
  ~InputFile();

  // The file a folder's listing found at `path` as `listed`, opened
  // without following a link. Null, with `skipped` saying why in a
  // sentence naming the file, when the name is now a link or leads to
  // another file than the one listed (it was replaced since); throws Error
  // when the file cannot be opened for any other reason.
  static std::unique_ptr<InputFile> OpenAsListed(const std::string& path, const std::string& what,
                                                 const FileId& listed, std::string* skipped);

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t size() const { return size_; }
  FileId id() const { return id_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads up to `n` bytes from where the last Read ended; fewer only at
  // the end of the file.
  size_t Read(void* buf, size_t n);
  // Reads exactly `n` bytes or fails: the file was shorter than it was
  // when opened.
  void ReadExact(void* buf, size_t n);
  // The whole file from its start, refused when it is larger than `limit`
  // bytes.
  std::string ReadAll(uint64_t limit);
  // The next Read starts at the beginning again.
  void Rewind() { position_ = 0; }

  // "the photograph 'x'" for messages.
  std::string Describe() const;

 private:
  InputFile(const std::string& path, const std::string& what, int fd);
  // Takes fd_'s status; closes it and throws when it is no regular file.
  void TakeStatus();

  std::string path_;
  std::string what_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // where the next Read starts
  FileId id_{};
};

// A file written out of sight and given the destination's name only by
// Commit(), after everything was written and flushed to disk; then the
// folder holding it is flushed too, so that the name survives a power cut.
// If Commit() is never reached whatever had the destination's name is left
// as it was. A link at the destination is replaced, never written through.
//
// Where the file system allows, the file is made without a name
// (O_TMPFILE) and linked into place, so that even a kill -9 leaves nothing
// behind; elsewhere it is written under a temporary name in the
// destination's folder, removed on failure and on the signals of
// RemoveTemporaryFilesOnSignals.
class AtomicOutput {
 public:
  enum class Method {
    kAuto,            // an unnamed file where supported, else a named one
    kNamedTemporary,  // always a named temporary file
  };
  explicit AtomicOutput(const std::string& path, Method method = Method::kAuto);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void Write(const void* data, size_t n);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // The pieces one after another.
  void Write(const platform::Piece* pieces, size_t count);
  // Flushes what is written so far to disk, so that Commit, which flushes
  // again before the file takes its name, finds little left to wait for.
  void Flush();
  // Moves the file into place. With `replace` false an existing file of
  // the name is an error, decided atomically at the move.
  void Commit(bool replace = true);

  const std::string& path() const { return path_; }
  // Whether the file being written has no name (O_TMPFILE).
  bool unnamed() const { return unnamed_; }

 private:
  void Fail(const std::string& action, int err);
  void Discard();
  void OpenNamed();
  void CommitUnnamed(bool replace);
  void CommitNamed(bool replace);

  std::string path_;
  std::string dir_;   // the destination's folder, "." for the working one
  std::string temp_;  // the named temporary file, while there is one
  int fd_ = -1;
  bool unnamed_ = false;
  int slot_ = -1;  // in the list of temporary files removed on a signal
};

// Makes an interruption (SIGINT, SIGTERM, SIGHUP and SIGQUIT, or Ctrl-C,
// Ctrl-Break and a closed console on Windows) remove every temporary
// output file being written, and every file held by a RemovedOnInterrupt,
// before the program ends.
void RemoveTemporaryFilesOnSignals();

// While it lives, an interruption waits, and takes effect (temporary
// files removed, the program ended) when the last such object ends: for
// steps that must be done whole, such as giving two files their names.
class InterruptsDeferred {
 public:
  InterruptsDeferred() { platform::DeferInterrupts(); }
  ~InterruptsDeferred() { platform::ResumeInterrupts(); }
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

// While it lives, the file `path` (which this run made) is removed if the
// program is interrupted.
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(const std::string& path);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

 private:
  int slot_;
};

// Splits "dir/name" into "dir/" and "name" ("" and "name" without a folder;
// on Windows '\' ends a folder too).
void SplitPath(const std::string& path, std::string* dir, std::string* base);

// Refuses (with an Error) a destination whose name is taken by a folder.
void CheckWritableName(const std::string& path);

// Writes `bytes` as the whole of `path`, all or nothing; with `replace`
// false, only if no file has that name.
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace = true);

// Flushes the folder `dir` to disk, so that names just made or changed in
// it last. Returns 0 or the errno value; a folder the file system cannot
// flush counts as flushed.
int SyncFolder(const std::string& dir);

// Removes `path`; a missing file is no error. Returns 0 or the errno value.
int RemoveFile(const std::string& path);

}  // namespace kvref

#endif  // KVREF_COMMON_FILE_IO_H_
