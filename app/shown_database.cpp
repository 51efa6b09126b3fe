/*
 * Reads a database file whole and decodes it by its kind, filling either the photograph or the
 * thumbnail and leaving the other at its default.
 */
#include "app/shown_database.h"

namespace kvref::app {

ShownDatabase ReadShownDatabase(const std::string& path) {
  std::string bytes;
  const pdb::PdbFile pdb = pdb::ReadDatabaseFile(path, &bytes);
  ShownDatabase db;
  db.kind = pdb::KindOf(pdb);
  db.name = pdb.name;
  db.records = pdb.records.size();
  if (db.kind == pdb::PdbKind::kReference)
    db.photo = pdb::DecodeReference(pdb, bytes).photo;
  else
    db.thumbnail = pdb::DecodeThumbnail(pdb, bytes);
  return db;
}

}  // namespace kvref::app
