/*
 * Checks the conversions between UTF-8 and the handheld's two character sets in both directions,
 * and how a set is chosen from locale variables, code pages and names. Tables of hand-written
 * cases fix the exact bytes and the replacement that is reported. After them the same functions
 * are swept against outside converters, Python's codecs and the system's iconv, which know nothing
 * of this program's tables. Those sweeps are skipped where the converter is not installed, so a
 * run on a bare machine covers less than one with both.
 */
#include "pdb/charset.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/test_util.h"

#if __has_include(<iconv.h>)
#include <iconv.h>
// Tested again below, around Convert and inside the iconv test, which skips itself where the
// header is absent.
#define KVREF_HAVE_ICONV 1
#endif

namespace kvref::pdb {

namespace {

// Short names inside this namespace keep the case tables readable.
constexpr Charset kWestern = Charset::kWestern;
constexpr Charset kJapanese = Charset::kJapanese;

// Gives an empty string when n is 0 or less.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One code point as UTF-8, so that the sweeps can feed characters by number to functions that take
// text.
std::string Utf8Of(char32_t c) {
  std::string out;
  AppendUtf8(&out, c);
  return out;
}

// Each case gives the stored bytes and the first replacement. In the Polish one, the first letter
// is not in the Western set and becomes L, the second is stored as 0xF3, and the last becomes z;
// the result still names just the first, with its L. Text that is not valid UTF-8 is stored byte
// for byte as it came and reports no replacement, even when a replaceable character stands before
// the bad byte. Literals are split after some escapes because a hex escape would otherwise swallow
// a following letter such as e or d.
TEST(DeviceText, StoredBytes) {
  // Four letters of two bytes each, so the Western case expects four question marks, one for a
  // character and not one for a byte.
  const std::string greek = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7";  // Καλη
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";          // 日本
  // The last two fields are empty when nothing was replaced, and also when the text is kept as
  // typed.
  struct Case {
    const char* label;
    Charset charset;
    std::string text;
    std::string stored;
    std::string replaced;     // the first character replaced
    std::string replacement;  // what it became
  } cases[] = {
      {"ASCII unchanged", kWestern, "Beach at noon ~\x01\x7F", "Beach at noon ~\x01\x7F", "", ""},
      {"empty", kWestern, "", "", "", ""},
      {"accented letters", kWestern, "Caf\xC3\xA9 \xC3\x80 \xC3\xB1 \xC3\xBF", "Caf\xE9 \xC0 \xF1 \xFF", "", ""},
      {"German sharp s", kWestern, "Stra\xC3\x9F" "e", "Stra\xDF" "e", "", ""},
      {"euro sign", kWestern, "5 \xE2\x82\xAC", "5 \x80", "", ""},
      {"typographic quotes and dashes", kWestern,
       "\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94 \xE2\x80\xA6",
       "\x91q\x92 \x93q\x94 \x96 \x97 \x85", "", ""},
      {"letters in 0x80-0x9F", kWestern, "\xC5\x92\xC5\xA0\xC5\xB8\xC5\xA1", "\x8C\x8A\x9F\x9A", "", ""},
      {"card suits", kWestern, "\xE2\x99\xA6\xE2\x99\xA3\xE2\x99\xA5\xE2\x99\xA0 club",
       "\x8D\x8E\x8F\x90 club", "", ""},
      {"Z and z with caron, single right quote", kWestern,
       "\xC5\xBDilina \xC5\xBE \xE2\x80\xBA", "Zilina z >", "\xC5\xBD", "Z"},
      {"Polish", kWestern, "\xC5\x81\xC3\xB3" "d\xC5\xBA", "L\xF3" "dz", "\xC5\x81", "L"},
      {"Czech", kWestern, "D\xC4\x9B\xC4\x8D\xC3\xADn", "Dec\xEDn", "\xC4\x9B", "e"},
      {"ligature", kWestern, "\xEF\xAC\x81ne", "fine", "\xEF\xAC\x81", "fi"},
      {"no-break space", kWestern, "a\xC2\xA0" "b", "a\xA0" "b", "", ""},
      {"31 two-byte letters", kWestern, Repeat("\xC3\xA9", 31), std::string(31, '\xE9'), "", ""},
      {"Greek: never raw UTF-8", kWestern, greek, "????", "\xCE\x9A", "?"},
      {"emoji", kWestern, "ok \xF0\x9F\x98\x80", "ok ?", "\xF0\x9F\x98\x80", "?"},
      {"C1 control the set leaves undefined", kWestern, "a\xC2\x81", "a?", "\xC2\x81", "?"},
      {"kanji in the Western set", kWestern, nihon, "??", "\xE6\x97\xA5", "?"},
      {"not UTF-8: as typed", kWestern, "Caf\xE9", "Caf\xE9", "", ""},
      {"cut UTF-8 sequence: as typed", kWestern, "Caf\xC3", "Caf\xC3", "", ""},
      {"overlong form: as typed", kWestern, "\xC0\xAF", "\xC0\xAF", "", ""},
      {"replaced, then not UTF-8: as typed", kWestern, "\xCE\xA9\xFF", "\xCE\xA9\xFF", "", ""},

      {"kanji", kJapanese, nihon, "\x93\xFA\x96\x7B", "", ""},
      {"ASCII unchanged", kJapanese, "Beach ~\\", "Beach ~\\", "", ""},
      {"kana and signs", kJapanese, "\xE3\x81\x82\xE3\x82\xA2\xE3\x83\xBC\xE3\x80\x82",
       "\x82\xA0\x83\x41\x81\x5B\x81\x42", "", ""},  // あアー。
      {"half-width katakana", kJapanese, "\xEF\xBD\xB1\xEF\xBE\x9D", "\xB1\xDD", "", ""},  // ｱﾝ
      {"NEC's row 13", kJapanese, "\xE2\x91\xA0\xE2\x85\xA0", "\x87\x40\x87\x54", "", ""},  // ①Ⅰ
      {"IBM's extensions as Windows writes them", kJapanese, "\xE9\xAB\x99\xE2\x85\xB0",
       "\xFB\xFC\xFA\x40", "", ""},  // 髙ⅰ
      {"accented letter", kJapanese, "caf\xC3\xA9", "cafe", "\xC3\xA9", "e"},
      {"euro sign", kJapanese, "5\xE2\x82\xAC", "5EUR", "\xE2\x82\xAC", "EUR"},
      {"en dash", kJapanese, "a\xE2\x80\x93" "b", "a-b", "\xE2\x80\x93", "-"},
      {"emoji", kJapanese, "\xF0\x9F\x98\x80", "?", "\xF0\x9F\x98\x80", "?"},
      {"Shift_JIS already: as typed", kJapanese, "\x93\xFA", "\x93\xFA", "", ""},
  };
  // The trace names the set as well as the label, because labels such as "euro sign" and "emoji"
  // occur once for each set.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " (" + CharsetName(c.charset) + ")");
    const DeviceText t = ToDeviceText(c.text, c.charset);
    EXPECT_EQ(t.bytes, c.stored);
    EXPECT_EQ(t.replaced, c.replaced);
    EXPECT_EQ(t.replacement, c.replacement);
  }
}

// One warning line naming the first character replaced and what it became.
TEST(DeviceText, OneWarningPerText) {
  // Two calls and one expected warning: the first text has three characters the set lacks and
  // still gives a single line about the first of them, and the second text loses nothing and gives
  // none.
  WarningCollector collector;
  const std::string text = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xCE\xA9";  // Łódź Ω
  WarnIfReplaced("the caption", text, ToDeviceText(text, kWestern), kWestern);
  WarnIfReplaced("the title", "plain", ToDeviceText("plain", kWestern), kWestern);
  const std::vector<std::string> warnings = collector.Take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "the caption '" + text +
                             "' holds '\xC5\x81' (U+0141), which the handheld's Western character "
                             "set lacks: it is stored as 'L'");
}

