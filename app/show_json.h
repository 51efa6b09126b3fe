// `kvref show --json`: what show prints, as one JSON document for all the
// databases named:
//
//   {"databases": [
//     {"file": ..., "kind": "reference", "name": ..., "records": 4,
//      "photograph": {"bytes": 13290, "format": "JPEG", "width": 640,
//                     "height": 480, "process": "baseline", "progressive": false}},
//     {"file": ..., "kind": "thumbnail", "name": ..., "records": 3,
//      "caption": ..., "title": ..., "picture": {"width": 80, "height": 60, "bits": 16}},
//     {"file": ..., "error": "the database ... is cut short: ..."}]}
//
// A photograph without a readable frame header has "problem" (why) in place
// of "format" and what follows it; a height given only later in the
// photograph (by a DNL marker) is null. "file" is the path's bytes;
// "name", "caption" and "title" are the handheld's text, decoded from its
// character set: see
// app/json_text.h for both and for the "<key>_hex" members.
#ifndef KVREF_APP_SHOW_JSON_H_
#define KVREF_APP_SHOW_JSON_H_

#include <string>
#include <vector>

#include "app/shown_database.h"
#include "pdb/charset.h"

namespace kvref::app {

// The object for the database read from `path`.
std::string DatabaseJson(const std::string& path, const ShownDatabase& db, pdb::Charset charset);

// The object for a database that could not be shown, and why.
std::string DamagedDatabaseJson(const std::string& path, const std::string& error);

// The whole document around the objects, ending in a newline.
std::string JsonDocument(const std::vector<std::string>& entries);

}  // namespace kvref::app

#endif  // KVREF_APP_SHOW_JSON_H_
