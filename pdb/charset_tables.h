// The handheld's character sets as tables, written by
// scripts/make-charset-tables from Python's codecs and Unicode's data
// (pdb/charset_tables.cpp). pdb/charset.h is what the program uses.
#ifndef KVREF_PDB_CHARSET_TABLES_H_
#define KVREF_PDB_CHARSET_TABLES_H_

#include <cstddef>
#include <cstdint>

namespace kvref::pdb {

// Western: the code point of each byte; 0 for a byte the set leaves
// undefined (and for NUL).
extern const char32_t kWesternChars[256];

// Japanese single bytes: the code point, or 0 for a lead byte, a byte the
// set leaves undefined, and NUL.
extern const char16_t kJapaneseSingles[256];

// Japanese two-byte characters: lead bytes 0x81-0x9F and 0xE0-0xFC, trail
// bytes 0x40-0x7E and 0x80-0xFC, in that order; 0 for an undefined pair.
constexpr int kJapaneseLeads = 60;
constexpr int kJapaneseTrails = 188;
extern const char16_t kJapanesePairs[kJapaneseLeads * kJapaneseTrails];

// Every character outside ASCII the Japanese set holds, by code point:
// one byte (below 0x100) or lead << 8 | trail.
struct CharsetEncoding {
  char16_t c;
  uint16_t bytes;
};
extern const CharsetEncoding kJapaneseEncodings[];
extern const size_t kJapaneseEncodingCount;

// For characters a set lacks, by code point: the nearest text it holds.
struct NearestChar {
  char32_t c;
  const char* utf8;
};
extern const NearestChar kWesternNearest[];
extern const size_t kWesternNearestCount;
extern const NearestChar kJapaneseNearest[];
extern const size_t kJapaneseNearestCount;

}  // namespace kvref::pdb

#endif  // KVREF_PDB_CHARSET_TABLES_H_
