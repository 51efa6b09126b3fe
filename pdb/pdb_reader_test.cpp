/*
 * Checks the database reader against databases made by the program's own writers. The damage tests
 * build a good database, change a few bytes, cut it or lengthen it, and compare the whole error
 * message, so both the check that fires and its numbers are pinned. The round-trip tests write
 * known content, decode it and expect the same content back. The remaining tests cover the
 * container fields, bit widening and reading from disk. Offsets in the tests are absolute file
 * positions, so a change in either writer's layout means working them out again.
 */
#include "pdb/pdb_reader.h"

#include <functional>

#include <gtest/gtest.h>

#include "common/error.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/test_util.h"

namespace kvref::pdb {

namespace {

// Passed as the `describe` argument. The reader's messages begin with it, so the expected texts
// below hold just what follows.
const char kDescribe[] = "the database 'x.pdb'";

// A reference database as the writer makes it for `photo`.
std::string ReferenceBytes(const std::string& photo) {
  // The writer used here goes from file to file, so the photograph passes through a temporary
  // directory and the database is read back from it.
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", photo);
  WriteReferenceDatabase(dir / "p.jpg", "p", dir / "p.pdb");
  return ReadFileBytes(dir / "p.pdb");
}

// 80 x 60 = 4800 values, cut to 16 bits. As 7919 is odd, i * 7919 does not repeat modulo 65536
// within that range, so no two pixels are equal and a shifted or swapped pixel shows up in a
// comparison.
std::vector<uint16_t> TestPixels() {
  std::vector<uint16_t> pixels(imaging::kThumbWidth * imaging::kThumbHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 7919 + 3);
  return pixels;
}

std::string ThumbnailBytes() {
  return BuildThumbnailDatabase("pic_TN.", "pic", "A caption", TestPixels());
}

// Overwrites two bytes in place, high byte first, as the format stores its numbers. Both positions
// must already exist in the string; nothing is appended.
void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>((v >> 8) & 0xFF);
  (*s)[at + 1] = static_cast<char>(v & 0xFF);
}

// Two big-endian halves, high half first: 20000 (0x00004E20) is stored as 00 00 4E 20.
void Put32(std::string* s, size_t at, uint32_t v) {
  Put16(s, at, v >> 16);
  Put16(s, at + 2, v & 0xFFFF);
}

// Offset of record list entry `i`.
size_t Entry(size_t i) { return 78 + 8 * i; }

// The message ReadPdb and the decoders throw for `bytes`, or "" if none.
std::string DecodeError(const std::string& bytes) {
  // Runs the stages in the order the reader needs: container, kind, then that kind's decoder. The
  // first check to fail gives the message, so damage meant for a decoder must leave the container
  // acceptable. An exception that is not an Error is not caught here and fails the test.
  try {
    const PdbFile pdb = ReadPdb(bytes, kDescribe);
    if (KindOf(pdb) == PdbKind::kReference)
      DecodeReference(pdb, bytes);
    else
      DecodeThumbnail(pdb, bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

struct Damage {
  const char* what;
  // Changes the bytes in place and may also change their number.
  std::function<void(std::string*)> damage;
  const char* message;  // the whole message after kDescribe
};

// The undamaged database must decode first; otherwise a message could come from a fault that was
// there before the damage. Each case then works on its own copy, so damages do not add up.
void CheckDamage(const std::string& good, const std::vector<Damage>& cases) {
  ASSERT_EQ(DecodeError(good), "");
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(&bytes);
    EXPECT_EQ(DecodeError(bytes), std::string(kDescribe) + c.message);
  }
}

// A 10000-byte photograph: records at 104, 4208 and 8312 in 10128 bytes.
TEST(PdbReader, DamagedReferenceDatabases) {
  // 10000 bytes are two full blocks and 1808 more, so 3 records. The list ends at 78 + 8 * 3 =
  // 102, two bytes of gap put record 0 at 104, and the file has 80 + 16 * 3 + 10000 = 10128 bytes.
  const std::string good = ReferenceBytes(PseudoRandomBytes(10000, 1));
  ASSERT_EQ(good.size(), 10128u);
  // A record's size is not stored but follows from the next offset or the end of the file, so one
  // changed offset resizes the record before it. Moving record 1 to 108 leaves record 0 with 108 -
  // 104 = 4 bytes, and dropping the last byte leaves record 2 with 10127 - 8312 - 8 = 1807 bytes
  // of data. The count is taken as unsigned: 65535 records need 78 + 8 * 65535 = 524358 bytes.
  CheckDamage(good, {
      {"cut inside the header", [](std::string* s) { s->resize(40); },
       " is cut short: its header needs 78 bytes and it has 40"},
      {"empty file", [](std::string* s) { s->clear(); },
       " is cut short: its header needs 78 bytes and it has 0"},
      {"cut inside the record list", [](std::string* s) { s->resize(90); },
       " is cut short: its list of 3 records needs 102 bytes and it has 90"},
      {"record count far too large", [](std::string* s) { Put16(s, 76, 65535); },
       " is cut short: its list of 65535 records needs 524358 bytes and it has 10128"},
      {"name without NUL", [](std::string* s) { s->replace(0, 32, 32, 'A'); },
       " has no NUL in its 32-byte name field, so the name has no end"},
      {"record 0 inside the record list", [](std::string* s) { Put32(s, Entry(0), 90); },
       ": record 0 starts at 90, inside the record list (which ends at 102)"},
      {"record 0 inside the header", [](std::string* s) { Put32(s, Entry(0), 0); },
       ": record 0 starts at 0, inside the record list (which ends at 102)"},
      {"record past the end", [](std::string* s) { Put32(s, Entry(2), 20000); },
       ": record 2 starts at 20000, past the end of the file (10128 bytes)"},
      {"offset near 4 GiB", [](std::string* s) { Put32(s, Entry(2), 0xFFFFFFF0u); },
       ": record 2 starts at 4294967280, past the end of the file (10128 bytes)"},
      {"offsets out of order", [](std::string* s) { Put32(s, Entry(2), 500); },
       ": record 2 starts at 500, before record 1 (at 4208): the record offsets are out of "
       "order"},
      {"wrong tag", [](std::string* s) { (*s)[4208 + 3] = 'X'; },
       ": record 1 is tagged 'DBLX' instead of 'DBLK'"},
      {"tag with control bytes", [](std::string* s) { s->replace(104, 4, "\x1b[2J"); },
       ": record 0 is tagged 0x1B5B324A instead of 'DBLK'"},
      {"block length too small", [](std::string* s) { Put32(s, 4208 + 4, 4095); },
       ": record 1 says it holds 4095 bytes, but 4096 follow its block header"},
      {"last block length too large", [](std::string* s) { Put32(s, 8312 + 4, 1809); },
       ": record 2 says it holds 1809 bytes, but 1808 follow its block header"},
      {"file one byte short", [](std::string* s) { s->pop_back(); },
       ": record 2 says it holds 1808 bytes, but 1807 follow its block header"},
      {"a middle record not full",
       [](std::string* s) {
         // Record 0 shrinks to 4207 - 104 = 4103 bytes, which is 4095 after its block header. Its
         // length field has to be lowered to match, or the length check would fail first and the
         // rule about full blocks would not be reached.
         Put32(s, Entry(1), 4207);
         Put32(s, 104 + 4, 4095);
       },
       ": record 0 holds 4095 bytes; every record but the last holds 4096"},
      {"a record too short for its header",
       [](std::string* s) { Put32(s, Entry(1), 108); },
       ": record 0 is 4 bytes, too short for its 8-byte block header"},
      {"empty record", [](std::string* s) { Put32(s, Entry(1), 104); },
       ": record 0 is 0 bytes, too short for its 8-byte block header"},
      {"no records", [](std::string* s) { Put16(s, 76, 0); },
       " has no records; a reference database has at least one"},
      {"unknown type", [](std::string* s) { s->replace(60, 8, "TEXtREAd"); },
       " is not a database this program makes (type 'TEXt', creator 'REAd')"},
      {"right type, other creator", [](std::string* s) { s->replace(64, 4, "SaRg"); },
       " is not a database this program makes (type 'rwdt', creator 'SaRg')"},
      {"type with control bytes", [](std::string* s) { s->replace(60, 4, std::string("\0\x07\n\x7f", 4)); },
       " is not a database this program makes (type 0x00070A7F, creator 'SaRf')"},
  });
}

TEST(PdbReader, LastBlockOverFullIsRefused) {
  // One record holding 4097 bytes: the length matches the record, but no
  // block is larger than 4096.
  std::string bytes = ReferenceBytes("");
  // An empty photograph gives a 96-byte file with one record at 88 that is just a block header.
  // The last record runs to the end of the file, so appending data enlarges it without touching
  // the record list.
  bytes += std::string(4097, 'j');
  Put32(&bytes, 88 + 4, 4097);
  EXPECT_EQ(DecodeError(bytes),
            std::string(kDescribe) + ": record 0 holds 4097 bytes; a block holds at most 4096");
}

// Records at 104, 9724, 9880 in 10008 bytes.
TEST(PdbReader, DamagedThumbnailDatabases) {
  // The offsets give the fixed record sizes: 9724 - 104 = 9620, 9880 - 9724 = 156 and 10008 - 9880
  // = 128. Moving record 1 to 9725 makes the picture one byte too long and the caption one byte
  // too short; the message names the picture because it is checked first. In the other cases the
  // record sizes stay right and one field inside a record is wrong, or the end of the file moves
  // and changes record 2.
  CheckDamage(ThumbnailBytes(), {
      {"two records", [](std::string* s) { Put16(s, 76, 2); },
       " has 2 records; a thumbnail database has 3"},
      {"a byte too many", [](std::string* s) { s->push_back('\0'); },
       ": record 2 (the information) is 129 bytes instead of 128"},
      {"picture record too long", [](std::string* s) { Put32(s, Entry(1), 9725); },
       ": record 0 (the picture) is 9621 bytes instead of 9620"},
      {"caption length field", [](std::string* s) { Put16(s, 9724, 157); },
       ": record 1 (the caption) gives its length as 157 instead of 156"},
      {"picture length field", [](std::string* s) { Put16(s, 104, 9619); },
       ": record 0 (the picture) gives its length as 9619 instead of 9620"},
      {"width", [](std::string* s) { Put16(s, 104 + 8, 81); },
       ": record 0 (the picture) is 81 x 60 pixels instead of 80 x 60"},
      {"height", [](std::string* s) { Put16(s, 104 + 10, 0); },
       ": record 0 (the picture) is 80 x 0 pixels instead of 80 x 60"},
      {"depth", [](std::string* s) { Put16(s, 104 + 14, 8); },
       ": record 0 (the picture) has 8 bits per pixel instead of 16"},
      {"pixel byte count", [](std::string* s) { Put16(s, 104 + 16, 9601); },
       ": record 0 (the picture) gives 9601 bytes of pixels instead of 9600"},
      {"cut inside the last record", [](std::string* s) { s->resize(9990); },
       ": record 2 (the information) is 110 bytes instead of 128"},
  });
}

TEST(PdbReader, DecoderRefusesTheOtherKind) {
  const std::string thumb = ThumbnailBytes();
  const std::string ref = ReferenceBytes("photo");
  try {
    // The decoder is called directly, since DecodeError would pick the matching one. This shows
    // that a decoder checks the kind itself and does not rely on its caller having used KindOf.
    DecodeReference(ReadPdb(thumb, kDescribe), thumb);
    // Records the failure and carries on, so the opposite direction below is still tested.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string(kDescribe) + " is a thumbnail database, not a reference database");
  }
  try {
    DecodeThumbnail(ReadPdb(ref, kDescribe), ref);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string(kDescribe) + " is a reference database, not a thumbnail database");
  }
}

TEST(PdbReader, ContainerFields) {
  // 8192 is exactly two blocks, so a third record follows that holds a block header and no data.
  const std::string bytes = ReferenceBytes(PseudoRandomBytes(8192, 2));
  const PdbFile pdb = ReadPdb(bytes, kDescribe);
  EXPECT_EQ(pdb.describe, kDescribe);
  EXPECT_EQ(pdb.name, "p");
  EXPECT_EQ(pdb.attributes, 0x01C8);
  EXPECT_EQ(pdb.type, "rwdt");
  EXPECT_EQ(pdb.creator, "SaRf");
  ASSERT_EQ(pdb.records.size(), 3u);
  // A full record is 8 + 4096 = 4104 bytes, hence 104 + 4104 = 4208 and 4208 + 4104 = 8312.
  const uint32_t offsets[] = {104, 4208, 8312}, sizes[] = {4104, 4104, 8};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pdb.records[i].offset, offsets[i]);
    EXPECT_EQ(pdb.records[i].size, sizes[i]);
    EXPECT_EQ(pdb.records[i].attributes, 0x40);
    // Unique IDs count from 1, while records are indexed from 0.
    EXPECT_EQ(pdb.records[i].uniqueId, i + 1);
  }
  EXPECT_EQ(KindOf(pdb), PdbKind::kReference);
}

