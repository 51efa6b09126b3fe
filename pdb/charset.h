// Text stored for the handheld. It draws text in its own single-byte
// character set, which on Western models is Windows-1252 for every
// character this program writes; terminals and file systems give UTF-8.
// Every caption, title and database name goes through ToDeviceText on its
// way into a database, and comes back through DeviceCharToUtf8 /
// FromDeviceText when it is shown.
#ifndef KVREF_PDB_CHARSET_H_
#define KVREF_PDB_CHARSET_H_

#include <cstdint>
#include <string>

namespace kvref {

// Text as it is stored in a database.
struct DeviceText {
  std::string bytes;    // what goes into the database
  std::string lacking;  // when not empty: the first character (in UTF-8) the
                        // handheld's set lacks; `bytes` is then the text as typed
};

// The one rule for stored text:
//  - pure ASCII is stored unchanged;
//  - valid UTF-8 becomes the handheld's set, one byte a character;
//  - text that is not valid UTF-8 is taken as already in a single-byte set
//    and stored unchanged;
//  - valid UTF-8 holding a character the set lacks is stored unchanged,
//    and that character is named in `lacking`.
DeviceText ToDeviceText(const std::string& text);

// One warning (Warn) when `stored` says `text`, named by `what` ("the
// caption"), holds a character the handheld cannot show.
void WarnIfNotShown(const std::string& what, const std::string& text, const DeviceText& stored);

// The handheld's byte for the code point `c`, or -1 when its set lacks it.
int DeviceByteOf(char32_t c);

// The code point the handheld's byte `b` stands for, or 0 for the five
// bytes the set leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). NUL is 0
// as well: callers tell them apart by the byte.
char32_t DeviceCharOf(uint8_t b);

// The UTF-8 of the character byte `b` stands for; empty for an undefined byte.
std::string DeviceCharToUtf8(uint8_t b);

// Stored bytes as UTF-8; an undefined byte becomes U+FFFD.
std::string FromDeviceText(const std::string& stored);

// Whether any byte of `bytes` is outside ASCII.
bool HasNonAscii(const std::string& bytes);

}  // namespace kvref

#endif  // KVREF_PDB_CHARSET_H_
