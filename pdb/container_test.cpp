/*
 * Checks the container's bytes against literal layouts, so a shifted or byte-swapped field shows
 * at its exact offset.
 */
#include "pdb/container.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kvref::pdb {

namespace {

// Header with fixed attributes, type and creator; the tests vary the name and the count.
std::string Header(const std::string& name, uint16_t n) {
  std::string out;
  AppendPdbHeader(&out, PdbHeader{name, {0x01, 0xC8}, "rwdt", "SaRf", n});
  return out;
}

TEST(PdbContainer, HeaderLayout) {
  std::string h = Header("pic", 0x1234);
  ASSERT_EQ(h.size(), 78u);
  EXPECT_EQ(h.substr(0, 3), "pic");
  // The name takes 3 of its 32 bytes, and the other 29 must be zero.
  EXPECT_EQ(h.substr(3, 29), std::string(29, '\0'));
  EXPECT_EQ(h.substr(32, 2), std::string("\x01\xC8", 2));
  EXPECT_EQ(h.substr(34, 26), std::string(26, '\0'));  // version to sort info
  EXPECT_EQ(h.substr(60, 8), "rwdtSaRf");
  EXPECT_EQ(h.substr(68, 8), std::string(8, '\0'));
  EXPECT_EQ(h.substr(76, 2), "\x12\x34");
}

TEST(PdbContainer, NameFieldLimits) {
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{0, true}, {1, true}, {31, true}, {32, false}, {40, false}};
  // Length 31 is the longest that leaves room for a NUL; 32 would fill the field and must throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name(c.length, 'n');
    if (!c.fits) {
      EXPECT_THROW(Header(name, 1), Error);
      continue;
    }
    std::string h = Header(name, 1);
    EXPECT_EQ(h.substr(0, c.length), name);
    EXPECT_EQ(h.substr(c.length, 32 - c.length), std::string(32 - c.length, '\0'));
  }
}

TEST(PdbContainer, EntryAndGap) {
  std::string out;
  // 104 is where the first record starts in a database of three: 78 + 3 * 8 + 2, or 0x68.
  AppendPdbEntry(&out, 104, 1);
  // Distinct bytes make a wrong byte order visible.
  AppendPdbEntry(&out, 0x01020304, 0x00ABCDEF);
  AppendPdbGap(&out);
  EXPECT_EQ(out, std::string("\x00\x00\x00\x68\x40\x00\x00\x01"
                             "\x01\x02\x03\x04\x40\xAB\xCD\xEF"
                             "\x00\x00",
                             18));
}

}  // namespace

}  // namespace kvref::pdb