// The container alone allows empty records and no gap after the list;
// only a kind's decoder knows what its records must hold.
TEST(PdbReader, ContainerAllowsEmptyRecords) {
  // The file ends where the list does, at 78 + 16 = 94, and both records start there. An offset
  // equal to the file size and two equal offsets must therefore both be accepted, giving size 0.
  std::string bytes(78 + 16, '\0');
  bytes.replace(0, 4, "name");
  bytes.replace(60, 8, "DATAtest");
  Put16(&bytes, 76, 2);
  Put32(&bytes, Entry(0), 94);
  Put32(&bytes, Entry(1), 94);
  const PdbFile pdb = ReadPdb(bytes, kDescribe);
  ASSERT_EQ(pdb.records.size(), 2u);
  EXPECT_EQ(pdb.records[0].size, 0u);
  EXPECT_EQ(pdb.records[1].size, 0u);
  EXPECT_EQ(pdb.name, "name");
  // The container is valid, but its type and creator belong to neither kind.
  EXPECT_THROW(KindOf(pdb), Error);
}

TEST(PdbReader, ReferenceRoundTrip) {
  // Sizes on both sides of a block boundary: 4095 fits one record, while 4096 needs a second,
  // empty one, as size / 4096 + 1 gives 2.
  for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 10000}) {
    SCOPED_TRACE(size);
    const std::string photo = PseudoRandomBytes(size, static_cast<unsigned>(size) + 5);
    const std::string bytes = ReferenceBytes(photo);
    const PdbFile pdb = ReadPdb(bytes, kDescribe);
    ASSERT_EQ(pdb.records.size(), size / 4096 + 1);
    EXPECT_EQ(DecodeReference(pdb, bytes).photo, photo);
  }
}

