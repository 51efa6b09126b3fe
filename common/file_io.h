// Checked file input and all-or-nothing file output.
#ifndef KVREF_COMMON_FILE_IO_H_
#define KVREF_COMMON_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Which file a name leads to (after links), to tell whether two names are
// the same file.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// The identity of the file `path` names, or nothing if it names none.
std::optional<FileId> IdentityOf(const std::string& path);

// A regular file opened for reading. `what` names the file's role in
// messages ("photograph", "bitmap", ...).
class InputFile {
 public:
  InputFile(const std::string& path, const std::string& what);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t size() const { return size_; }
  FileId id() const { return id_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads up to `n` bytes; fewer only at the end of the file.
  size_t Read(void* buf, size_t n);
  // Reads exactly `n` bytes or fails: the file was shorter than it was
  // when opened.
  void ReadExact(void* buf, size_t n);
  // The whole file, refused when it is larger than `limit` bytes.
  std::string ReadAll(uint64_t limit);

  // "the photograph 'x'" for messages.
  std::string Describe() const;

 private:
  std::string path_;
  std::string what_;
  int fd_ = -1;
  uint64_t size_ = 0;
  FileId id_{};
};

// A file written under a temporary name in the destination's folder and
// moved over the destination only by Commit(), after everything was
// written and flushed to disk. If Commit() is never reached the temporary
// file is removed and whatever had the destination's name is left as it
// was. A link at the destination is replaced, never written through.
class AtomicOutput {
 public:
  explicit AtomicOutput(const std::string& path);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void Write(const void* data, size_t n);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Moves the file into place. With `replace` false an existing file of
  // the name is an error, decided atomically at the move.
  void Commit(bool replace = true);

  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_; }

 private:
  void Fail(const std::string& action, int err);
  void Discard();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // in the list of temporary files removed on a signal
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every temporary output
// file being written before the program ends.
void RemoveTemporaryFilesOnSignals();

// Splits "dir/name" into "dir/" and "name" ("" and "name" without a folder).
void SplitPath(const std::string& path, std::string* dir, std::string* base);

// Refuses (with an Error) a destination whose name is taken by a folder.
void CheckWritableName(const std::string& path);

// Writes `bytes` as the whole of `path`, all or nothing; with `replace`
// false, only if no file has that name.
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace = true);

// Removes `path`; a missing file is no error. Returns 0 or the errno value.
int RemoveFile(const std::string& path);

#endif  // KVREF_COMMON_FILE_IO_H_
