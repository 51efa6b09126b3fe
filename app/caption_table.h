// Captions for many photographs from one CSV file, as spreadsheets write it
// (RFC 4180): each row a photograph's file name and its caption. Fields may
// be quoted (a quote inside doubled, line breaks inside kept); rows end
// with CRLF, LF or CR; the file may start with a UTF-8 byte order mark. A
// first row "file,caption" is a header and is skipped. Columns after the
// second are ignored, and so are blank rows.
#ifndef KVREF_APP_CAPTION_TABLE_H_
#define KVREF_APP_CAPTION_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pdb/charset.h"

namespace kvref::app {

// The largest captions file read.
constexpr size_t kMaxCaptionFileBytes = 16 * 1024 * 1024;

struct CaptionRow {
  std::string name;     // a file name, without its folder
  std::string caption;  // one tidied line; "" leaves the photograph's default
  size_t line = 0;      // where the row starts in the file, from 1
  bool used = false;    // a photograph of the run took it
};

class CaptionTable {
 public:
  // Parses `text`, read from `source` (named in messages), checking each
  // caption against the handheld's limit in `charset`. Throws UsageError
  // naming the line of a malformed row, a caption too long, a file name
  // with a folder or one given twice.
  static CaptionTable Parse(const std::string& text, const std::string& source,
                            pdb::Charset charset);
  // Reads and parses the file at `path`. Throws UsageError.
  static CaptionTable Read(const std::string& path, pdb::Charset charset);

  // The row for the photograph named `name` (its file name): the row of
  // exactly that name, else the one row whose name differs only in ASCII
  // case; null when none. Marks the row used.
  const CaptionRow* Find(const std::string& name);

  const std::vector<CaptionRow>& rows() const { return rows_; }
  const std::string& source() const { return source_; }

 private:
  std::vector<CaptionRow> rows_;
  std::string source_;
};

}  // namespace kvref::app

#endif  // KVREF_APP_CAPTION_TABLE_H_
