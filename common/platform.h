// What differs between the systems kvref runs on, behind one small
// interface: platform_posix.cpp and platform_win32.cpp implement it side
// by side, and the build takes the one for its target. No other file asks
// which system it is on.
//
// Names are UTF-8 everywhere (Windows' wide names are converted at this
// boundary). Files are binary. A file is known by a descriptor: a POSIX
// file descriptor, or a C runtime descriptor on Windows. Functions that
// can fail return 0 or an errno value (or -1 with errno set, where they
// return a count or a descriptor), so that messages come from ErrnoText on
// both systems.
#ifndef KVREF_COMMON_PLATFORM_H_
#define KVREF_COMMON_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvref {

namespace platform {

// ---- The program ----

// Sets the process up before anything else runs: standard input and
// output carry bytes unchanged, a file size limit ends in a write error
// rather than a signal; what the console is like is noted for
// FinishProgram.
void StartProgram();

// The program's arguments as UTF-8 (on Windows, from the wide command
// line, whatever the code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Called last. Where the program had a console window made for it alone
// (started by a double-click: WaitsForEnterAtEnd), it waits for Enter so
// that the window does not close before it is read.
void FinishProgram();

// Makes an interruption (Ctrl-C, SIGTERM, a closed terminal or console
// window) call `cleanup` and then end the program as interrupted: killed
// by the signal (which a shell reports as 128 plus its number), or on
// Windows with 128 plus the matching signal's number as its status.
// `cleanup` may only call RemoveNow and async-signal-safe functions.
void OnInterrupt(void (*cleanup)());

// ---- Files ----

// Which file a name leads to: device and inode, or on Windows the
// volume's serial number and the file's index on it.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
  bool operator<(const FileIdentity& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
};

enum class FileType { kRegular, kFolder, kOther };

struct FileStatus {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  FileIdentity id;
};

// What `path` names, after links.
int StatusOf(const std::string& path, FileStatus* status);
int StatusOfOpen(int fd, FileStatus* status);
// Whether anything, even a dangling link, has the name `path`.
bool NameTaken(const std::string& path);

// Opens an existing file for reading; -1 with errno set on failure. A
// FIFO or device does not make it wait.
int OpenForReading(const std::string& path);
// As OpenForReading, but a link (on Windows any reparse point) at `path`
// is not followed: -1 with errno ELOOP. For names found by listing a
// folder, which must lead to the file listed and nowhere else.
int OpenForReadingUnfollowed(const std::string& path);
// Reads up to `n` bytes at `offset`, fewer only at the end of the file;
// -1 with errno set on failure. The file has no current position to move.
long ReadAt(int fd, uint64_t offset, void* buf, size_t n);
int Close(int fd);

// Makes the file `path` for writing, failing with EEXIST when the name is
// taken (also by a link); -1 with errno set on failure.
int CreateNew(const std::string& path);
// Makes a file with no name in the folder `dir`, to be named by
// LinkUnnamed; -1 with errno set where the system cannot.
int CreateUnnamed(const std::string& dir);
// Gives the unnamed file `fd` the name `name`; EEXIST when it is taken.
int LinkUnnamed(int fd, const std::string& name);
int WriteAll(int fd, const void* data, size_t n);
// The pieces one after another, as WriteAll would write each, in one call
// where the system has one: a file's bytes gathered from several places
// without first copying them into one.
struct Piece {
  const void* data;
  size_t size;
};
int WriteAllGathered(int fd, const Piece* pieces, size_t count);
// Flushes the file's contents to disk.
int FlushFile(int fd);
// Gives the closed file `from` the name `to`, in the same folder. With
// `replace`, a file of that name is replaced atomically; without, that
// is EEXIST, decided atomically at the move.
int Move(const std::string& from, const std::string& to, bool replace);
// Flushes the folder `dir`, so that names just made or changed in it
// last; a folder the file system cannot flush counts as flushed.
int FlushFolder(const std::string& dir);
// Removes the file `path`; a missing one is no error.
int Remove(const std::string& path);
// Removes `path` from within an interruption's cleanup.
void RemoveNow(const char* path);

// The files a word of the command line names. A POSIX shell has expanded
// wildcards before the program starts: the word itself. Windows leaves
// that to the program: a word whose last part holds '*' or '?' (which no
// Windows name can) names the entries of its folder that match it, case
// aside as Windows compares names, hidden and system entries left out as
// dir leaves them out, sorted as a POSIX shell sorts them in the C locale;
// a word that matches nothing stays as typed, for the usual message.
std::vector<std::string> FilesNamedBy(const std::string& word);

// The shared library `name`, loaded for the rest of the run, or null with
// `why` saying what failed; and one of its functions, or null.
void* OpenLibrary(const std::string& name, std::string* why);
void* FindFunction(void* library, const char* name);

// Whether a file name may hold a double quote: not on Windows, where a
// path in double quotes is what dragging a file onto the console types.
bool NamesMayHoldDoubleQuotes();

// Whether a file name may hold a backslash: not on Windows, where it
// separates folders.
bool NamesMayHoldBackslashes();

// Whether a file name may end in blanks: not on Windows, which drops them,
// so that a typed path's trailing blanks can only be what pasting added.
bool NamesMayEndInBlanks();

// The system's ANSI code page (Windows: 1252, 932, ...), which says the
// language text is written in there; 0 where the system has none and the
// locale says it instead.
unsigned AnsiCodePage();

// Where the last folder of `path` ends: the index of its last separator
// ('/', and on Windows also '\' and a drive's ':'), or npos.
size_t LastSeparator(const std::string& path);
// The folder `dir` with links and dots resolved, or `dir` itself when it
// cannot be resolved: two names of one folder give the same answer.
std::string CanonicalFolder(const std::string& dir);
// Whether files may be made in the folder `dir`: 0 or an errno value.
int CheckWritableFolder(const std::string& dir);
// A number that differs between processes running at once.
unsigned ProcessNumber();

// ---- The lock that lets runs share a folder ----

// An exclusive lock on a folder that makes no file and ends with its
// holder's process. `handle` is set when the lock is taken, waiting up to
// `waitMillis` milliseconds for another holder to let go.
// Returns 0, EWOULDBLOCK when another still holds it, or an errno value
// when the folder cannot be locked at all. Two locks taken in one process
// exclude each other too, unless one thread takes both (Windows).
int LockFolder(const std::string& folder, int waitMillis, intptr_t* handle);
void UnlockFolder(intptr_t handle);
// Which process holds the lock on `folder`: "pid 1234, name", or "" where
// the system cannot tell. The name is as the system gives it.
std::string FolderLockHolder(const std::string& folder);

// While deferred (DeferInterrupts called more often than
// ResumeInterrupts), an interruption waits: it takes effect, cleanup
// first, when the last ResumeInterrupts is called. So that a few steps
// that belong together are done whole or not begun.
void DeferInterrupts();
void ResumeInterrupts();

// ---- The console ----

// Whether `stream` (stdin, stdout or stderr) is an interactive terminal
// or console.
bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to, or 0 when it is
// not a terminal or its width cannot be told.
int TerminalColumns(std::FILE* stream);

// The height in lines of the terminal `stream` writes to, or 0 when it is
// not a terminal or its height cannot be told.
int TerminalRows(std::FILE* stream);

// Makes the console `stream` writes to take escape sequences (colours,
// erasing a line) where it must be asked to; true only once it has taken
// them, false where it cannot (a Windows console older than Windows 10,
// or one set to its legacy mode). Terminals elsewhere take them as they
// are: true.
bool EnableTerminalColours(std::FILE* stream);

// Whether the terminal's colours are told by its TERM and COLORTERM
// variables; false where a console that took EnableTerminalColours draws
// 24-bit colour whatever they say.
bool ColoursFromEnvironment();

// Writes `text`, UTF-8, to `stream` as fwrite would: to a Windows console
// as its Unicode characters, whatever the console's code page, since its
// byte code page may not hold them; elsewhere, and to a file or pipe, as
// the bytes given, the same on every system. A failure is left in the
// stream's error indicator (ferror).
void WriteText(std::FILE* stream, const std::string& text);

// Reads one line from `in` with its ending, as UTF-8: typed at a Windows
// console, as the console's Unicode text; elsewhere, and from a pipe or
// file, as the bytes given. Reading stops after `limit` bytes (characters
// at a console, each one or more bytes) without a line feed, the rest of
// the line left unread, so that a line without end takes no more memory.
// False at the end of input before any byte.
bool ReadLine(std::FILE* in, std::string* line, size_t limit);

}  // namespace platform

}  // namespace kvref

#endif  // KVREF_COMMON_PLATFORM_H_