TEST(PdbReader, ThumbnailRoundTrip) {
  // 31 characters are the longest name or title that leaves room for a NUL in a 32-byte field. The
  // last case shows that a slash, a tab and an escape byte come back unchanged, so whoever
  // displays these strings gets the raw bytes.
  struct Case {
    std::string name, title, caption;
  } cases[] = {
      {"pic_TN.", "pic", "A caption"},
      {"_TN.", "", ""},
      {std::string(31, 'n'), std::string(31, 't'), std::string(31, 'c')},
      {"dir/with space_TN.", "dir/with space", "caption\twith\x1b[31m controls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string bytes = BuildThumbnailDatabase(c.name, c.title, c.caption, TestPixels());
    const PdbFile pdb = ReadPdb(bytes, kDescribe);
    EXPECT_EQ(pdb.name, c.name);
    // Differs from the 0x01C8 of a reference database.
    EXPECT_EQ(pdb.attributes, 0x0148);
    ASSERT_EQ(KindOf(pdb), PdbKind::kThumbnail);
    const ThumbnailInfo info = DecodeThumbnail(pdb, bytes);
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.height, 60);
    EXPECT_EQ(info.pixels, TestPixels());
    EXPECT_EQ(info.caption, c.caption);
    EXPECT_EQ(info.title, c.title);
  }
}

