/*
 * Tests the caption table through its public functions: rows parsed from CSV strings, the errors
 * for malformed ones, lookup by name and a file that cannot be opened. The parsing, error and
 * lookup tests loop over tables of cases, and each failure prints the name of its case.
 */
#include "app/caption_table.h"

#include <gtest/gtest.h>

#include "app/usage.h"

namespace kvref::app {

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows RowsOf(const std::string& csv, pdb::Charset charset = pdb::Charset::kWestern) {
  Rows rows;
  // Held in a local because rows() returns a reference into the table, which must live through the
  // loop.
  const CaptionTable table = CaptionTable::Parse(csv, "c.csv", charset);
  for (const CaptionRow& row : table.rows())
    rows.emplace_back(row.name, row.caption);
  return rows;
}

TEST(CaptionTable, ReadsWhatSpreadsheetsWrite) {
  // In the blank-rows case, "\n" and "\r\n" give records of one empty field, while ",," gives
  // three empty fields; Parse skips the two kinds by separate checks.
  const struct {
    const char* name;
    std::string csv;
    Rows rows;
  } cases[] = {
      {"plain, LF", "a.jpg,Beach\nb.jpg,Hills\n", {{"a.jpg", "Beach"}, {"b.jpg", "Hills"}}},
      {"CRLF, no final break",
       "a.jpg,Beach\r\nb.jpg,Hills",
       {{"a.jpg", "Beach"}, {"b.jpg", "Hills"}}},
      {"CR alone", "a.jpg,Beach\rb.jpg,Hills\r", {{"a.jpg", "Beach"}, {"b.jpg", "Hills"}}},
      {"BOM and header",
       "\xEF\xBB\xBF"
       "File,Caption\r\na.jpg,Beach\r\n",
       {{"a.jpg", "Beach"}}},
      {"quoted comma and quotes",
       "a.jpg,\"Tom, \"\"Big\"\" Jim\"\n",
       {{"a.jpg", "Tom, \"Big\" Jim"}}},
      {"line break inside quotes",
       "\"a b.jpg\",\"two\r\nlines\"\nb.jpg,x\n",
       {{"a b.jpg", "two lines"}, {"b.jpg", "x"}}},
      {"blank rows and spreadsheet padding", "\na.jpg,Beach,,\n,,\n\r\n", {{"a.jpg", "Beach"}}},
      {"further columns ignored", "a.jpg,Beach,notes,more\n", {{"a.jpg", "Beach"}}},
      {"spaces around the name", "  a.jpg ,  Beach  \n", {{"a.jpg", "Beach"}}},
      {"empty caption", "a.jpg,\nb.jpg,\"\"\n", {{"a.jpg", ""}, {"b.jpg", ""}}},
      {"UTF-8", "caf\xC3\xA9.jpg,\xC3\xA9t\xC3\xA9\n", {{"caf\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9"}}},
      {"a header only on the first row",
       "a.jpg,x\nfile,caption\n",
       {{"a.jpg", "x"}, {"file", "caption"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(RowsOf(c.csv), c.rows) << c.name;
}

TEST(CaptionTable, MalformedFilesAreUsageErrorsWithTheLine) {
  const std::string tooLong(32, 'x');
  const struct {
    const char* name;
    std::string csv;
    std::string message;  // a part of it
  } cases[] = {
      {"unclosed quote", "a.jpg,x\nb.jpg,\"open\nstill\n",
       "line 2: a quoted field is never closed"},
      {"text after a quote", "a.jpg,\"x\"y\n",
       "line 1: text follows a quoted field's closing quote"},
      {"one field", "a.jpg,x\nb.jpg\n", "line 2: a row needs two fields"},
      {"semicolons", "a.jpg;x\n", "line 1: a row needs two fields"},
      {"no name", ",caption\n", "line 1: the file name is empty"},
      {"a folder", "a.jpg,x\n\"q\nr\",y\nphotos/b.jpg,x\n",
       "line 4: give the file name 'photos/b.jpg' without its folder"},
      {"twice", "a.jpg,x\nb.jpg,y\na.jpg,z\n", "line 3: 'a.jpg' has a caption on line 1 already"},
      {"too long", "a.jpg," + tooLong + "\n", "line 1: the caption takes 32 bytes"},
      {"not UTF-8", "a.jpg,x\nb.jpg,caf\xE9\n", "line 2: the text is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CaptionTable::Parse(c.csv, "c.csv", pdb::Charset::kWestern);
      // Reached only when Parse accepts the text; an exception of another type escapes the handler
      // and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      // The prefix is part of the search, so the source name and the line number are checked along
      // with the wording.
      EXPECT_NE(std::string(e.what()).find("--captions 'c.csv', " + c.message), std::string::npos)
          << e.what();
    }
  }
  // The limit counts the handheld's bytes: 16 kanji take 32 in the
  // Japanese set, 16 in the Western one (as '?').
  std::string kanji;
  // One kanji of three UTF-8 bytes, so the caption is 48 bytes as typed; a limit on the typed
  // bytes would refuse it in both sets.
  for (int i = 0; i < 16; ++i) kanji += "\xE6\x97\xA5";
  EXPECT_THROW(RowsOf("a.jpg," + kanji, pdb::Charset::kJapanese), UsageError);
  EXPECT_EQ(RowsOf("a.jpg," + kanji).size(), 1u);
}

TEST(CaptionTable, FindsByFileNameThenByCase) {
  CaptionTable table =
      CaptionTable::Parse("IMG_1.JPG,one\nimg_2.jpg,two\nImg_2.JPG,two again\nx.jpg,x\n", "c.csv",
                          pdb::Charset::kWestern);
  // "img_1.jpg" has no exact row and one that differs in case, so it is found. "IMG_2.JPG" has no
  // exact row but two that match in lower case, so it gives null, while "img_2.jpg" and
  // "Img_2.JPG" each hit their own row exactly. "IMG_1" shows that the extension counts.
  const struct {
    std::string name;
    const char* caption;  // null: no row
  } cases[] = {
      {"IMG_1.JPG", "one"},     {"img_1.jpg", "one"},       {"img_2.jpg", "two"},
      {"Img_2.JPG", "two again"}, {"IMG_2.JPG", nullptr},  {"IMG_1", nullptr},
  };
  for (const auto& c : cases) {
    const CaptionRow* row = table.Find(c.name);
    if (c.caption) {
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_EQ(row->caption, c.caption) << c.name;
    } else {
      EXPECT_EQ(row, nullptr) << c.name;
    }
  }
  // Checked after all the lookups: none of them asked for "x.jpg", the last row, while the first
  // row was found twice.
  EXPECT_FALSE(table.rows().back().used);
  EXPECT_TRUE(table.rows().front().used);
}

TEST(CaptionTable, UnreadableFileIsAUsageError) {
  // The failure to open the file has to reach the caller as a UsageError, whichever error type the
  // file class throws.
  EXPECT_THROW(CaptionTable::Read("no such captions.csv", pdb::Charset::kWestern), UsageError);
}

}  // namespace

}  // namespace kvref::app
