// The functions the web page calls in the WebAssembly module. The page puts
// each input file into the module's in-memory file system and passes its
// path; the core reads it there as the command line reads files, so the
// page's databases are the command line's byte for byte.
//
// Every call returns a KvrefResult, which the page reads through the
// accessors below and then frees: whether the call succeeded, a text (the
// error message, or a JSON object describing the result) and named byte
// parts (databases, extracted files, the thumbnail's pixels).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/extract_command.h"
#include "app/json_text.h"
#include "app/make_command.h"
#include "app/make_databases.h"
#include "app/show_command.h"
#include "app/show_json.h"
#include "app/usage.h"
#include "common/error.h"
#include "pdb/charset.h"
#include "pdb/pdb_reader.h"

namespace kvref::app {

struct KvrefResult {
  bool ok = false;
  std::string text;
  std::vector<std::pair<std::string, std::string>> parts;
};

namespace {

// The file name without the folder the page put it in.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The thumbnail as 80 x 60 RGBA, as a canvas takes it.
std::string PreviewPixels(const pdb::ThumbnailInfo& thumbnail) {
  std::string rgba(thumbnail.pixels.size() * 4, '\0');
  for (size_t i = 0; i < thumbnail.pixels.size(); ++i) {
    uint8_t rgb[3];
    pdb::WidenRgb565(thumbnail.pixels[i], rgb);
    rgba[4 * i] = static_cast<char>(rgb[0]);
    rgba[4 * i + 1] = static_cast<char>(rgb[1]);
    rgba[4 * i + 2] = static_cast<char>(rgb[2]);
    rgba[4 * i + 3] = static_cast<char>(0xFF);
  }
  return rgba;
}

// make's options, one word to a line, as the page gives them, read as
// make reads them for the photograph at `photoPath`.
MakeSettings ParseWords(const std::string& text, const std::string& photoPath) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // After "--" the name is a photograph whatever it looks like.
  words.push_back("--");
  words.push_back(photoPath);
  const MakeOptions options = ParseMakeOptions(words);
  if (options.help || options.photos.size() != 1) throw UsageError("the page gave make other words");
  return options.settings;
}

// Runs `work` and turns what it throws into the result's message.
template <typename Work>
KvrefResult* Run(Work work) {
  KvrefResult* result = new (std::nothrow) KvrefResult;
  if (!result) return nullptr;
  try {
    work(result);
    result->ok = true;
  } catch (const Error& e) {
    result->ok = false;
    result->text = e.what();
    result->parts.clear();
  } catch (const std::bad_alloc&) {
    result->ok = false;
    result->text = "out of memory";
    result->parts.clear();
  } catch (const std::exception& e) {
    result->ok = false;
    result->text = e.what();
    result->parts.clear();
  }
  return result;
}

}  // namespace

extern "C" {

// Makes both databases for the photograph at `photoPath`, with the options
// of `kvref make` in `words` (one to a line). The text is
// {"title": ..., "caption": ..., "warnings": [...]}; the parts are
// "reference", "thumbnail" (unless no thumbnail was asked for) and
// "preview", the thumbnail's pixels.
KvrefResult* kvref_make(const char* photoPath, const char* words) {
  return Run([&](KvrefResult* result) {
    const MakeSettings settings = ParseWords(words, photoPath);
    const MakeResult made = MakeDatabases(photoPath, settings);
    if (made.error) throw Error(*made.error);
    // The caption the thumbnail carries: given, the photograph's own or its
    // file name.
    const std::string caption = made.thumbnail ? made.caption
                                : settings.caption ? *settings.caption
                                                   : DefaultCaption(photoPath, settings.charset);
    std::string json = "{\"title\": " + JsonString(made.title) + ", \"caption\": " +
                       JsonString(caption) + ", \"warnings\": [";
    for (size_t i = 0; i < made.warnings.size(); ++i)
      json += (i ? ", " : "") + JsonString(made.warnings[i]);
    json += "]}";
    result->text = std::move(json);
    result->parts.emplace_back("reference", made.reference ? *made.reference : ReferenceDatabaseBytes(made));
    if (made.thumbnail) {
      const pdb::PdbFile thumbnailDb = pdb::ReadPdb(*made.thumbnail, "the thumbnail database");
      result->parts.emplace_back("preview", PreviewPixels(pdb::DecodeThumbnail(thumbnailDb, *made.thumbnail)));
      result->parts.emplace_back("thumbnail", *made.thumbnail);
    }
  });
}

// What the database at `path` holds, as `kvref show --json --charset
// <charset>` describes it; a thumbnail database also gives its "preview".
KvrefResult* kvref_show(const char* path, const char* charset) {
  return Run([&](KvrefResult* result) {
    const std::string name = charset;
    const ShownDatabase db = ReadShownDatabase(path);
    result->text = DatabaseJson(BaseName(path), db, ChooseCharset(&name));
    if (db.kind == pdb::PdbKind::kThumbnail) result->parts.emplace_back("preview", PreviewPixels(db.thumbnail));
  });
}

// The file `kvref extract` gives back from the database at `path`, as one
// part named as extract names it.
KvrefResult* kvref_extract(const char* path) {
  return Run([&](KvrefResult* result) {
    std::string bytes;
    const pdb::PdbFile database = pdb::ReadDatabaseFile(path, &bytes);
    const pdb::PdbKind kind = pdb::KindOf(database);
    std::string contents = ExtractedBytes(database, bytes);
    const std::string name = BaseName(DefaultExtractPath(BaseName(path), ExtractedEnding(kind, contents)));
    result->parts.emplace_back(name, std::move(contents));
    result->text = "{}";
  });
}

// The bytes `text` (UTF-8) takes on the handheld, as a caption is stored
// in `charset` ("western" or "japanese").
int kvref_device_bytes(const char* text, const char* charset) {
  try {
    const std::string name = charset;
    return static_cast<int>(pdb::ToDeviceText(text, ChooseCharset(&name)).bytes.size());
  } catch (...) {
    return -1;
  }
}

int kvref_result_ok(const KvrefResult* r) { return r->ok ? 1 : 0; }
const char* kvref_result_text(const KvrefResult* r) { return r->text.c_str(); }
int kvref_result_parts(const KvrefResult* r) { return static_cast<int>(r->parts.size()); }
const char* kvref_result_part_name(const KvrefResult* r, int i) { return r->parts[i].first.c_str(); }
const char* kvref_result_part_data(const KvrefResult* r, int i) { return r->parts[i].second.data(); }
size_t kvref_result_part_size(const KvrefResult* r, int i) { return r->parts[i].second.size(); }
void kvref_result_free(KvrefResult* r) { delete r; }

}  // extern "C"

}  // namespace kvref::app
