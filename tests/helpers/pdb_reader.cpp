/*
 * Takes a Palm database apart in three passes: the 78-byte header, the list of 8-byte record
 * entries, then the record bytes, cut out between one offset and the next. Both number sizes and
 * offsets come from one big-endian helper. A broken layout is reported as a test failure, and
 * whatever was filled in by then is still returned.
 */
#include "tests/helpers/pdb_reader.h"

#include <gtest/gtest.h>

namespace kvref {

namespace {
// Bytes 01 02 give 258. Reading through at() throws std::out_of_range rather than running past the
// end.
uint32_t Be(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}
}  // namespace

ParsedPdb ParsePdb(const std::string& bytes) {
  ParsedPdb pdb;
  if (bytes.size() < 78) {
    ADD_FAILURE() << "database of " << bytes.size() << " bytes has no full header";
    return pdb;
  }
  pdb.name = std::string(bytes.c_str(), strnlen(bytes.c_str(), 32));
  EXPECT_LT(pdb.name.size(), 32u) << "name field has no NUL";
  pdb.attributes = static_cast<uint16_t>(Be(bytes, 32, 2));
  pdb.type = bytes.substr(60, 4);
  pdb.creator = bytes.substr(64, 4);
  const uint32_t n = Be(bytes, 76, 2);
  // Two more bytes follow the list, so 3 records give 78 + 24 + 2 = 104, the lowest offset a
  // record may have.
  const size_t listEnd = 78 + 8 * static_cast<size_t>(n) + 2;
  if (bytes.size() < listEnd) {
    ADD_FAILURE() << "record list runs past the end";
    return pdb;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ParsedPdb::Record r;
    r.offset = Be(bytes, 78 + 8 * i, 4);
    r.attributes = static_cast<uint8_t>(Be(bytes, 82 + 8 * i, 1));
    r.uniqueId = Be(bytes, 83 + 8 * i, 3);
    pdb.records.push_back(r);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t start = pdb.records[i].offset;
    const uint32_t end = i + 1 < n ? pdb.records[i + 1].offset : static_cast<uint32_t>(bytes.size());
    // Equal offsets pass and give an empty record.
    if (start < listEnd || start > end || end > bytes.size()) {
      ADD_FAILURE() << "record " << i << " at " << start << ".." << end << " is out of place";
      continue;
    }
    pdb.records[i].bytes = bytes.substr(start, end - start);
  }
  return pdb;
}

}  // namespace kvref
