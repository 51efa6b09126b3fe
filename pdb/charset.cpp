#include "pdb/charset.h"

#include <cstdio>

#include "common/error.h"

namespace kvref {

namespace {

// Bytes 0x80 to 0xFF. 0x80-0x9F hold Windows-1252's typographic signs and
// letters; 0 marks the five bytes it leaves undefined. 0xA0-0xFF are
// Latin-1, the code point equal to the byte.
constexpr char32_t kHighHalf[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
    0xA0,   0xA1,   0xA2,   0xA3,   0xA4,   0xA5,   0xA6,   0xA7,    // A0
    0xA8,   0xA9,   0xAA,   0xAB,   0xAC,   0xAD,   0xAE,   0xAF,
    0xB0,   0xB1,   0xB2,   0xB3,   0xB4,   0xB5,   0xB6,   0xB7,    // B0
    0xB8,   0xB9,   0xBA,   0xBB,   0xBC,   0xBD,   0xBE,   0xBF,
    0xC0,   0xC1,   0xC2,   0xC3,   0xC4,   0xC5,   0xC6,   0xC7,    // C0
    0xC8,   0xC9,   0xCA,   0xCB,   0xCC,   0xCD,   0xCE,   0xCF,
    0xD0,   0xD1,   0xD2,   0xD3,   0xD4,   0xD5,   0xD6,   0xD7,    // D0
    0xD8,   0xD9,   0xDA,   0xDB,   0xDC,   0xDD,   0xDE,   0xDF,
    0xE0,   0xE1,   0xE2,   0xE3,   0xE4,   0xE5,   0xE6,   0xE7,    // E0
    0xE8,   0xE9,   0xEA,   0xEB,   0xEC,   0xED,   0xEE,   0xEF,
    0xF0,   0xF1,   0xF2,   0xF3,   0xF4,   0xF5,   0xF6,   0xF7,    // F0
    0xF8,   0xF9,   0xFA,   0xFB,   0xFC,   0xFD,   0xFE,   0xFF,
};

// The code point of the valid UTF-8 sequence of `n` bytes at `p`.
char32_t DecodeUtf8(const unsigned char* p, size_t n) {
  if (n == 1) return p[0];
  char32_t c = p[0] & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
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

}  // namespace

int DeviceByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0xA0 && c <= 0xFF) return static_cast<int>(c);
  for (int i = 0; i < 0x20; ++i)
    if (kHighHalf[i] == c && c != 0) return 0x80 + i;
  return -1;
}

char32_t DeviceCharOf(uint8_t b) { return b < 0x80 ? b : kHighHalf[b - 0x80]; }

std::string DeviceCharToUtf8(uint8_t b) {
  std::string out;
  const char32_t c = DeviceCharOf(b);
  if (c != 0 || b == 0) AppendUtf8(&out, c);
  return out;
}

std::string FromDeviceText(const std::string& stored) {
  std::string out;
  out.reserve(stored.size());
  for (const char ch : stored) {
    const auto b = static_cast<uint8_t>(ch);
    const char32_t c = DeviceCharOf(b);
    AppendUtf8(&out, c != 0 || b == 0 ? c : 0xFFFD);
  }
  return out;
}

bool HasNonAscii(const std::string& bytes) {
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

DeviceText ToDeviceText(const std::string& text) {
  DeviceText result;
  result.bytes = text;
  if (!HasNonAscii(text)) return result;
  std::string converted;
  converted.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const size_t n = *p < 0x80 ? 1 : Utf8Length(p, end);
    // Not UTF-8: already in some single-byte set, which only the user knows.
    if (n == 0) return DeviceText{text, {}};
    const int b = DeviceByteOf(DecodeUtf8(p, n));
    if (b < 0) {
      if (result.lacking.empty()) result.lacking.assign(reinterpret_cast<const char*>(p), n);
    } else {
      converted += static_cast<char>(b);
    }
    p += n;
  }
  // A character the set lacks keeps the whole text as typed, so that the
  // exact bytes can still be read back from the database.
  if (result.lacking.empty()) result.bytes = std::move(converted);
  return result;
}

void WarnIfNotShown(const std::string& what, const std::string& text, const DeviceText& stored) {
  if (stored.lacking.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(stored.lacking.data());
  char codePoint[16];
  std::snprintf(codePoint, sizeof codePoint, "U+%04X",
                static_cast<unsigned>(DecodeUtf8(p, stored.lacking.size())));
  Warn(what + " " + Quote(text) + " holds " + Quote(stored.lacking) + " (" + codePoint +
       "), which the handheld's character set lacks: it is stored as typed, and the handheld"
       " will not show it");
}

}  // namespace kvref
