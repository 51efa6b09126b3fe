/*
 * Compares the built database with offsets and bytes written out as literals rather than taken
 * from the writer's constants, so a changed constant shows up as a failure. Further cases try the
 * limits on caption length and pixel count, the byte order of a pixel, and reading the result back
 * through ParsePdb.
 */
#include "pdb/thumbnail_writer.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/test_util.h"

namespace kvref::pdb {

namespace {

// Neighbouring pixels differ by 13 and the values wrap at 16 bits: pixel 157 is 65529, pixel 158
// is 65542 - 65536 = 6. A pixel written out of place therefore shows.
std::vector<uint16_t> Ramp() {
  std::vector<uint16_t> pixels(4800);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 13 + 0xF800);
  return pixels;
}

// The length is passed because many of these literals hold zero bytes, where a plain conversion
// from const char* would stop.
std::string Hex(const char* bytes, size_t n) { return std::string(bytes, n); }

TEST(ThumbnailWriter, FixedLayout) {
  const auto pixels = Ramp();
  const std::string db = BuildThumbnailDatabase("pic_TN.", "pic", "A caption", pixels);
  // Fatal, because substr throws when its start lies past the end of a short result.
  ASSERT_EQ(db.size(), 10008u);
  EXPECT_EQ(db.substr(0, 32), std::string("pic_TN.") + std::string(25, '\0'));
  EXPECT_EQ(db.substr(32, 2), Hex("\x01\x48", 2));
  EXPECT_EQ(db.substr(60, 8), "BNRISaRf");
  EXPECT_EQ(db.substr(76, 2), Hex("\x00\x03", 2));
  // The three offsets are 0x68 = 104, 0x25FC = 9724 and 0x2698 = 9880; the last two bytes are the
  // gap before the first record.
  EXPECT_EQ(db.substr(78, 26), Hex("\x00\x00\x00\x68\x40\x00\x00\x01"
                                   "\x00\x00\x25\xFC\x40\x00\x00\x02"
                                   "\x00\x00\x26\x98\x40\x00\x00\x03"
                                   "\x00\x00",
                                   26));
  // Picture record.
  EXPECT_EQ(db.substr(104, 20), Hex("\x25\x94\0\0\0\0\0\0\x00\x50\x00\x3C\0\0\x00\x10\x25\x80\0\0", 20));
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(db[124 + 2 * i]), pixels[i] >> 8) << i;
    ASSERT_EQ(static_cast<uint8_t>(db[125 + 2 * i]), pixels[i] & 0xFF) << i;
  }
  // Caption record.
  EXPECT_EQ(db.substr(9724, 36), Hex("\x00\x9C\x00\x01", 4) + std::string(28, '\0') +
                                     Hex("\x04\x00\x00\x00", 4));
  EXPECT_EQ(db.substr(9760, 120), "A caption" + std::string(111, '\0'));
  // Information record.
  EXPECT_EQ(db.substr(9880, 28), Hex("\x00\x80\x00\x06\x00\x00\x00\x48\x00\x00\x00\x08", 12) +
                                     std::string(16, '\0'));
  EXPECT_EQ(db.substr(9908, 10), "image/jpeg");
  EXPECT_EQ(db.substr(9918, 58), std::string(58, '\0'));
  EXPECT_EQ(db.substr(9976, 32), "pic" + std::string(29, '\0'));
}

TEST(ThumbnailWriter, CaptionLengths) {
  // 31 and 32 stand on either side of kMaxCaptionBytes; 0 leaves the field entirely zero.
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{0, true}, {1, true}, {31, true}, {32, false}, {200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string caption(c.length, 'c');
    if (!c.fits) {
      EXPECT_THROW(BuildThumbnailDatabase("t_TN.", "t", caption, Ramp()), Error);
      continue;
    }
    const std::string db = BuildThumbnailDatabase("t_TN.", "t", caption, Ramp());
    EXPECT_EQ(db.substr(9760, 120), caption + std::string(120 - c.length, '\0'));
  }
}

TEST(ThumbnailWriter, RefusesOtherPixelCounts) {
  // No pixels, one too few and one too many for 80 x 60 = 4800.
  for (size_t n : {0u, 4799u, 4801u}) {
    EXPECT_THROW(BuildThumbnailDatabase("t_TN.", "t", "", std::vector<uint16_t>(n)), Error) << n;
  }
}

TEST(ThumbnailWriter, PixelIsBigEndian) {
  std::vector<uint16_t> pixels(4800, 0);
  // The two bytes differ, so writing the low byte first would give 00 F8 and fail.
  pixels[0] = 0xF800;
  const std::string db = BuildThumbnailDatabase("t_TN.", "t", "", pixels);
  EXPECT_EQ(db.substr(124, 4), Hex("\xF8\x00\x00\x00", 4));
}

TEST(ThumbnailWriter, ParsesAsThreeRecords) {
  const std::string db = BuildThumbnailDatabase("p_TN.", "p", "x", Ramp());
  ParsedPdb pdb = ParsePdb(db);
  EXPECT_EQ(pdb.name, "p_TN.");
  EXPECT_EQ(pdb.type, "BNRI");
  EXPECT_EQ(pdb.creator, "SaRf");
  ASSERT_EQ(pdb.records.size(), 3u);
  EXPECT_EQ(pdb.records[0].bytes.size(), 9620u);
  EXPECT_EQ(pdb.records[1].bytes.size(), 156u);
  EXPECT_EQ(pdb.records[2].bytes.size(), 128u);
}

}  // namespace

}  // namespace kvref::pdb
