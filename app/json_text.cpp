/*
 * Builds JSON strings and object members from byte strings that may not be UTF-8. JsonString makes
 * the readable value and HexBytes the exact one; the two member functions join them, adding the
 * hex member on their own conditions. They return bare members without braces, for the caller to
 * place inside an object.
 */
#include "app/json_text.h"

#include "common/error.h"
#include "pdb/charset.h"

namespace kvref::app {

std::string JsonString(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      const size_t n = Utf8Length(p, end);
      // Only one byte is given up, so the next is tried afresh as a start: E2 96 at the end of the
      // input gives two U+FFFD.
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string HexBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Where char is signed, 0xFF would be -1 and index before the table; unsigned, it gives 15 and
    // 15, "ff".
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string JsonTextMembers(const std::string& key, const std::string& bytes,
                            const std::string& separator) {
  std::string out = JsonString(key) + ": " + JsonString(bytes);
  if (!IsValidUtf8(bytes))
    out += separator + JsonString(key + "_hex") + ": \"" + HexBytes(bytes) + "\"";
  return out;
}

std::string JsonDeviceTextMembers(const std::string& key, const std::string& stored,
                                  pdb::Charset charset, const std::string& separator) {
  std::string out = JsonString(key) + ": " + JsonString(pdb::FromDeviceText(stored, charset));
  // Text that was not UTF-8 was stored as typed, and text may have been
  // written in the other set; the hex member keeps it recoverable.
  if (pdb::HasNonAscii(stored))
    out += separator + JsonString(key + "_hex") + ": \"" + HexBytes(stored) + "\"";
  return out;
}

}  // namespace kvref::app
