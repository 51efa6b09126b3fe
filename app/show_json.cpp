/*
 * Builds the JSON text of the show command by joining strings. DatabaseJson or DamagedDatabaseJson
 * makes one object for each file, and JsonDocument wraps the finished objects in the outer array.
 * Indents are fixed for that nesting, so the parts fit together only in this arrangement.
 */
#include "app/show_json.h"

#include <cstring>

#include "app/json_text.h"
#include "imaging/jpeg/probe.h"

namespace kvref::app {

namespace {

// Members of a database's object, one a line under the array's indent.
const char kIndent[] = "\n      ";
// For members one level deeper, inside the photograph object.
const char kInnerIndent[] = "\n        ";

// The helper can return more than one member, so it is handed the comma and indent to put between
// them.
std::string Text(const std::string& key, const std::string& bytes) {
  return JsonTextMembers(key, bytes, std::string(",") + kIndent);
}

std::string StoredText(const std::string& key, const std::string& stored, pdb::Charset charset) {
  return JsonDeviceTextMembers(key, stored, charset, std::string(",") + kIndent);
}

// Adds no comma; the caller knows whether another member follows.
std::string Number(const char* key, unsigned long long n) {
  return JsonString(key) + ": " + std::to_string(n);
}

std::string PhotographJson(const std::string& photo) {
  const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(photo);
  std::string s = "{";
  s += kInnerIndent + Number("bytes", photo.size()) + ",";
  if (!frame.found) {
    s += kInnerIndent + JsonString("problem") + ": " + JsonString(frame.problem);
  } else {
    s += kInnerIndent + JsonString("format") + ": \"JPEG\",";
    s += kInnerIndent + Number("width", static_cast<unsigned>(frame.width)) + ",";
    // A JPEG frame header may give 0 lines and leave the count to a later marker, so 0 means
    // unknown here.
    s += kInnerIndent + JsonString("height") + ": " +
         (frame.height ? std::to_string(frame.height) : std::string("null")) + ",";
    s += kInnerIndent + JsonString("process") + ": " + JsonString(frame.process) + ",";
    s += kInnerIndent + JsonString("progressive") + ": " +
         (std::strstr(frame.process, "progressive") ? "true" : "false");
  }
  return s + kIndent + "}";
}

}  // namespace

std::string DatabaseJson(const std::string& path, const ShownDatabase& db, pdb::Charset charset) {
  std::string s = "{";
  s += kIndent + Text("file", path) + ",";
  s += kIndent + JsonString("kind") + ": " + JsonString(pdb::KindName(db.kind)) + ",";
  s += kIndent + StoredText("name", db.name, charset) + ",";
  s += kIndent + Number("records", db.records) + ",";
  // Any kind other than a reference is written from db.thumbnail.
  if (db.kind == pdb::PdbKind::kReference) {
    s += kIndent + JsonString("photograph") + ": " + PhotographJson(db.photo);
  } else {
    const pdb::ThumbnailInfo& thumb = db.thumbnail;
    s += kIndent + StoredText("caption", thumb.caption, charset) + ",";
    s += kIndent + StoredText("title", thumb.title, charset) + ",";
    s += kIndent + JsonString("picture") + ": {" + Number("width", thumb.width) + ", " +
         Number("height", thumb.height) + ", " + Number("bits", 16) + "}";
  }
  return s + "\n    }";
}

std::string DamagedDatabaseJson(const std::string& path, const std::string& error) {
  return std::string("{") + kIndent + Text("file", path) + "," + kIndent +
         JsonString("error") + ": " + JsonString(error) + "\n    }";
}

// The comma goes before each entry but the first, so none trails. No entries give an empty array,
// [], on one line.
std::string JsonDocument(const std::vector<std::string>& entries) {
  std::string s = "{\n  \"databases\": [";
  for (size_t i = 0; i < entries.size(); ++i) s += (i ? ",\n    " : "\n    ") + entries[i];
  return s + (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace kvref::app
