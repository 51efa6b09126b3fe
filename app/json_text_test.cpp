/*
 * Compares the JSON strings and members with exact expected bytes. The table puts each input
 * through both JsonString and IsValidUtf8, so that the replacement of bytes and the verdict that
 * decides on a hex member stay in step. The second test covers that member, with the default
 * separator and a given one.
 */
#include "app/json_text.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kvref::app {

namespace {

TEST(JsonText, Strings) {
  struct Case {
    std::string bytes, json;
    // Judges the input bytes, not the output: control characters, NUL included, are valid UTF-8
    // although they are escaped.
    bool utf8;
  } cases[] = {
      {"", "\"\"", true},
      {"plain 123", "\"plain 123\"", true},
      {"quote \" backslash \\ slash /", "\"quote \\\" backslash \\\\ slash /\"", true},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\"", true},
      {std::string("\0\x01\x1b\x1f\x7f", 5), "\"\\u0000\\u0001\\u001b\\u001f\\u007f\"", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8", "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\"",
       true},
      // Each byte outside valid UTF-8 becomes U+FFFD.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\"", false},
      {"\xE2\x96", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},           // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},           // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // a surrogate
      {"\xF4\x90\x80\x80x", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.bytes), c.json);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8);
  }
}

TEST(JsonText, HexMemberOnlyForOtherBytes) {
  EXPECT_EQ(JsonTextMembers("name", "photo"), "\"name\": \"photo\"");
  EXPECT_EQ(JsonTextMembers("name", "a\"\n"), "\"name\": \"a\\\"\\n\"");
  // The length is given because a plain literal would end at the NUL, leaving only FF.
  EXPECT_EQ(JsonTextMembers("name", std::string("\xFF\0z", 3), ",\n"),
            "\"name\": \"\xEF\xBF\xBD\\u0000z\",\n\"name_hex\": \"ff007a\"");
  EXPECT_EQ(HexBytes(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

}  // namespace

}  // namespace kvref::app
