#include "pdb/charset.h"

#include <cerrno>

#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>

namespace kvref {
#define KVREF_HAVE_ICONV 1
#endif

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DeviceText, StoredBytes) {
  const std::string greek = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7";  // Καλη
  struct Case {
    const char* label;
    std::string text;
    std::string stored;
    std::string lacking;
  } cases[] = {
      {"ASCII unchanged", "Beach at noon ~\x01\x7F", "Beach at noon ~\x01\x7F", ""},
      {"empty", "", "", ""},
      {"accented letters", "Caf\xC3\xA9 \xC3\x80 \xC3\xB1 \xC3\xBF", "Caf\xE9 \xC0 \xF1 \xFF", ""},
      {"German sharp s", "Stra\xC3\x9F" "e", "Stra\xDF" "e", ""},
      {"euro sign", "5 \xE2\x82\xAC", "5 \x80", ""},
      {"typographic quotes and dashes",
       "\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94 \xE2\x80\xA6",
       "\x91q\x92 \x93q\x94 \x96 \x97 \x85", ""},
      {"letters only in 0x80-0x9F", "\xC5\x92\xC5\xA0\xC5\xBD\xC5\xB8", "\x8C\x8A\x8E\x9F", ""},
      {"no-break space", "a\xC2\xA0" "b", "a\xA0" "b", ""},
      {"31 two-byte letters", Repeat("\xC3\xA9", 31), std::string(31, '\xE9'), ""},
      {"not UTF-8: as typed", "Caf\xE9", "Caf\xE9", ""},
      {"cut UTF-8 sequence: as typed", "Caf\xC3", "Caf\xC3", ""},
      {"overlong form: as typed", "\xC0\xAF", "\xC0\xAF", ""},
      {"Greek: as typed", greek, greek, "\xCE\x9A"},
      {"first lacking character named", "\xC3\xA9 \xCE\xA9 \xD0\x96", "\xC3\xA9 \xCE\xA9 \xD0\x96",
       "\xCE\xA9"},
      {"emoji", "ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"C1 control the set leaves undefined", "a\xC2\x81", "a\xC2\x81", "\xC2\x81"},
      {"lacking, then not UTF-8: as typed, no warning", "\xCE\xA9\xFF", "\xCE\xA9\xFF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DeviceText t = ToDeviceText(c.text);
    EXPECT_EQ(t.bytes, c.stored);
    EXPECT_EQ(t.lacking, c.lacking);
  }
}

TEST(DeviceText, ReadBack) {
  EXPECT_EQ(FromDeviceText("Caf\xE9 \x80 \x93q\x94"), "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
  // The five undefined bytes still give valid UTF-8.
  EXPECT_EQ(FromDeviceText(std::string("\x81\x8D\x8F\x90\x9D\0a", 7)),
            std::string("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\0a", 17));
  for (const uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(DeviceCharToUtf8(b), "") << int{b};
  EXPECT_EQ(DeviceCharToUtf8(0), std::string(1, '\0'));
  // Every defined byte comes back from its character.
  for (int b = 1; b < 256; ++b) {
    const std::string utf8 = DeviceCharToUtf8(static_cast<uint8_t>(b));
    if (utf8.empty()) continue;
    EXPECT_EQ(ToDeviceText(utf8).bytes, std::string(1, static_cast<char>(b))) << b;
  }
}

#ifdef KVREF_HAVE_ICONV
// The UTF-8 bytes of `c`.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// What iconv makes of `in`, or nothing when it refuses.
bool Convert(iconv_t cd, const std::string& in, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string input = in;
  char buffer[16];
  char* src = &input[0];
  size_t srcLeft = input.size();
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
  out->assign(buffer, static_cast<size_t>(dst - buffer));
  return true;
}
#endif

// The table against the system's own Windows-1252 converter, both ways, for
// every code point.
TEST(DeviceText, AgreesWithIconvWindows1252) {
#ifndef KVREF_HAVE_ICONV
  GTEST_SKIP() << "no iconv on this system";
#else
  iconv_t toDevice = iconv_open("WINDOWS-1252", "UTF-8");
  iconv_t fromDevice = iconv_open("UTF-8", "WINDOWS-1252");
  if (toDevice == reinterpret_cast<iconv_t>(-1) || fromDevice == reinterpret_cast<iconv_t>(-1))
    GTEST_SKIP() << "iconv has no WINDOWS-1252 here";
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string out;
    const int expected = Convert(toDevice, Utf8Of(c), &out) && out.size() == 1
                             ? static_cast<uint8_t>(out[0])
                             : -1;
    if (DeviceByteOf(c) != expected) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << DeviceByteOf(c)
                    << " instead of " << expected;
      ++mismatches;
    }
  }
  for (int b = 0; b < 256; ++b) {
    std::string out;
    if (!Convert(fromDevice, std::string(1, static_cast<char>(b)), &out)) out.clear();
    EXPECT_EQ(DeviceCharToUtf8(static_cast<uint8_t>(b)), out) << "byte " << b;
  }
  iconv_close(toDevice);
  iconv_close(fromDevice);
#endif
}

}  // namespace

}  // namespace kvref
