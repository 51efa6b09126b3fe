/*
 * Converts text between UTF-8 and the handheld's bytes by table lookup, and picks the character
 * set from a name, a code page or the locale. On the way in, ToDeviceText decodes one character at
 * a time and asks DeviceBytesOf for its bytes, falling back on NearestOf. On the way out,
 * FromDeviceText steps with NextDeviceChar and re-encodes with AppendUtf8. Western uses one table
 * both ways, while Japanese has a list sorted by code point for storing and arrays indexed by byte
 * for reading.
 */
#include "pdb/charset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/platform.h"
#include "pdb/charset_tables.h"

namespace kvref::pdb {

namespace {

// The code point of the valid UTF-8 sequence of `n` bytes at `p`.
char32_t DecodeUtf8(const unsigned char* p, size_t n) {
  // The mask below would be 0x3F for one byte and lose bit 6, turning 'A' (0x41) into 0x01.
  if (n == 1) return p[0];
  // The lead byte's length bits are masked off: for E2 82 AC, n = 3 leaves 0x2, and two shifts by
  // 6 give 0x20AC.
  char32_t c = p[0] & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

bool IsJapaneseLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Closes the gap between the two lead ranges: 0x9F gives 0x1E and 0xE0 gives 0x1F. Valid only for
// bytes IsJapaneseLead accepts.
int LeadIndex(uint8_t b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 0x1F; }

// The trail byte's index, or -1 when `b` cannot follow a lead byte.
int TrailIndex(uint8_t b) {
  // 0x7F is no trail byte, so 0x7E gives 0x3E and 0x80 follows with 0x3F.
  if (b >= 0x40 && b <= 0x7E) return b - 0x40;
  if (b >= 0x80 && b <= 0xFC) return b - 0x80 + 0x3F;
  return -1;
}

// The nearest text the set holds for `c`, or "?".
const char* NearestOf(char32_t c, Charset charset) {
  const NearestChar* begin = charset == Charset::kJapanese ? kJapaneseNearest : kWesternNearest;
  const NearestChar* end =
      begin + (charset == Charset::kJapanese ? kJapaneseNearestCount : kWesternNearestCount);
  // The binary search relies on both tables being sorted by code point.
  const NearestChar* found =
      std::lower_bound(begin, end, c, [](const NearestChar& n, char32_t v) { return n.c < v; });
  return found != end && found->c == c ? found->utf8 : "?";
}

std::string HexCodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

const char* CharsetName(Charset charset) {
  return charset == Charset::kJapanese ? "japanese" : "western";
}

const char* CharsetTitle(Charset charset) {
  return charset == Charset::kJapanese ? "Japanese" : "Western";
}

std::optional<Charset> CharsetNamed(const std::string& name) {
  if (name == "western") return Charset::kWestern;
  if (name == "japanese") return Charset::kJapanese;
  return std::nullopt;
}

Charset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* locale = nullptr;
  // The first non-empty value decides alone: LC_ALL=C with LANG=ja_JP.UTF-8 gives Western.
  for (const char* value : {lcAll, lcCtype, lang})
    if (value && *value) {
      locale = value;
      break;
    }
  // "ja", "ja_JP.UTF-8", "ja_JP@...": the language is what comes before
  // the territory, the encoding and the modifier.
  if (locale && std::strncmp(locale, "ja", 2) == 0 &&
      (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@'))
    return Charset::kJapanese;
  return Charset::kWestern;
}

Charset CharsetOfCodePage(unsigned codePage) {
  return codePage == 932 ? Charset::kJapanese : Charset::kWestern;
}

Charset SystemCharset() {
  // A code page of 0 means there is none to go by, and the environment is asked instead.
  if (const unsigned codePage = platform::AnsiCodePage()) return CharsetOfCodePage(codePage);
  return CharsetOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::string DeviceBytesOf(char32_t c, Charset charset) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (charset == Charset::kWestern) {
    // Empty slots hold 0, which cannot match here because c is at least 0x80.
    for (int b = 0x80; b < 0x100; ++b)
      if (kWesternChars[b] == c) return std::string(1, static_cast<char>(b));
    return {};
  }
  if (c > 0xFFFF) return {};
  const CharsetEncoding* end = kJapaneseEncodings + kJapaneseEncodingCount;
  const CharsetEncoding* found = std::lower_bound(
      kJapaneseEncodings, end, c, [](const CharsetEncoding& e, char32_t v) { return e.c < v; });
  if (found == end || found->c != c) return {};
  // Values below 0x100 are single bytes; larger ones are a pair, lead byte first, so 0x82A0 is
  // stored as 82 A0.
  if (found->bytes < 0x100) return std::string(1, static_cast<char>(found->bytes));
  return {static_cast<char>(found->bytes >> 8), static_cast<char>(found->bytes & 0xFF)};
}

StoredChar NextDeviceChar(const std::string& stored, size_t at, Charset charset) {
  StoredChar ch;
  const auto b = static_cast<uint8_t>(stored[at]);
  if (charset == Charset::kWestern) {
    ch.c = kWesternChars[b];
    // A table entry of 0 means undefined, except for byte 0, which really is NUL.
    ch.defined = ch.c != 0 || b == 0;
    return ch;
  }
  if (!IsJapaneseLead(b)) {
    ch.c = kJapaneseSingles[b];
    ch.defined = ch.c != 0 || b == 0;
    return ch;
  }
  // A lead byte that ends the text has no trail, and the size check keeps the read inside the
  // string.
  const int trail = at + 1 < stored.size() ? TrailIndex(static_cast<uint8_t>(stored[at + 1])) : -1;
  // Length stays 1, so the byte after the bad lead is read next as a character of its own.
  if (trail < 0) {
    ch.defined = false;
    return ch;
  }
  ch.length = 2;
  // One row per lead byte: 82 A0 is row 1, column 0x5F.
  ch.c = kJapanesePairs[LeadIndex(b) * kJapaneseTrails + trail];
  ch.defined = ch.c != 0;
  return ch;
}

std::string FromDeviceText(const std::string& stored, Charset charset) {
  std::string out;
  out.reserve(stored.size());
  for (size_t at = 0; at < stored.size();) {
    const StoredChar ch = NextDeviceChar(stored, at, charset);
    AppendUtf8(&out, ch.defined ? ch.c : 0xFFFD);
    // The length is at least 1 even for undefined bytes, so the loop always moves on.
    at += ch.length;
  }
  return out;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool HasNonAscii(const std::string& bytes) {
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

DeviceText ToDeviceText(const std::string& text, Charset charset) {
  DeviceText result;
  if (!HasNonAscii(text)) {
    result.bytes = text;
    return result;
  }
  std::string converted;
  converted.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // One invalid sequence returns the whole text untouched, dropping what was converted so far,
    // so the result never mixes converted and raw bytes.
    const size_t n = *p < 0x80 ? 1 : Utf8Length(p, end);
    // Not UTF-8: already in the handheld's set, which only the user knows.
    if (n == 0) return DeviceText{text, {}, {}};
    const char32_t c = DecodeUtf8(p, n);
    std::string bytes = DeviceBytesOf(c, charset);
    if (bytes.empty()) {
      // The nearest text is made of characters the set holds.
      const std::string nearest = NearestOf(c, charset);
      // The nearest text may be several characters, so each is decoded and looked up in turn; "?"
      // takes the same path.
      for (size_t at = 0; at < nearest.size();) {
        const auto* q = reinterpret_cast<const unsigned char*>(nearest.data()) + at;
        const size_t m = *q < 0x80 ? 1 : Utf8Length(q, q + (nearest.size() - at));
        bytes += DeviceBytesOf(DecodeUtf8(q, m), charset);
        at += m;
      }
      // Later replacements are still stored but not recorded, so a text yields at most one
      // warning.
      if (result.replaced.empty()) {
        result.replaced.assign(reinterpret_cast<const char*>(p), n);
        result.replacement = nearest;
      }
    }
    converted += bytes;
    p += n;
  }
  result.bytes = std::move(converted);
  return result;
}

void WarnIfReplaced(const std::string& what, const std::string& text, const DeviceText& stored,
                    Charset charset) {
  if (stored.replaced.empty()) return;
  // `replaced` holds exactly one character, so its size is the sequence length DecodeUtf8 needs.
  const auto* p = reinterpret_cast<const unsigned char*>(stored.replaced.data());
  Warn(what + " " + Quote(text) + " holds " + Quote(stored.replaced) + " (" +
       HexCodePoint(DecodeUtf8(p, stored.replaced.size())) + "), which the handheld's " +
       CharsetTitle(charset) + " character set lacks: it is stored as " +
       Quote(stored.replacement));
}

}  // namespace kvref::pdb
