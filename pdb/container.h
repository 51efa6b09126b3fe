// The Palm database container: a 78-byte header, one 8-byte entry per
// record, a 2-byte gap, then the records back to back. Every number is
// big-endian.
#ifndef KVREF_PDB_CONTAINER_H_
#define KVREF_PDB_CONTAINER_H_

#include <cstdint>
#include <string>

namespace kvref::pdb {

constexpr size_t kPdbHeaderSize = 78;
constexpr size_t kPdbEntrySize = 8;
constexpr size_t kPdbGapSize = 2;
constexpr size_t kPdbNameField = 32;
// The name field keeps at least one NUL after the text.
constexpr size_t kPdbMaxName = kPdbNameField - 1;

void AppendBigEndian16(std::string* out, uint16_t v);
void AppendBigEndian32(std::string* out, uint32_t v);

// The fields of PDBFILEHEADER that a writer chooses; every other field is 0.
struct PdbHeader {
  std::string name;     // at most kPdbMaxName bytes
  uint8_t attributes[2];
  const char* type;     // four characters
  const char* creator;  // four characters
  uint16_t recordCount;
};

// Appends the 78-byte header. Refuses a name longer than kPdbMaxName.
void AppendPdbHeader(std::string* out, const PdbHeader& header);

// Appends one PDBFILERECORDLIST entry: the data offset, then the attribute
// byte 0x40 and the 3-byte unique ID as one big-endian word.
void AppendPdbEntry(std::string* out, uint32_t dataOffset, uint32_t uniqueId);

// Appends the 2-byte zero gap that follows the record list.
void AppendPdbGap(std::string* out);

// Offset of the first record in a database of `recordCount` records.
inline uint32_t PdbFirstRecordOffset(uint32_t recordCount) {
  return kPdbHeaderSize + kPdbEntrySize * recordCount + kPdbGapSize;
}

}  // namespace kvref::pdb

#endif  // KVREF_PDB_CONTAINER_H_
