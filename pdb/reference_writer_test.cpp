/*
 * Checks the bytes of the reference database that the writer makes. The layout test reads header,
 * record list and blocks by fixed offsets, without the program's reader, and joins the blocks to
 * get the photograph back. It also compares the file path with the in-memory path. The other tests
 * use a separate parser from the test helpers and check that a refused or failed write leaves
 * existing files as they were.
 */
#include "pdb/reference_writer.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/file_io.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/test_util.h"

namespace kvref::pdb {

namespace {

// Each byte goes through uint8_t first, because a signed char of 0x80 or more would spread its
// sign over the higher bits.
uint32_t Be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint8_t>(s[at + 1]) << 16) | (static_cast<uint8_t>(s[at + 2]) << 8) |
         static_cast<uint8_t>(s[at + 3]);
}

// Photo sizes around the block boundaries, with the record count, the
// offsets of the records and the file size they must give.
TEST(ReferenceWriter, LayoutForPhotoSizes) {
  // The first record is at 80 + 8 * records, and each full one takes 4104 bytes. For 4096 bytes
  // that gives 96 and 4200, and a file of 80 + 16 * 2 + 4096 = 4208.
  struct Case {
    size_t photo;
    uint16_t records;
    std::vector<uint32_t> offsets;
    size_t fileSize;
  } cases[] = {
      {0, 1, {88}, 96},
      {1, 1, {88}, 97},
      {4095, 1, {88}, 4191},
      {4096, 2, {96, 4200}, 4208},
      {4097, 2, {96, 4200}, 4209},
      {8192, 3, {104, 4208, 8312}, 8320},
      {10000, 3, {104, 4208, 8312}, 10128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    TempDir dir;
    const std::string photo = PseudoRandomBytes(c.photo, static_cast<unsigned>(c.photo));
    WriteFileBytes(dir / "p.jpg", photo);
    WriteReferenceDatabase(dir / "p.jpg", "title", dir / "p.pdb");
    const std::string db = ReadFileBytes(dir / "p.pdb");
    ASSERT_EQ(db.size(), c.fileSize);
    EXPECT_EQ(db.size(), ReferenceDatabaseSize(c.photo));
    // The explicit length keeps the NUL in the comparison.
    EXPECT_EQ(db.substr(0, 6), std::string("title\0", 6));
    EXPECT_EQ(db.substr(32, 2), "\x01\xC8");
    EXPECT_EQ(db.substr(60, 8), "rwdtSaRf");
    EXPECT_EQ((static_cast<uint8_t>(db[76]) << 8) | static_cast<uint8_t>(db[77]), c.records);
    std::string data;
    for (uint16_t i = 0; i < c.records; ++i) {
      EXPECT_EQ(Be32(db, 78 + 8 * i), c.offsets[i]);
      // The attribute byte 0x40 and the 3-byte unique ID, counted from 1, read as one number.
      EXPECT_EQ(Be32(db, 82 + 8 * i), 0x40000001u + i);
      const uint32_t at = c.offsets[i];
      EXPECT_EQ(db.substr(at, 4), "DBLK");
      const uint32_t length = Be32(db, at + 4);
      EXPECT_EQ(length, i + 1 < c.records ? 4096u : c.photo % 4096);
      data += db.substr(at + 8, length);
    }
    // The two zero bytes between the record list and record 0.
    EXPECT_EQ(db.substr(78 + 8 * c.records, 2), std::string(2, '\0'));
    EXPECT_EQ(data, photo);
    // The same bytes from memory give the same database.
    WriteFileAtomically(dir / "m.pdb", BuildReferenceDatabase(photo, "title"));
    EXPECT_EQ(ReadFileBytes(dir / "m.pdb"), db);
  }
}

TEST(ReferenceWriter, ReadableByIndependentParser) {
  TempDir dir;
  // Four full blocks and 3616 bytes more, so five records.
  const std::string photo = PseudoRandomBytes(20000, 7);
  WriteFileBytes(dir / "p.jpg", photo);
  WriteReferenceDatabase(dir / "p.jpg", "dir/p", dir / "p.pdb");
  ParsedPdb pdb = ParsePdb(ReadFileBytes(dir / "p.pdb"));
  EXPECT_EQ(pdb.name, "dir/p");
  ASSERT_EQ(pdb.records.size(), 5u);
}

TEST(ReferenceWriter, RefusesToReplaceThePhotograph) {
  TempDir dir;
  WriteFileBytes(dir / "x.pdb", "photo bytes");
  try {
    // Input and output are the same file; the identities are compared before any output is opened.
    WriteReferenceDatabase(dir / "x.pdb", "x", dir / "x.pdb");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("photograph itself"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(dir / "x.pdb"), "photo bytes");
}

TEST(ReferenceWriter, ErrorsLeaveEarlierOutputAlone) {
  TempDir dir;
  WriteFileBytes(dir / "p.pdb", "earlier");
  // The photograph is opened before the output, so a missing one fails with no temporary file
  // made, as the directory listing confirms.
  EXPECT_THROW(WriteReferenceDatabase(dir / "missing.jpg", "p", dir / "p.pdb"), Error);
  EXPECT_EQ(ReadFileBytes(dir / "p.pdb"), "earlier");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"p.pdb"});
}

}  // namespace

}  // namespace kvref::pdb
