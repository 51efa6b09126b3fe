// A small, separate reader of Palm databases for checking what the
// writers produce.
#ifndef KVREF_TESTS_HELPERS_PDB_READER_H_
#define KVREF_TESTS_HELPERS_PDB_READER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kvref {

struct ParsedPdb {
  std::string name;  // up to the first NUL
  uint16_t attributes = 0;
  std::string type, creator;
  struct Record {
    uint32_t offset;
    uint8_t attributes;
    uint32_t uniqueId;
    std::string bytes;  // from its offset to the next record's, or the end
  };
  std::vector<Record> records;
};

// Parses `bytes`; fails the current test (and returns what it has) when
// the layout is broken.
ParsedPdb ParsePdb(const std::string& bytes);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_PDB_READER_H_
