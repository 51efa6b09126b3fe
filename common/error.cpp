#include "common/error.h"

#include "common/platform.h"

#include <cstdio>
#include <cstring>

namespace kvref {

size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

namespace {

void AppendHex(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 0xF];
}

// Escapes as EscapeForTerminal does; with `controlsOnly`, only what can
// drive a terminal: the backslash and the quote stay, and so do bytes
// that are not UTF-8 but letters in a single-byte character set (0xA0 and
// up); 0x80 to 0x9F are C1 controls there.
std::string Escape(const std::string& text, bool controlsOnly) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      const size_t n = Utf8Length(p, end);
      // U+0080..U+009F are the C1 controls (CSI, U+009B, among them starts
      // an escape sequence on some terminals); the bidirectional controls
      // make a line read otherwise than it is.
      const bool hidden = n > 0 && IsHiddenControl(Utf8CodePoint(p, n));
      if (n == 0 && controlsOnly && c >= 0xA0) {
        out += static_cast<char>(c);
        ++p;
      } else if (n == 0) {
        AppendHex(&out, c);
        ++p;
      } else if (hidden) {
        for (size_t i = 0; i < n; ++i) AppendHex(&out, *p++);
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    switch (c) {
      case '\\': out += controlsOnly ? "\\" : "\\\\"; break;
      case '\'': out += controlsOnly ? "'" : "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) AppendHex(&out, c);
        else out += static_cast<char>(c);
    }
    ++p;
  }
  return out;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t n = Utf8Length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

uint32_t Utf8CodePoint(const unsigned char* p, size_t length) {
  uint32_t c = p[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

bool IsHiddenControl(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string EscapeForTerminal(const std::string& text) { return Escape(text, false); }

std::string EscapeControlsForTerminal(const std::string& text) { return Escape(text, true); }

std::string EscapePathForTerminal(const std::string& path) {
  if (platform::NamesMayHoldBackslashes()) return EscapeForTerminal(path);
  // Where a backslash only separates folders, a path is shown as typed:
  // no name can hold a control character it could be mistaken for.
  std::string out;
  size_t start = 0;
  for (size_t slash; (slash = path.find('\\', start)) != std::string::npos; start = slash + 1)
    out += EscapeForTerminal(path.substr(start, slash - start)) + "\\";
  return out + EscapeForTerminal(path.substr(start));
}

std::string Quote(const std::string& name) { return "'" + EscapePathForTerminal(name) + "'"; }

std::string ErrnoText(int err) { return std::strerror(err); }

namespace {
thread_local WarningCollector* t_collector = nullptr;
}  // namespace

WarningCollector::WarningCollector() : previous_(t_collector) { t_collector = this; }
WarningCollector::~WarningCollector() { t_collector = previous_; }

void Warn(const std::string& message) {
  if (t_collector) {
    t_collector->Add(message);
    return;
  }
  std::fflush(stdout);
  platform::WriteText(stderr, "kvref: warning: " + message + "\n");
  std::fflush(stderr);
}

}  // namespace kvref
