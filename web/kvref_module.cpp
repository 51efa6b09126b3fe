// The functions the web page calls in the WebAssembly module. The page puts
// each input file into the module's in-memory file system and passes its
// path with a settings object; the core reads the file there as the
// command line reads files, so the page's databases are the command line's
// byte for byte. The rules the page shows (names, limits, the thumbnail's
// size) come from here too, so that the page keeps no copy of them.
//
// Every call returns a KvrefResult, which the page reads through the
// accessors below and then frees: whether the call succeeded, a text (the
// error message, or a JSON object describing the result) and named byte
// parts (databases, extracted files, the thumbnail's pixels), each with
// the CRC-32 its zip entry needs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "app/extract_command.h"
#include "app/json_text.h"
#include "app/make_command.h"
#include "app/make_databases.h"
#include "app/make_names.h"
#include "app/show_command.h"
#include "app/show_json.h"
#include "app/usage.h"
#include "app/device_reference.h"
#include "common/error.h"
#include "imaging/image/image.h"
#include "pdb/charset.h"
#include "pdb/pdb_reader.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"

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

// One value of the page's settings object.
struct SettingValue {
  enum Kind { kNull, kBool, kNumber, kString } kind = kNull;
  bool flag = false;
  double number = 0;
  std::string text;
};

// The page's settings: a JSON object of names and plain values (strings,
// numbers, true, false, null), as JSON.stringify writes it.
class SettingsReader {
 public:
  explicit SettingsReader(const std::string& json) : text_(json) {}

  std::map<std::string, SettingValue> Object() {
    std::map<std::string, SettingValue> members;
    Expect('{');
    if (!Next('}')) {
      do {
        std::string name = String();
        Expect(':');
        if (!members.emplace(std::move(name), Value()).second) Fail();
      } while (Next(','));
      Expect('}');
    }
    Space();
    if (at_ != text_.size()) Fail();
    return members;
  }