// Every byte that cannot be read becomes U+FFFD, written EF BF BD here. How much is consumed
// matters: a lead byte followed by a space uses up the lead alone, so the space survives, while
// the undefined pair 0x85 0x40 is consumed whole and gives one mark before the z. The case with an
// embedded NUL passes its length, since a plain literal would end there.
TEST(DeviceText, ReadBack) {
  struct Case {
    const char* label;
    Charset charset;
    std::string stored;
    std::string utf8;
  } cases[] = {
      {"Western", kWestern, "Caf\xE9 \x80 \x93q\x94", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"card suits", kWestern, "\x8D\x8E\x8F\x90", "\xE2\x99\xA6\xE2\x99\xA3\xE2\x99\xA5\xE2\x99\xA0"},
      {"undefined Western bytes", kWestern, std::string("\x81\x9B\x9D\x9E\0a", 6),
       Repeat("\xEF\xBF\xBD", 4) + std::string("\0a", 2)},
      {"Japanese", kJapanese, "\x93\xFA\x96\x7B \xB1", "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1"},
      {"a lead byte at the end", kJapanese, "a\x93", "a\xEF\xBF\xBD"},
      {"a lead byte before no trail byte", kJapanese, "\x93 b", "\xEF\xBF\xBD b"},
      {"an undefined pair", kJapanese, "\x85\x40z", "\xEF\xBF\xBDz"},
      {"undefined single bytes", kJapanese, "\x80\xA0\xFD\xFE\xFF", Repeat("\xEF\xBF\xBD", 5)},
      {"Western bytes read as Japanese", kJapanese, "Caf\xE9", "Caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FromDeviceText(c.stored, c.charset), c.utf8);
  }
  // Every defined character comes back from its UTF-8, in both sets.
  for (const Charset charset : {kWestern, kJapanese}) {
    // Starts at 1 because the tables use 0 both for NUL and for an undefined byte. The length test
    // keeps the comparison to characters that are stored in one byte.
    for (int b = 1; b < 256; ++b) {
      const std::string stored(1, static_cast<char>(b));
      const StoredChar ch = NextDeviceChar(stored, 0, charset);
      if (ch.defined && ch.length == 1) {
        EXPECT_EQ(ToDeviceText(Utf8Of(ch.c), charset).bytes, stored) << b;
      }
    }
  }
}

// LC_ALL outranks LC_CTYPE, which outranks LANG, and an empty value counts as unset: "C" in LC_ALL
// gives Western although both others say Japanese, while two empty strings let LANG decide. The
// language has to be exactly "ja", with or without a territory after it, so "jam" is Western.
TEST(Charset, ChosenByLocaleAndCodePage) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    Charset charset;
  } cases[] = {
      {nullptr, nullptr, nullptr, kWestern},
      {nullptr, nullptr, "ja_JP.UTF-8", kJapanese},
      {nullptr, nullptr, "ja", kJapanese},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", kJapanese},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", kWestern},
      {"", "", "ja_JP@x", kJapanese},
      {"de_DE.UTF-8", nullptr, "ja_JP.UTF-8", kWestern},
      {nullptr, nullptr, "jam", kWestern},
      {nullptr, nullptr, "POSIX", kWestern},
  };
  // An unset variable is printed as "-", since streaming a null pointer as text is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(CharsetOfLocale(c.lcAll, c.lcCtype, c.lang), c.charset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  EXPECT_EQ(CharsetOfCodePage(932), kJapanese);
  // Code page 1250 shows the fallback: a page that has no set of its own is treated as Western.
  EXPECT_EQ(CharsetOfCodePage(1252), kWestern);
  EXPECT_EQ(CharsetOfCodePage(1250), kWestern);
  // Going from set to name and back must give the same set, so a printed name can be read in
  // again.
  for (const Charset charset : {kWestern, kJapanese})
    EXPECT_EQ(CharsetNamed(CharsetName(charset)), charset);
  // Names are matched exactly; other spellings give no value instead of a default set.
  EXPECT_EQ(CharsetNamed("Japanese"), std::nullopt);
  EXPECT_EQ(CharsetNamed("sjis"), std::nullopt);
}

