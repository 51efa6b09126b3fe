/*
 * Builds the front of a Palm database by appending to the caller's string. A caller adds the
 * header, then one entry for each record, then the gap; nothing here checks that order or the
 * record count.
 */
#include "pdb/container.h"

#include <cstring>

#include "common/error.h"

namespace kvref::pdb {

void AppendBigEndian16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}

void AppendBigEndian32(std::string* out, uint32_t v) {
  AppendBigEndian16(out, static_cast<uint16_t>(v >> 16));
  AppendBigEndian16(out, static_cast<uint16_t>(v & 0xFFFF));
}

void AppendPdbHeader(std::string* out, const PdbHeader& header) {
  if (header.name.size() > kPdbMaxName)
    throw Error("the database name " + Quote(header.name) + " is longer than " +
                std::to_string(kPdbMaxName) + " bytes");
  std::string name = header.name;
  // The length check above leaves at least one of these padding NULs in place.
  name.resize(kPdbNameField, '\0');
  *out += name;
  out->push_back(static_cast<char>(header.attributes[0]));
  out->push_back(static_cast<char>(header.attributes[1]));
  // version, creation, modification and backup dates, modification number,
  // application and sort info offsets: all 0.
  out->append(2 + 4 * 6, '\0');
  // Exactly four bytes are read from each pointer, so neither string may be shorter.
  out->append(header.type, 4);
  out->append(header.creator, 4);
  out->append(8, '\0');  // unique ID seed, next record list
  AppendBigEndian16(out, header.recordCount);
}

void AppendPdbEntry(std::string* out, uint32_t dataOffset, uint32_t uniqueId) {
  AppendBigEndian32(out, dataOffset);
  // The mask keeps a large ID out of the attribute byte: 0x01ABCDEF is written as 40 AB CD EF.
  AppendBigEndian32(out, 0x40000000u | (uniqueId & 0x00FFFFFFu));
}

void AppendPdbGap(std::string* out) { out->append(kPdbGapSize, '\0'); }

}  // namespace kvref::pdb
