/*
 * Brings raw metadata text to UTF-8, tidies it to one line and picks the caption. ChooseOwnCaption
 * takes the fields in order of preference, tidies each one it reaches and passes over those that
 * IsCameraBoilerplate recognises. Conversion and tidying treat bad bytes differently: ValidUtf8
 * replaces them with U+FFFD, while TidyCaptionText keeps them, so text should be converted before
 * it is tidied. No state is kept between calls.
 */
#include "imaging/metadata/caption_fields.h"

#include "common/error.h"

namespace kvref::imaging {

// The lead byte's top bits give the length and the following bytes carry six bits each, highest
// first: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. The range of `c` is not checked,
// so callers replace surrogates beforehand.
void AppendUtf8Code(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Lower case for ASCII letters only: the phrases are ASCII, and other
// letters stay as they are.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Phrases cameras and their software write into the description fields by
// themselves, lower case.
const char* const kCameraPhrases[] = {
    "olympus digital camera",   "sony dsc",
    "digital camera",           "konica minolta digital camera",
    "minolta digital camera",   "samsung camera pictures",
    "samsung digital camera",   "pentax digital camera",
    "leica digital camera",     "kodak digital still camera",
    "sanyo digital camera",     "casio qv digital",
    "digital still camera",     "exif_jpeg_picture",
    "default",                  "dcim",
};

}  // namespace

std::string ValidUtf8(const std::string& bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const size_t n = *p < 0x80 ? 1 : Utf8Length(p, end);
    if (n == 0) {
      AppendUtf8Code(&out, 0xFFFD);
      // Stepping a single byte lets good text right after a bad byte survive: "ok\xFFok" keeps
      // both words.
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return out;
}

std::string Utf8OrWindows1252(const std::string& bytes) {
  // The choice covers the whole string: one bad byte has everything read as Windows-1252, and a
  // valid two-byte sequence beside it then becomes two characters.
  return IsValidUtf8(bytes) ? bytes : Windows1252ToUtf8(bytes);
}

std::string Windows1252ToUtf8(const std::string& bytes) {
  // 0x80-0x9F in Windows-1252; 0 where the code page leaves a hole.
  static const uint16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  // The bytes must be unsigned: as a signed char, 0x80 and up would be negative and miss the
  // table.
  for (unsigned char c : bytes) {
    uint32_t code = c;
    // From 0xA0 up the byte is its own code point. Below that, 0x93 takes entry 19, U+201C, and
    // 0x81 finds a hole and becomes U+FFFD.
    if (c >= 0x80 && c < 0xA0) code = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
    AppendUtf8Code(&out, code);
  }
  return out;
}

std::string TidyCaptionText(const std::string& text) {
  std::string out;
  bool space = false;  // a space is owed before the next character
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    size_t n = *p < 0x80 ? 1 : Utf8Length(p, end);
    if (n == 0) n = 1;  // a stray byte: kept, the character set's conversion judges it
    bool blank = false;
    if (n == 1) {
      blank = *p <= 0x20 || *p == 0x7F;
    } else if (n == 2) {
      // C1 controls and the no-break space.
      blank = p[0] == 0xC2 && (p[1] < 0xA0 || p[1] == 0xA0);
    } else if (n == 3) {
      // The ideographic space, line and paragraph separators.
      blank = (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) ||
              (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9));
    }
    if (blank) {
      // Nothing is owed while `out` is empty, which drops leading blanks; a space still owed at
      // the end is never written, which drops trailing ones.
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
  }
  return out;
}

bool IsCameraBoilerplate(const std::string& text, const std::string& make,
                         const std::string& model) {
  const std::string lower = AsciiLower(TidyCaptionText(text));
  // Blank text counts as boilerplate, so ChooseOwnCaption needs no separate test for it.
  if (lower.empty()) return true;
  for (const char* phrase : kCameraPhrases)
    if (lower == phrase) return true;
  // Tidying the joined name also removes the extra space when make or model is empty.
  const std::string camera[] = {TidyCaptionText(make), TidyCaptionText(model),
                                TidyCaptionText(make + " " + model)};
  for (const std::string& name : camera)
    if (!name.empty() && lower == AsciiLower(name)) return true;
  return false;
}

std::string ChooseOwnCaption(const CaptionFields& fields) {
  const std::optional<std::string>* const order[] = {&fields.xmpTitle, &fields.xmpDescription,
                                                     &fields.iptcCaption, &fields.exifDescription,
                                                     &fields.xpTitle};
  for (const std::optional<std::string>* field : order) {
    if (!*field) continue;
    const std::string text = TidyCaptionText(**field);
    if (!IsCameraBoilerplate(text, fields.make, fields.model)) return text;
  }
  return "";
}

}  // namespace kvref::imaging
