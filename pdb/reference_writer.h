// The reference database: the photograph's bytes, unchanged, in records of
// "DBLK", a big-endian length and at most 4096 bytes of data.
#ifndef KVREF_PDB_REFERENCE_WRITER_H_
#define KVREF_PDB_REFERENCE_WRITER_H_

#include <cstdint>
#include <string>

namespace kvref {
class AtomicOutput;
class InputFile;
}  // namespace kvref

namespace kvref::pdb {

constexpr uint32_t kBlockSize = 4096;
// The record count is a signed 16-bit number, and there is always one
// record more than there are full blocks.
constexpr uint64_t kMaxPhotoBytes = 32767ull * kBlockSize - 1;

// The size in bytes of the database for a photograph of `photoBytes`.
uint64_t ReferenceDatabaseSize(uint64_t photoBytes);

// Writes the reference database of the photograph at `photoPath` to
// `outPath`, named `title`. Refuses an output that is the photograph itself.
void WriteReferenceDatabase(const std::string& photoPath, const std::string& title,
                            const std::string& outPath);

// The same for the photograph already open as `photo`.
void WriteOpenReferenceDatabase(InputFile& photo, const std::string& title,
                                const std::string& outPath);

// Refuses (with an Error naming the photograph by `describe`) a photograph
// of `size` bytes, too large for a reference database.
void CheckReferencePhotoSize(const std::string& describe, uint64_t size);

// Writes the reference database of the open `photo`, named `title`, into
// `out`, reading the photograph from its start a block at a time (whatever
// was read of it before); the caller commits
// `out`. Refuses an output that is the photograph itself.
void StreamReferenceDatabase(InputFile& photo, const std::string& title, AtomicOutput& out);

// The reference database of the JPEG bytes `jpeg` (a photograph held in
// memory), named `title`: the same bytes the file path gives for a file
// holding `jpeg`.
std::string BuildReferenceDatabase(const std::string& jpeg, const std::string& title);

// "<title>.pdb", the reference database's file name.
std::string ReferenceDatabaseName(const std::string& title);

}  // namespace kvref::pdb

#endif  // KVREF_PDB_REFERENCE_WRITER_H_
