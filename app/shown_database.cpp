#include "app/shown_database.h"

namespace kvref {

ShownDatabase ReadShownDatabase(const std::string& path) {
  std::string bytes;
  const PdbFile pdb = ReadDatabaseFile(path, &bytes);
  ShownDatabase db;
  db.kind = KindOf(pdb);
  db.name = pdb.name;
  db.records = pdb.records.size();
  if (db.kind == PdbKind::kReference)
    db.photo = DecodeReference(pdb, bytes).photo;
  else
    db.thumbnail = DecodeThumbnail(pdb, bytes);
  return db;
}

}  // namespace kvref