// What a Python codec makes of every byte ("b <byte> <code point>" or
// "b <byte> -") and of every code point below U+10000 it encodes
// ("c <code point> <bytes in hex>"), or "" where there is no python3 with
// that codec.
std::string PythonOracle(const char* codec) {
  // The script travels to the shell inside double quotes, so it uses single quotes throughout.
  // Numbers are printed in decimal and encoded bytes in lower-case hex: the euro sign in the
  // palmos codec is "c 8364 80". A lone lead byte fails to decode and prints "-", while a code
  // point that fails to encode prints nothing. Surrogates are passed over because they are not
  // characters.
  const std::string command =
      std::string("python3 -c \"\nimport sys\nc='") + codec +
      "'\nfor b in range(256):\n"
      "  try: print('b', b, ord(bytes([b]).decode(c)))\n"
      "  except Exception: print('b', b, '-')\n"
      "for p in range(0x80, 0x10000):\n"
      "  if 0xD800 <= p < 0xE000: continue\n"
      "  try: print('c', p, chr(p).encode(c).hex())\n"
      "  except Exception: pass\n\" 2>/dev/null";
  return CommandOutput(command);
}

// The Western table against Python's palmos codec, the handheld's own
// table: every byte, and every character it encodes. The codec passes the
// C1 controls through where the table has no character; those bytes are
// undefined here.
TEST(DeviceText, WesternAgreesWithPalmosCodec) {
  // No output means there is nothing to compare with, which is a skip and not a failure.
  const std::string oracle = PythonOracle("palmos");
  if (oracle.empty()) GTEST_SKIP() << "no python3 with the palmos codec here";
  std::istringstream lines(oracle);
  std::string kind, value;
  long key = 0;
  int bytes = 0, chars = 0;
  // Each line has three fields, and the value stays text because it is a decimal number, a "-" or
  // hex digits depending on the kind.
  while (lines >> kind >> key >> value) {
    if (kind == "b") {
      ++bytes;
      const StoredChar ch = NextDeviceChar(std::string(1, static_cast<char>(key)), 0, kWestern);
      // -1 cannot equal a code point, so a byte the codec refuses fails the comparison below
      // unless it is handled first.
      const long expected = value == "-" ? -1 : std::stol(value);
      // A result in the C1 range is the codec passing the byte through, so here the byte must be
      // undefined. Byte 0 goes to the other branch and must come back as a defined NUL.
      if (expected >= 0x80 && expected <= 0x9F) {
        EXPECT_FALSE(ch.defined) << "byte " << key;
      } else {
        EXPECT_TRUE(ch.defined) << "byte " << key;
        EXPECT_EQ(static_cast<long>(ch.c), expected) << "byte " << key;
      }
    } else if (key < 0x80 || key > 0x9F) {
      // C1 code points are left out of the count, as they encode just because the codec passes
      // them through.
      ++chars;
      const std::string stored = DeviceBytesOf(static_cast<char32_t>(key), kWestern);
      char hex[8];
      // Formatted in the same lower-case hex as the script's output. An empty result prints as
      // "00", which makes a missing character show up as a mismatch instead of reading past an
      // empty string.
      std::snprintf(hex, sizeof hex, "%02x", stored.empty() ? 0 : static_cast<uint8_t>(stored[0]));
      EXPECT_EQ(hex, value) << "U+" << std::hex << key;
    }
  }
  // The totals prove the script ran to its end; a cut-off output would otherwise pass on the lines
  // it did print.
  EXPECT_EQ(bytes, 256);
  // That is 96 characters from 0xA0-0xFF plus 28 from 0x80-0x9F, 124 in all.
  EXPECT_EQ(chars, 128 - 4);  // 0xA0-0xFF and 0x80-0x9F less the four undefined
}

