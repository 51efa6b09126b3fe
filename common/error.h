// The one error type of the program: a single line for the user.
#ifndef KVREF_COMMON_ERROR_H_
#define KVREF_COMMON_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvref {

struct Error : std::runtime_error {
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Runs `work`; the one-line message of the Error it throws, `outOfMemory`
// when memory runs out, or an empty string when it succeeds. Where one of
// many items fails, the others go on with this.
template <typename Work>
std::string FailureOf(Work&& work, const std::string& outOfMemory = "out of memory") {
  try {
    work();
  } catch (const Error& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
  return std::string();
}

// `text` made safe for a terminal and a one-line message: control
// characters (C0, DEL, and the hidden controls of IsHiddenControl in
// UTF-8), bytes that are not valid UTF-8, the
// backslash and the single quote are written as escapes (\n, \t, \xNN, \\,
// \'); valid UTF-8 stays.
std::string EscapeForTerminal(const std::string& text);

// `text` with only what could drive a terminal escaped as
// EscapeForTerminal does (C0, DEL, C1 controls also as single bytes, and
// the controls that reorder text):
// a name of printable characters, quotes and backslashes included, stays
// exactly as it is.
std::string EscapeControlsForTerminal(const std::string& text);

// The length of the valid UTF-8 sequence of two to four bytes at `p` (up
// to `end`), or 0: ASCII, overlong forms, surrogates, code points past
// U+10FFFF and cut sequences all give 0.
size_t Utf8Length(const unsigned char* p, const unsigned char* end);

// Whether `bytes` is valid UTF-8 throughout (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// The code point of the valid UTF-8 sequence of `length` (2 to 4) bytes at
// `p`, as Utf8Length measured it.
uint32_t Utf8CodePoint(const unsigned char* p, size_t length);

// Characters that change how the text around them is drawn, so that a name
// may read otherwise than it is, or that no system shows: C1 controls, the
// marks, embeddings and isolates of bidirectional text, the line and
// paragraph separators.
bool IsHiddenControl(uint32_t c);

// A file's path for the terminal: escaped as EscapeForTerminal does, but
// where a backslash separates folders (Windows) it is shown single.
std::string EscapePathForTerminal(const std::string& path);

// "'name'" for messages, escaped as EscapePathForTerminal does.
std::string Quote(const std::string& name);

// The text of errno value `err`, e.g. "No such file or directory".
std::string ErrnoText(int err);

// Prints "kvref: warning: <message>" on standard error, or hands it to the
// thread's WarningCollector when one is alive.
void Warn(const std::string& message);

// Holds back the warnings given on the thread that made it, for work whose
// result may never be used. Collectors nest.
class WarningCollector {
 public:
  WarningCollector();
  ~WarningCollector();
  WarningCollector(const WarningCollector&) = delete;
  WarningCollector& operator=(const WarningCollector&) = delete;

  void Add(const std::string& message) { warnings_.push_back(message); }
  std::vector<std::string> Take() { return std::move(warnings_); }

 private:
  std::vector<std::string> warnings_;
  WarningCollector* previous_;
};

}  // namespace kvref

#endif  // KVREF_COMMON_ERROR_H_
