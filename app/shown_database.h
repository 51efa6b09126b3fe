// A database as show reads it back: its kind, name and what it carries.
#ifndef KVREF_APP_SHOWN_DATABASE_H_
#define KVREF_APP_SHOWN_DATABASE_H_

#include <cstddef>
#include <string>

#include "pdb/pdb_reader.h"

namespace kvref::app {

// What one database holds, read and checked whole, so that a damaged
// database shows nothing but its error.
struct ShownDatabase {
  pdb::PdbKind kind = pdb::PdbKind::kReference;
  std::string name;           // the name field's bytes
  size_t records = 0;
  std::string photo;          // a reference database's photograph
  pdb::ThumbnailInfo thumbnail;    // a thumbnail database's contents
};

// Reads and checks the database at `path`; throws Error when it cannot be
// read, is damaged or is of a kind this program does not make.
ShownDatabase ReadShownDatabase(const std::string& path);

}  // namespace kvref::app

#endif  // KVREF_APP_SHOWN_DATABASE_H_
