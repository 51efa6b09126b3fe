// The platform interface on POSIX systems (Linux, and the in-memory
// system of the web build).
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/platform.h"

namespace platform {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  struct winsize ws {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace platform