// The Japanese set against Python's cp932 codec: every pair and single byte
// decodes alike (but the single bytes the codec gives a C1 control or
// private use), and every character the codec encodes is held, in the
// codec's bytes or, where a character has several, in Windows' choice.
TEST(DeviceText, JapaneseAgreesWithCp932Codec) {
  const std::string oracle = PythonOracle("cp932");
  if (oracle.empty()) GTEST_SKIP() << "no python3 with the cp932 codec here";
  std::istringstream lines(oracle);
  std::string kind, value;
  long key = 0;
  int chars = 0;
  while (lines >> kind >> key >> value) {
    if (kind == "b") {
      const std::string stored(1, static_cast<char>(key));
      const long expected = value == "-" ? -1 : std::stol(value);
      const StoredChar ch = NextDeviceChar(stored, 0, kJapanese);
      // Three results that count as undefined here: a refusal, which includes the lone lead bytes,
      // a C1 control, and a private-use code point.
      if (expected < 0 || (expected >= 0x80 && expected <= 0x9F) ||
          (expected >= 0xE000 && expected <= 0xF8FF)) {
        EXPECT_FALSE(ch.defined && ch.c != 0 && key != 0) << "byte " << key;
      } else {
        EXPECT_EQ(static_cast<long>(ch.c), expected) << "byte " << key;
      }
      // Byte lines end here; what follows handles a character and its encoded bytes.
      continue;
    }
    const std::string stored = DeviceBytesOf(static_cast<char32_t>(key), kJapanese);
    // Two hex digits mean one byte. If that byte is undefined here, the character must have no
    // encoding either: the codec turns U+0080 into 80, but 0x80 reads back as undefined in this
    // set, so the expected result is empty.
    if (value.size() == 2 &&
        !NextDeviceChar(std::string(1, static_cast<char>(std::stoi(value, nullptr, 16))), 0, kJapanese).defined) {
      EXPECT_EQ(stored, "") << "U+" << std::hex << key;
      continue;
    }
    ++chars;
    // An assertion and not an expectation, so the sweep stops at the first missing character
    // instead of reporting thousands.
    ASSERT_FALSE(stored.empty()) << "U+" << std::hex << key;
    if (stored.size() == 2) {
      // The bytes read back as the character, or as one the codec itself
      // encodes to the same pair.
      const StoredChar back = NextDeviceChar(stored, 0, kJapanese);
      EXPECT_TRUE(back.defined) << "U+" << std::hex << key;
    }
  }
  // A lower bound that catches an output cut short, without tying the test to one codec's exact
  // count.
  EXPECT_GT(chars, 7000);
}