// A caption field filled to its end (no NUL) is taken whole, not read past.
TEST(PdbReader, FullCaptionField) {
  std::string bytes = ThumbnailBytes();
  // The caption field is the last 120 bytes of record 1, 9760 to 9880, where record 2 begins. With
  // no NUL, the field's length is the sole limit on the caption. Replacing 120 bytes with 120
  // keeps the offsets valid.
  bytes.replace(9760, 120, 120, 'z');
  const ThumbnailInfo info = DecodeThumbnail(ReadPdb(bytes, kDescribe), bytes);
  EXPECT_EQ(info.caption, std::string(120, 'z'));
  EXPECT_EQ(info.title, "pic");
}

TEST(PdbReader, WidensRgb565ByBitReplication) {
  // For 0x8410 red and blue are 16 and green is 32: 16 << 3 | 16 >> 2 = 132 and 32 << 2 | 32 >> 4
  // = 130. The single-bit and near-half values would catch a plain shift, which the extremes 0
  // and, for black, all channels could not.
  struct Case {
    uint16_t pixel;
    uint8_t r, g, b;
  } cases[] = {
      {0x0000, 0, 0, 0},       {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0},
      {0x07E0, 0, 255, 0},     {0x001F, 0, 0, 255},     {0x8410, 132, 130, 132},
      {0x0821, 8, 4, 8},       {0x7BEF, 123, 125, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    uint8_t rgb[3];
    WidenRgb565(c.pixel, rgb);
    EXPECT_EQ(rgb[0], c.r);
    EXPECT_EQ(rgb[1], c.g);
    EXPECT_EQ(rgb[2], c.b);
  }
  // Built by hand at 2 x 1, since ThumbnailImage takes the dimensions from the struct. The result
  // is six bytes in red, green, blue order.
  ThumbnailInfo info;
  info.width = 2;
  info.height = 1;
  info.pixels = {0xF800, 0x001F};
  const imaging::Image image = ThumbnailImage(info);
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

TEST(PdbReader, FileReadingRefusesOversizedFilesUnread) {
  TempDir dir;
  // A sparse file: its size is checked before anything is read.
  WriteFileBytes(dir / "big.pdb", "");
  // One byte over the limit, the smallest size that must be refused.
  ASSERT_TRUE(SetFileSize(dir / "big.pdb", kMaxDatabaseBytes + 1));
  std::string bytes;
  try {
    ReadDatabaseFile(dir / "big.pdb", &bytes);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("is too large"), std::string::npos) << e.what();
  }
  // The largest reference database there can be is within the limit.
  EXPECT_EQ(ReferenceDatabaseSize(kMaxPhotoBytes), kMaxDatabaseBytes - 1);
}

TEST(PdbReader, FileReadingNamesTheFile) {
  TempDir dir;
  // Three letters are too little for the header, and the expected message is the container's own,
  // not one naming a foreign kind of file.
  WriteFileBytes(dir / "short.pdb", "abc");
  std::string bytes;
  FileId id{};
  try {
    ReadDatabaseFile(dir / "short.pdb", &bytes, &id);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "the database '" + (dir / "short.pdb") +
                                         "' is cut short: its header needs 78 bytes and it has 3");
  }
  const std::string good = ThumbnailBytes();
  WriteFileBytes(dir / "t.pdb", good);
  const PdbFile pdb = ReadDatabaseFile(dir / "t.pdb", &bytes, &id);
  EXPECT_EQ(bytes, good);
  EXPECT_EQ(pdb.describe, "the database '" + (dir / "t.pdb") + "'");
  // `id` was also passed to the failed call above, so it must now hold the identity of the second
  // file.
  EXPECT_TRUE(IdentityOf(dir / "t.pdb") == std::optional<FileId>(id));
}

}  // namespace

}  // namespace kvref::pdb
