/*
 * Turns CSV text into caption rows and finds the row for a photograph's name. Read loads a file
 * and hands its text to Parse, which drops a byte order mark, checks the encoding of the whole
 * text, splits it into records and then checks them one by one. The first problem throws, so a
 * caller gets a complete table or none. Find works on the finished table and changes it, since it
 * marks the row it returns.
 */
#include "app/caption_table.h"

#include <map>

#include "app/usage.h"
#include "common/error.h"
#include "common/file_io.h"
#include "imaging/metadata/caption_fields.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

namespace {

// Bytes outside A to Z stay as they are, so UTF-8 sequences survive and accented letters keep
// their case.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct CsvRecord {
  std::vector<std::string> fields;
  size_t line = 0;
};

// Splits RFC 4180 text into records. `fail` throws for the line given.
template <typename Fail>
std::vector<CsvRecord> SplitCsv(const std::string& text, Fail fail) {
  std::vector<CsvRecord> records;
  // Each pass of the outer loop consumes at least one byte, and a line break at the very end of
  // the text starts no further record.
  size_t at = 0, line = 1;
  while (at < text.size()) {
    CsvRecord record;
    record.line = line;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        // Kept apart because `line` moves on over breaks inside the field, while the error should
        // name the line where the quote opened.
        const size_t opened = line;
        ++at;
        for (;;) {
          // `fail` must not return: the next statement would read past the end of the text.
          if (at >= text.size()) fail(opened, "a quoted field is never closed");
          const char c = text[at++];
          if (c == '"') {
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            break;
          }
          // A line break inside a quoted field belongs to the field; it
          // still counts as a line of the file.
          if (c == '\n' || (c == '\r' && (at >= text.size() || text[at] != '\n'))) ++line;
          field += c;
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
          fail(line,
               "text follows a quoted field's closing quote (a quote inside a quoted field is "
               "written twice)");
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
          field += text[at++];
      }
      record.fields.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        // A comma promises another field even at the end of the text, so "a.jpg," gives two
        // fields, the second empty.
        continue;
      }
      break;
    }
    // The record's end: CRLF, LF, CR or the end of the text.
    if (at < text.size() && text[at] == '\r') ++at;
    // CR and LF are taken in turn, so CRLF ends one record and counts as one line.
    if (at < text.size() && text[at] == '\n') ++at;
    ++line;
    records.push_back(std::move(record));
  }
  return records;
}

// Sets `badLine` only when it returns false.
bool IsValidUtf8Text(const std::string& text, size_t* badLine) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  size_t line = 1;
  while (p < end) {
    if (*p == '\n') ++line;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t n = Utf8Length(p, end);
    if (n == 0) {
      *badLine = line;
      return false;
    }
    p += n;
  }
  return true;
}

}  // namespace

CaptionTable CaptionTable::Parse(const std::string& input, const std::string& source,
                                 pdb::Charset charset) {
  CaptionTable table;
  table.source_ = source;
  auto fail = [&](size_t line, const std::string& why) {
    throw UsageError("--captions " + Quote(source) + ", line " + std::to_string(line) + ": " + why);
  };
  std::string text = input;
  // Done before splitting: the mark would otherwise be part of the first field, hiding a header's
  // "file" or an opening quote.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  size_t badLine = 0;
  if (!IsValidUtf8Text(text, &badLine))
    fail(badLine, "the text is not UTF-8 (a spreadsheet saves it as \"CSV UTF-8\")");
  std::map<std::string, size_t> seen;  // name: its line
  bool first = true;
  for (CsvRecord& record : SplitCsv(text, fail)) {
    const bool header = first && record.fields.size() >= 2 &&
                        LowerAscii(TrimSpaces(record.fields[0])) == "file" &&
                        LowerAscii(TrimSpaces(record.fields[1])) == "caption";
    // Cleared even by a blank first record, so a "file,caption" row below a blank line is an
    // ordinary row.
    first = false;
    if (header) continue;
    if (record.fields.size() == 1 && TrimSpaces(record.fields[0]).empty()) continue;  // blank
    if (record.fields.size() < 2)
      fail(record.line,
           "a row needs two fields, the file name and the caption, separated by a comma");
    CaptionRow row;
    row.line = record.line;
    row.name = TrimSpaces(record.fields[0]);
    if (row.name.empty()) {
      if (TrimSpaces(record.fields[1]).empty()) continue;  // an empty row of a spreadsheet
      fail(record.line, "the file name is empty");
    }
    if (row.name.find_first_of("/\\") != std::string::npos)
      fail(record.line, "give the file name " + Quote(row.name) + " without its folder");
    // Tidied before it is measured, so the limit applies to the text that is kept.
    row.caption = imaging::TidyCaptionText(record.fields[1]);
    const size_t stored = pdb::ToDeviceText(row.caption, charset).bytes.size();
    if (stored > pdb::kMaxCaptionBytes) fail(record.line, pdb::CaptionTooLong(stored));
    // emplace leaves an existing entry alone, so `it` still holds the line of the first row with
    // this name. Names differing only in case are both accepted here; Find tells them apart.
    const auto [it, added] = seen.emplace(row.name, row.line);
    if (!added)
      fail(record.line,
           Quote(row.name) + " has a caption on line " + std::to_string(it->second) + " already");
    table.rows_.push_back(std::move(row));
  }
  return table;
}

CaptionTable CaptionTable::Read(const std::string& path, pdb::Charset charset) {
  std::string text;
  try {
    InputFile file(path, "captions file");
    text = file.ReadAll(kMaxCaptionFileBytes);
  } catch (const UsageError&) {
    // Passed on unchanged, so that the handler below does not put a second prefix on it.
    throw;
  } catch (const Error& e) {
    throw UsageError(std::string("--captions: ") + e.what());
  }
  return Parse(text, path, charset);
}

// An exact match wins outright, and Parse lets in no two rows of the same name. Only without one
// are names compared in lower case, where a second match makes the answer null and marks neither
// row. The pointer refers into `rows_`, so it must not outlive the table.
const CaptionRow* CaptionTable::Find(const std::string& name) {
  CaptionRow* match = nullptr;
  for (CaptionRow& row : rows_)
    if (row.name == name) match = &row;
  if (!match) {
    const std::string lower = LowerAscii(name);
    for (CaptionRow& row : rows_) {
      if (LowerAscii(row.name) != lower) continue;
      if (match) return nullptr;  // two rows differ from it only in case
      match = &row;
    }
  }
  if (match) match->used = true;
  return match;
}

}  // namespace kvref::app
