#include "app/progress_line.h"

namespace kvref::app {

ProgressStyle ProgressStyleFor(bool quiet, bool isTerminal, bool takesEscapes) {
  if (quiet || !isTerminal) return ProgressStyle::kNone;
  return takesEscapes ? ProgressStyle::kRedrawn : ProgressStyle::kPlain;
}

std::string ProgressLineUpdate(ProgressStyle style, const std::string& text, int columns) {
  switch (style) {
    case ProgressStyle::kNone:
      return "";
    case ProgressStyle::kRedrawn:
      return "\r\x1b[K" + text;
    case ProgressStyle::kPlain:
      break;
  }
  // The last column is left free: writing into it moves some consoles'
  // cursor to the next row.
  const size_t width = static_cast<size_t>(columns > 1 ? columns - 1 : columns == 1 ? 1 : 79);
  std::string out = "\r" + std::string(width, ' ') + "\r";
  // Cut after `width` characters, never inside one (UTF-8 continuation
  // bytes are 10xxxxxx).
  size_t characters = 0, end = 0;
  while (end < text.size()) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == width) break;
    ++end;
  }
  return out + text.substr(0, end);
}

}  // namespace kvref::app
