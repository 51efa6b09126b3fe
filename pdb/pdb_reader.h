// Reads back the two databases this program writes. The container is
// checked first (header, record list, record bounds); then a decoder for
// the database's kind checks that kind's layout and gives its contents.
// A database is outside input: every size and offset is checked against
// the file before anything is read through it.
#ifndef KVREF_PDB_PDB_READER_H_
#define KVREF_PDB_PDB_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "imaging/image/image.h"

namespace kvref::pdb {

// The largest database ReadDatabaseFile accepts: a reference database of
// 32767 full blocks. A thumbnail database is far smaller.
constexpr uint64_t kMaxDatabaseBytes = 80 + 16ull * 32767 + 32767ull * 4096;

struct PdbRecord {
  uint32_t offset = 0;      // where the record starts in the file
  uint32_t size = 0;        // up to the next record's offset, or the end of the file
  uint8_t attributes = 0;   // the entry's attribute byte
  uint32_t uniqueId = 0;    // the entry's 3-byte unique ID
};

struct PdbFile {
  std::string describe;     // names the database in messages
  std::string name;         // the name field up to its NUL
  uint16_t attributes = 0;
  std::string type;         // four bytes
  std::string creator;      // four bytes
  std::vector<PdbRecord> records;
};

// Checks the container in `bytes` and lists its records. `describe` names
// the database in messages ("the database 'x.pdb'"). Throws Error saying
// what is wrong and where: a file cut short, a name field without NUL, a
// record starting inside the record list, past the end of the file or
// before the record in front of it.
PdbFile ReadPdb(const std::string& bytes, const std::string& describe);

// What a file that is no Palm database plainly is, by its first bytes ("a
// JPEG picture", "a PNG picture", "a BMP picture", "a HEIF picture", "a text
// file"), or nullptr when it is not plain.
const char* ForeignFileKind(const std::string& bytes);

// Reads the file at `path` whole (refusing one larger than
// kMaxDatabaseBytes) and checks it with ReadPdb; a file that fails and is
// plainly something else is named for what it is. `bytes` receives the file
// and `id`, when given, the identity of the file that was read.
PdbFile ReadDatabaseFile(const std::string& path, std::string* bytes, FileId* id = nullptr);

enum class PdbKind { kReference, kThumbnail };

// The kind of database by its type and creator; throws Error for any
// database this program does not make.
PdbKind KindOf(const PdbFile& pdb);

// "reference" or "thumbnail".
const char* KindName(PdbKind kind);

struct ReferenceInfo {
  std::string photo;  // the photograph's bytes, as they were stored
};

// The photograph held by a reference database: every record must be
// "DBLK", a big-endian length equal to the record's size less 8, then that
// many bytes; every record but the last holds a full 4096-byte block.
ReferenceInfo DecodeReference(const PdbFile& pdb, const std::string& bytes);

constexpr size_t kCaptionFieldBytes = 120;
constexpr size_t kTitleFieldBytes = 32;

struct ThumbnailInfo {
  int width = 0;                  // always kThumbWidth
  int height = 0;                 // always kThumbHeight
  std::vector<uint16_t> pixels;   // RGB565, top row first
  std::string caption;            // up to the field's first NUL
  std::string title;              // up to the field's first NUL
};

// The picture, caption and title of a thumbnail database, whose records
// must have the fixed sizes, lengths, dimensions and depth it is written
// with.
ThumbnailInfo DecodeThumbnail(const PdbFile& pdb, const std::string& bytes);

// An RGB565 pixel widened to 8 bits a channel by repeating the top bits in
// the bottom ones, so that 0 stays 0 and full stays 255.
inline void WidenRgb565(uint16_t p, uint8_t* rgb) {
  const unsigned r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
  rgb[0] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  rgb[1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  rgb[2] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

// The thumbnail as an 8-bit picture.
imaging::Image ThumbnailImage(const ThumbnailInfo& thumbnail);

}  // namespace kvref::pdb

#endif  // KVREF_PDB_PDB_READER_H_
