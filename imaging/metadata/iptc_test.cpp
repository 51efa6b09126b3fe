/*
 * Checks which caption comes out of hand-built IPTC bytes, and whether those bytes are found
 * inside an image resource block. One test sends datasets through CaptionOf and compares the UTF-8
 * result, the other wraps datasets in a block and expects them back byte for byte. The helpers in
 * metadata_maker.h build the input, so a case breaks the bytes only after they were built whole.
 */
#include "imaging/metadata/iptc.h"

#include <gtest/gtest.h>

#include "tests/helpers/metadata_maker.h"

namespace kvref::imaging {

namespace {

// The pointer is good only while `s` lives; a temporary passed here lasts to the end of the
// calling statement.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Starts from empty fields, because a caption already set would be kept and hide what was read.
std::optional<std::string> CaptionOf(const std::string& datasets) {
  CaptionFields fields;
  ReadIptcCaptionFields(Bytes(datasets), datasets.size(), &fields);
  return fields.iptcCaption;
}

TEST(Iptc, CaptionInTheCharacterSetNamed) {
  const std::string utf8 = "\x1B%G";
  // In the bad-byte row a lone E9 is not valid UTF-8 and comes back as EF BF BD, the replacement
  // character. With Latin-1 named, C3 and A9 are decoded as two characters, giving four bytes.
  const struct {
    const char* name;
    std::string datasets;
    std::optional<std::string> caption;
  } cases[] = {
      {"UTF-8 named", IptcDatasets({{{1, 90}, utf8}, {{2, 120}, "Caf\xC3\xA9"}}), "Caf\xC3\xA9"},
      {"UTF-8 named, a bad byte", IptcDatasets({{{1, 90}, utf8}, {{2, 120}, "Caf\xE9"}}),
       "Caf\xEF\xBF\xBD"},
      {"none named, UTF-8", IptcDatasets({{{2, 120}, "Caf\xC3\xA9"}}), "Caf\xC3\xA9"},
      {"none named, Latin-1", IptcDatasets({{{2, 120}, "Caf\xE9"}}), "Caf\xC3\xA9"},
      {"Latin-1 named", IptcDatasets({{{1, 90}, "\x1B-A"}, {{2, 120}, "\xC3\xA9"}}),
       "\xC3\x83\xC2\xA9"},
      {"another set, ASCII", IptcDatasets({{{1, 90}, "\x1B(B"}, {{2, 120}, "Plain"}}), "Plain"},
      {"another set, not ASCII", IptcDatasets({{{1, 90}, "\x1B$B"}, {{2, 120}, "\x1B$B\x46\x7C"}}),
       std::nullopt},
      {"other datasets first",
       IptcDatasets({{{2, 5}, "Object"}, {{2, 25}, "kw"}, {{2, 120}, "Cap"}}), "Cap"},
      {"no caption", IptcDatasets({{{2, 5}, "Object"}}), std::nullopt},
      {"first caption counts", IptcDatasets({{{2, 120}, "One"}, {{2, 120}, "Two"}}), "One"},
      {"length past the end", IptcDatasets({{{2, 120}, "Cap"}}).substr(0, 6), std::nullopt},
      {"extended length",
       std::string("\x1C\x02\x78\x80\x04\0\0\0\x03"
                   "Cap",
                   12),
       std::nullopt},
      {"not datasets", std::string("garbage"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionOf(c.datasets), c.caption) << c.name;
}

TEST(Iptc, FoundAmongImageResources) {
  const std::string iptc = IptcDatasets({{{2, 120}, "Odd"}});
  const std::string block = ImageResourcesWithIptc(iptc);
  EXPECT_EQ(IptcFromImageResources(Bytes(block), block.size()), iptc);
  // Cut inside the IPTC resource, or with a size larger than the block.
  EXPECT_FALSE(IptcFromImageResources(Bytes(block), block.size() - 4));
  std::string lying = block;
  // Counted back from the end, so the datasets must be the block's last bytes. The index hits the
  // third of four big-endian size bytes: a size of 8 becomes 0x7F08, or 32,520.
  lying[lying.size() - iptc.size() - 2] = '\x7F';
  EXPECT_FALSE(IptcFromImageResources(Bytes(lying), lying.size()));
  EXPECT_FALSE(IptcFromImageResources(Bytes(std::string("8BIM")), 4));
}

}  // namespace

}  // namespace kvref::imaging