 private:
  [[noreturn]] void Fail() const {
    throw Error("the page's settings are not a JSON object of plain values");
  }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Next(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Next(c)) Fail();
  }
  bool Word(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  unsigned Hex4() {
    if (at_ + 4 > text_.size()) Fail();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else Fail();
    }
    return value;
  }

  static void AppendUtf8(std::string* out, unsigned c) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) Fail();
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail();
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail();
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = Hex4();
          // A lone surrogate stands for no character: U+FFFD, as the page's
          // own text encoder gives it.
          if (code >= 0xD800 && code <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
            const size_t back = at_;
            at_ += 2;
            const unsigned low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              at_ = back;
              code = 0xFFFD;
            }
          } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
          }
          AppendUtf8(&out, code);
          break;
        }
        default: Fail();
      }
    }
  }

  SettingValue Value() {
    Space();
    SettingValue value;
    if (at_ >= text_.size()) Fail();
    if (text_[at_] == '"') {
      value.kind = SettingValue::kString;
      value.text = String();
    } else if (Word("true")) {
      value.kind = SettingValue::kBool;
      value.flag = true;
    } else if (Word("false")) {
      value.kind = SettingValue::kBool;
    } else if (Word("null")) {
      value.kind = SettingValue::kNull;
    } else {
      const size_t start = at_;
      while (at_ < text_.size() &&
             std::string("+-0123456789.eE").find(text_[at_]) != std::string::npos)
        ++at_;
      if (at_ == start) Fail();
      std::size_t used = 0;
      try {
        value.number = std::stod(text_.substr(start, at_ - start), &used);
      } catch (const std::exception&) {
        Fail();
      }
      if (used != at_ - start) Fail();
      value.kind = SettingValue::kNumber;
    }
    return value;
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The page's settings object, read onto the settings make uses, with
// make's checks and make's messages. Members (each may be left out, or
// null, for make's default):
//   letter     "c", "l" or "r": the thumbnail's source (--thumbnail LETTER)
//   bitmap     the path of a ready-made thumbnail picture (--thumbnail PATH)
//   caption    the caption (--caption)
//   charset    "western" or "japanese" (--charset)
//   fit        "stretch", "crop", "smart" or "pad" (--fit)
//   dither     true for --dither
//   upright    true for --upright, false for --as-stored
//   reencode   true for --reencode
//   maxSize    "WIDTHxHEIGHT" (--max-size); "" for none
//   quality    1 to 100 (--quality)
MakeSettings SettingsFromJson(const std::string& json) {
  const std::map<std::string, SettingValue> members = SettingsReader(json).Object();
  const auto wrong = [](const std::string& name, const char* type) {
    return Error("the page's setting " + JsonString(name) + " is not " + type);
  };
  const auto text = [&](const std::string& name) -> const std::string* {
    const auto it = members.find(name);
    if (it == members.end() || it->second.kind == SettingValue::kNull) return nullptr;
    if (it->second.kind != SettingValue::kString) throw wrong(name, "a string");
    return &it->second.text;
  };
  const auto flag = [&](const std::string& name) -> const bool* {
    const auto it = members.find(name);
    if (it == members.end() || it->second.kind == SettingValue::kNull) return nullptr;
    if (it->second.kind != SettingValue::kBool) throw wrong(name, "true or false");
    return &it->second.flag;
  };
  static const char* const kKnown[] = {"letter", "bitmap", "caption", "charset", "fit", "dither",
                                       "upright", "reencode", "maxSize", "quality"};
  for (const auto& member : members) {
    bool known = false;
    for (const char* name : kKnown) known = known || member.first == name;
    if (!known) throw Error("the page gave an unknown setting, " + JsonString(member.first));
  }

  MakeSettings settings;
  const std::string* letter = text("letter");
  const std::string* bitmap = text("bitmap");
  if (letter && bitmap) throw Error("the page gave both a thumbnail letter and a bitmap");
  if (letter) {
    if (letter->size() != 1) throw wrong("letter", "one letter");
    settings.letter = (*letter)[0];
  }
  if (bitmap) {
    if (bitmap->empty()) throw wrong("bitmap", "a path");
    settings.letter = 0;
    settings.picturePath = *bitmap;
  }
  if (const std::string* caption = text("caption")) settings.caption = *caption;
  settings.charset = ChooseCharset(text("charset"));
  if (const std::string* fit = text("fit")) settings.fit = ParseFit(*fit);
  if (const bool* dither = flag("dither")) settings.dither = *dither;
  if (const bool* reencode = flag("reencode")) settings.reference.reencode = *reencode;
  if (const std::string* maxSize = text("maxSize"); maxSize && !maxSize->empty())
    settings.reference.maxSize = ParseMaxSize(*maxSize);
  bool quality = false;
  if (const auto it = members.find("quality");
      it != members.end() && it->second.kind != SettingValue::kNull) {
    const double q = it->second.number;
    // Written out as make's option would take it, so that a number out of
    // range gets make's message.
    if (it->second.kind != SettingValue::kNumber || q != std::floor(q) || std::fabs(q) > 1e15)
      throw wrong("quality", "a whole number");
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", q);
    settings.reference.quality = ParseQuality(digits);
    quality = true;
  }
  CheckMakeCaption(settings);
  const bool* upright = flag("upright");
  SettleMakeReference(&settings, upright && !*upright, upright && *upright, quality);
  return settings;
}

// The names of a title's databases as files handed out: the reference's
// and, unless there is none, the thumbnail's.
std::string FileNamesJson(const std::string& title, bool thumbnail) {
  std::string json =
      "{\"reference\": " + JsonString(PortableFileName(pdb::ReferenceDatabaseName(title)));
  if (thumbnail)
    json += ", \"thumbnail\": " + JsonString(PortableFileName(pdb::ThumbnailDatabaseName(title)));
  return json + "}";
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

// Makes both databases for the photograph at `photoPath`, with the page's
// settings object `settingsJson` (see SettingsFromJson). The text is
// {"title": ..., "caption": ..., "files": {"reference": ..., "thumbnail":
// ...}, "warnings": [...]}, the files being the names to save the
// databases under; the parts are "reference", "thumbnail" (unless no
// thumbnail was asked for) and "preview", the thumbnail's pixels.
KvrefResult* kvref_make(const char* photoPath, const char* settingsJson) {
  return Run([&](KvrefResult* result) {
    const MakeSettings settings = SettingsFromJson(settingsJson);
    const MakeResult made = MakeDatabases(photoPath, settings);
    if (made.error) throw Error(*made.error);
    // The caption the thumbnail carries: given, the photograph's own or its
    // file name.
    const std::string caption = made.thumbnail ? made.caption
                                : settings.caption ? *settings.caption
                                                   : DefaultCaption(photoPath, settings.charset);
    std::string json = "{\"title\": " + JsonString(made.title) + ", \"caption\": " +
                       JsonString(caption) + ", \"files\": " +
                       FileNamesJson(made.title, made.thumbnail.has_value()) + ", \"warnings\": [";
    for (size_t i = 0; i < made.warnings.size(); ++i)
      json += (i ? ", " : "") + JsonString(made.warnings[i]);
    json += "]}";
    result->text = std::move(json);
    result->parts.emplace_back("reference", made.reference ? *made.reference : ReferenceDatabaseBytes(made));
    if (made.thumbnail) {
      const pdb::PdbFile thumbnailDb = pdb::ReadPdb(*made.thumbnail, "the thumbnail database");
      result->parts.emplace_back("preview",
                                 PreviewPixels(pdb::DecodeThumbnail(thumbnailDb, *made.thumbnail)));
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
    if (db.kind == pdb::PdbKind::kThumbnail)
      result->parts.emplace_back("preview", PreviewPixels(db.thumbnail));
  });
}

// The file `kvref extract` gives back from the database at `path`, as one
// part named as extract names it.
KvrefResult* kvref_extract(const char* path) {
  return Run([&](KvrefResult* result) {
    std::string bytes;
    const pdb::PdbFile pdb = pdb::ReadDatabaseFile(path, &bytes);
    const pdb::PdbKind kind = pdb::KindOf(pdb);
    std::string contents = ExtractedBytes(pdb, bytes);
    const std::string name = PortableFileName(
        BaseName(DefaultExtractPath(BaseName(path), ExtractedEnding(kind, contents))));
    result->parts.emplace_back(name, std::move(contents));
    result->text = "{}";
  });
}

// The rules the page shares with every other face of kvref, as JSON:
// {"thumbnailWidth", "thumbnailHeight", "captionBytes", "titleBytes"}.
KvrefResult* kvref_rules() {
  return Run([&](KvrefResult* result) {
    result->text = "{\"thumbnailWidth\": " + std::to_string(imaging::kThumbWidth) +
                   ", \"thumbnailHeight\": " + std::to_string(imaging::kThumbHeight) +
                   ", \"captionBytes\": " + std::to_string(pdb::kMaxCaptionBytes) +
                   ", \"titleBytes\": " + std::to_string(kMaxTitleBytes) + "}";
  });
}

// What make would call the photograph `name` (its file name) on its own in
// `charset`: {"title", "shortened" (why the title is not the name less its
// extension, or ""), "caption" (the default caption), "files"}.
KvrefResult* kvref_names(const char* name, const char* charset) {
  return Run([&](KvrefResult* result) {
    const std::string set = charset;
    const pdb::Charset chosen = ChooseCharset(&set);
    const PlannedTitle planned = TitleOfPhoto(name, chosen);
    result->text = "{\"title\": " + JsonString(planned.title) +
                   ", \"shortened\": " + JsonString(planned.why) +
                   ", \"caption\": " + JsonString(DefaultCaption(name, chosen)) +
                   ", \"files\": " + FileNamesJson(planned.title, true) + "}";
  });
}

// A caption typed into the page, counted as stored in `charset`:
// {"bytes": N, "limit": 31} and, when it is too long, "error": make's
// message.
KvrefResult* kvref_caption(const char* text, const char* charset) {
  return Run([&](KvrefResult* result) {
    const std::string set = charset;
    const size_t bytes = DeviceTextBytes(text, ChooseCharset(&set));
    result->text = "{\"bytes\": " + std::to_string(bytes) +
                   ", \"limit\": " + std::to_string(pdb::kMaxCaptionBytes);
    if (bytes > pdb::kMaxCaptionBytes)
      result->text += ", \"error\": " + JsonString(pdb::CaptionTooLong(bytes));
    result->text += "}";
  });
}

int kvref_result_ok(const KvrefResult* r) { return r->ok ? 1 : 0; }
const char* kvref_result_text(const KvrefResult* r) { return r->text.c_str(); }
int kvref_result_parts(const KvrefResult* r) { return static_cast<int>(r->parts.size()); }
const char* kvref_result_part_name(const KvrefResult* r, int i) { return r->parts[i].first.c_str(); }
const char* kvref_result_part_data(const KvrefResult* r, int i) { return r->parts[i].second.data(); }
size_t kvref_result_part_size(const KvrefResult* r, int i) { return r->parts[i].second.size(); }
// zlib's CRC-32 runs several times as fast here as the same in the
// page's JavaScript, and a reference database is megabytes.
uint32_t kvref_result_part_crc(const KvrefResult* r, int i) {
  const std::string& bytes = r->parts[i].second;
  uLong crc = crc32(0, Z_NULL, 0);
  for (size_t at = 0; at < bytes.size();) {
    const uInt n = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), n);
    at += n;
  }
  return static_cast<uint32_t>(crc);
}
void kvref_result_free(KvrefResult* r) { delete r; }

}  // extern "C"

}  // namespace kvref::app
