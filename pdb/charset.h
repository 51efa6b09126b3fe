// Text stored for the handheld. It draws text in its own character set:
// Western models in a single-byte set of their own (Latin-1 with
// typographic signs and the card suits in 0x80-0x9F), Japanese models in
// Shift_JIS as Windows code page 932. Terminals and file systems give
// UTF-8. Every caption, title and database name goes through ToDeviceText
// on its way into a database, and comes back through NextDeviceChar /
// FromDeviceText when it is shown.
#ifndef KVREF_PDB_CHARSET_H_
#define KVREF_PDB_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvref::pdb {

enum class Charset { kWestern, kJapanese };

// "western" or "japanese", as options and KVREF_CHARSET name them.
const char* CharsetName(Charset charset);
// The set `name` names (exactly as CharsetName gives it), if any.
std::optional<Charset> CharsetNamed(const std::string& name);
// "Western" or "Japanese", for messages.
const char* CharsetTitle(Charset charset);

// The set the locale's language asks for: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty; a language of "ja" is Japanese,
// anything else (or none) Western.
Charset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang);
// The set of a Windows ANSI code page: 932 is Japanese, anything else Western.
Charset CharsetOfCodePage(unsigned codePage);
// The system's own: its ANSI code page where it has one (Windows), else the
// locale of the environment.
Charset SystemCharset();

// Text as it is stored in a database.
struct DeviceText {
  std::string bytes;     // what goes into the database
  std::string replaced;  // when not empty: the first character (UTF-8) the
                         // set lacks, which is stored as `replacement`
  std::string replacement;
};

// The one rule for stored text:
//  - pure ASCII is stored unchanged;
//  - valid UTF-8 becomes the set's bytes;
//  - text that is not valid UTF-8 is taken as already in the handheld's
//    set and stored unchanged;
//  - a character the set lacks becomes the nearest text it holds (the
//    letter without its accent, plain punctuation), else '?'; the first
//    such character is named in `replaced`.
DeviceText ToDeviceText(const std::string& text, Charset charset);

// One warning (Warn) when `stored` says `text`, named by `what` ("the
// caption"), held a character the set lacks.
void WarnIfReplaced(const std::string& what, const std::string& text, const DeviceText& stored,
                    Charset charset);

// The stored bytes of the code point `c`, or "" when the set lacks it.
std::string DeviceBytesOf(char32_t c, Charset charset);

// One character of stored text.
struct StoredChar {
  size_t length = 1;  // bytes it takes, at least 1
  char32_t c = 0;     // its code point; 0 when undefined (or NUL)
  bool defined = true;
};

// The character at `at` (< stored.size()) of stored bytes. A byte, or a
// pair, the set leaves undefined is one undefined character; a lead byte
// with no valid trail byte after it is one undefined byte.
StoredChar NextDeviceChar(const std::string& stored, size_t at, Charset charset);

// Stored bytes as UTF-8; an undefined character becomes U+FFFD.
std::string FromDeviceText(const std::string& stored, Charset charset);

// The UTF-8 of `c`.
void AppendUtf8(std::string* out, char32_t c);

// Whether any byte of `bytes` is outside ASCII.
bool HasNonAscii(const std::string& bytes);

}  // namespace kvref::pdb

#endif  // KVREF_PDB_CHARSET_H_
