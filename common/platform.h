// What differs between the systems kvref runs on, behind one small
// interface: platform_posix.cpp and platform_win32.cpp implement it side
// by side, and the build takes the one for its target. No other file asks
// which system it is on.
#ifndef KVREF_COMMON_PLATFORM_H_
#define KVREF_COMMON_PLATFORM_H_

#include <cstdio>

namespace platform {

// Whether `stream` (stdin, stdout or stderr) is an interactive terminal
// or console.
bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to, or 0 when it is
// not a terminal or its width cannot be told.
int TerminalColumns(std::FILE* stream);

}  // namespace platform

#endif  // KVREF_COMMON_PLATFORM_H_
