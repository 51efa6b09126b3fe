// `kvref extract`: recovers what a database holds as an ordinary file: the
// photograph's exact bytes from a reference database, the thumbnail as an
// 80 x 60 PNG picture from a thumbnail database.
#ifndef KVREF_APP_EXTRACT_COMMAND_H_
#define KVREF_APP_EXTRACT_COMMAND_H_

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "pdb/pdb_reader.h"

namespace kvref::app {

// Entry point for main: `args` are the words after "extract". Returns 0
// when every database was extracted, 1 when any failed (the others are
// still extracted), 2 for bad usage.
int ExtractCommand(const std::vector<std::string>& args);

extern const char kExtractUsage[];  // the one-line usage
extern const char kExtractHelp[];   // what `kvref extract --help` prints

// The same as ExtractCommand, with the streams given.
int ExtractFiles(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The ending of the file extracted from a database of `kind` holding
// `contents` (ExtractedBytes): ".png" for a thumbnail; for a photograph
// what its content is: ".jpg", ".png", ".bmp", ".heic", or ".bin" for
// anything else.
const char* ExtractedEnding(pdb::PdbKind kind, const std::string& contents);

// The file a database's contents go to when no name is given: beside the
// database, its name with ".pdb" (in any case) replaced by `ending`, or
// that ending added when the name has no ".pdb".
std::string DefaultExtractPath(const std::string& databasePath, const std::string& ending);

// The bytes of the file extracted from a checked database: the photograph,
// or the thumbnail encoded as PNG.
std::string ExtractedBytes(const pdb::PdbFile& pdb, const std::string& bytes);

struct ExtractResult {
  std::string path;   // the file written
  uint64_t size = 0;  // its size in bytes
};

// Extracts the database at `databasePath` to `outPath` (empty: the default
// name; with `outIsFolder`, the default name's file name in that folder).
// Refuses to replace an existing file unless `force`, and never replaces
// the database itself. With `written`, refuses a path already in it (a
// file this run wrote) and adds the one it writes. Throws Error.
ExtractResult ExtractDatabase(const std::string& databasePath, const std::string& outPath,
                              bool force, bool outIsFolder = false,
                              std::set<std::string>* written = nullptr);

}  // namespace kvref::app

#endif  // KVREF_APP_EXTRACT_COMMAND_H_