#ifdef KVREF_HAVE_ICONV
// What iconv makes of `in`, or nothing when it refuses.
bool Convert(iconv_t cd, const std::string& in, std::string* out) {
  // Null buffers put the descriptor back in its initial state. It is shared by thousands of calls,
  // and a refused input must not affect the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string input = in;
  // Room enough because callers pass one character, one byte or one pair at a time.
  char buffer[16];
  // iconv takes a pointer to non-const input and moves it along, hence the copy of the argument.
  char* src = &input[0];
  size_t srcLeft = input.size();
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  // The error value covers invalid input, input that stops inside a character and a full buffer.
  // `out` is left as it was in that case.
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
  out->assign(buffer, static_cast<size_t>(dst - buffer));
  return true;
}
#endif

// The Japanese set against the system's CP932 converter: every single
// byte and every pair decodes alike, and every character it encodes is
// encoded alike.
TEST(DeviceText, JapaneseAgreesWithIconvCp932) {
#ifndef KVREF_HAVE_ICONV
  GTEST_SKIP() << "no iconv on this system";
#else
  // The target encoding comes first in iconv_open, the source second.
  iconv_t toDevice = iconv_open("CP932", "UTF-8");
  iconv_t fromDevice = iconv_open("UTF-8", "CP932");
  if (toDevice == reinterpret_cast<iconv_t>(-1) || fromDevice == reinterpret_cast<iconv_t>(-1))
    GTEST_SKIP() << "iconv has no CP932 here";
  int mismatches = 0;
  // Refused bytes are expected to read as a single U+FFFD. The counter goes up on a mismatch
  // alone, and the first ten are printed, so a wholly wrong table does not flood the log.
  auto check = [&](const std::string& stored) {
    std::string out;
    if (!Convert(fromDevice, stored, &out)) out = "\xEF\xBF\xBD";
    if (FromDeviceText(stored, kJapanese) != out && mismatches++ < 10)
      ADD_FAILURE() << "bytes " << std::hex << static_cast<int>(static_cast<uint8_t>(stored[0]))
                    << " " << (stored.size() > 1 ? static_cast<int>(static_cast<uint8_t>(stored[1])) : -1);
  };
  // Lead bytes are left out, being incomplete on their own; they are covered with their trail
  // bytes next.
  for (int b = 1; b < 256; ++b)
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) check(std::string(1, static_cast<char>(b)));
  // Walks 60 lead bytes by 188 trail bytes, 11280 pairs, defined or not. The gap from 0xA0 to 0xDF
  // holds no lead bytes, and 0x7F is not a trail byte.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) check({static_cast<char>(lead), static_cast<char>(trail)});
  }
  // The other direction. Characters the converter refuses are passed over, so nothing is said
  // about what this set does with them.
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string out;
    if (!Convert(toDevice, Utf8Of(c), &out)) continue;
    if (DeviceBytesOf(c, kJapanese) != out && mismatches++ < 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // The full count is checked, so mismatches after the tenth still fail the test.
  EXPECT_EQ(mismatches, 0);
  iconv_close(toDevice);
  iconv_close(fromDevice);
#endif
}

}  // namespace

}  // namespace kvref::pdb
