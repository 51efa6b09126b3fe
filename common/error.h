// The one error type of the program: a single line for the user.
#ifndef KVREF_COMMON_ERROR_H_
#define KVREF_COMMON_ERROR_H_

#include <stdexcept>
#include <string>

struct Error : std::runtime_error {
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "'name'" for messages; bytes that would disturb a one-line message
// (control characters) are shown as \xNN.
std::string Quote(const std::string& name);

// The text of errno value `err`, e.g. "No such file or directory".
std::string ErrnoText(int err);

// Prints "kvref: warning: <message>" on standard error.
void Warn(const std::string& message);

#endif  // KVREF_COMMON_ERROR_H_
