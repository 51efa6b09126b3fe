// Helpers shared by the tests: temporary folders, whole-file reads and
// writes, and running the built program with piped standard input.
#ifndef KVREF_TESTS_HELPERS_TEST_UTIL_H_
#define KVREF_TESTS_HELPERS_TEST_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvref {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// The names in the folder `path`, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// Opens the file `path` (UTF-8, also on Windows) as std::fopen does.
std::FILE* OpenFile(const std::string& path, const char* mode);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// What differs between the systems the tests run on. Some cases only make
// sense on one: Windows has no signals, file size limits or permission
// bits, and symbolic links need a privilege there.
bool OnWindows();
bool MakeFolder(const std::string& path);
// False where the link cannot be made.
bool MakeSymlink(const std::string& target, const std::string& link);
bool MakeHardLink(const std::string& target, const std::string& link);
// Whether `path` is a symbolic link (not followed).
bool IsLink(const std::string& path);
// Makes the file `path` `size` bytes long, cutting or extending it.
// When `path` was last changed, in nanoseconds (a folder: when a name in
// it was); -1 when it cannot be told.
int64_t ChangeTime(const std::string& path);
bool SetFileSize(const std::string& path, uint64_t size);
// What the shell command `command` prints on standard output, or "" where
// it cannot be run (on Windows, where the tests have no POSIX shell).
std::string CommandOutput(const std::string& command);

// Runs `work` in a child process where the system has fork (so that what
// a library keeps and never frees stays out of the leak checker's sight),
// else in this one; "" when it fails.
std::string InChildProcess(const std::function<std::string()>& work);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  long maxRssKb = 0;     // peak resident memory
  bool timedOut = false;  // killed after RunOptions::timeoutSeconds
};

struct RunOptions {
  std::vector<std::string> args;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored
  bool closeStdin = false;  // stdin is /dev/null instead of a pipe
  // Standard input is a terminal (a pseudo-terminal that echoes nothing),
  // as when someone types the answers; standard output and error stay
  // pipes. After the last step the end of input is typed (Ctrl-D). POSIX
  // only.
  bool stdinTerminal = false;
  int timeoutSeconds = 120;
  // Variables set for kvref. KVREF_CHARSET, LC_ALL, LC_CTYPE and LANG are
  // removed unless set here, so that the handheld's character set does not
  // follow the locale the tests run in.
  std::vector<std::pair<std::string, std::string>> environment;
};

// The names ChildEnvironment leaves out unless given.
extern const char* const kCharsetVariables[4];

// Part of standard input, given once standard output ends with `waitFor`
// (at once when empty) and standard error with `errWaitFor`, after
// `before` has run.
// With `signal` set, that signal is sent to the program instead (on
// Windows only SIGINT: a Ctrl-C on the console it shares with the tests).
struct InputStep {
  std::string waitFor;
  std::function<void()> before;
  std::string text;
  std::string errWaitFor = {};
  int signal = 0;
};

// Runs the built kvref in `dir` with `input` on standard input.
RunResult RunKvref(const std::string& dir, const std::string& input,
                   const RunOptions& options = {});

// The same, feeding standard input step by step; it is closed after the
// last step.
RunResult RunKvrefSteps(const std::string& dir, const std::vector<InputStep>& steps,
                        const RunOptions& options = {});

// Runs `kvref make <args>` in `dir` with no standard input.
RunResult RunMake(const TempDir& dir, const std::vector<std::string>& args);

// A stream held in memory, for what a command prints.
class MemStream {
 public:
  MemStream();
  ~MemStream();
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  std::FILE* get() { return file_; }
  // Everything written so far.
  std::string str();

 private:
  std::FILE* file_;  // an unnamed temporary file
};

// A 32-bit bottom-up bitmap with a 40-byte info header, pixel (x, y) (y = 0
// at the top) coloured by `colour`, which returns 0xRRGGBB.
std::string MakeBmp32(int width, int height, const std::function<uint32_t(int, int)>& colour);

// Bytes of `n` pseudo-random values from `seed`.
std::string PseudoRandomBytes(size_t n, unsigned seed);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_TEST_UTIL_H_
