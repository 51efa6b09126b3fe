#include "imaging/picture_format.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/helpers/test_util.h"

namespace kvref {
namespace {

std::set<std::string> TableEndings() {
  std::set<std::string> endings;
  for (const PictureFormat& format : PictureFormats())
    for (const char* ending : format.endings) endings.insert(ending);
  return endings;
}

// The words of the first match's group 1, split at `separators`.
std::set<std::string> Listed(const std::string& text, const std::string& pattern,
                             char separator) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << pattern;
  std::set<std::string> words;
  std::istringstream in(m.size() > 1 ? m[1].str() : "");
  for (std::string word; std::getline(in, word, separator);)
    if (!word.empty()) words.insert(word);
  return words;
}

// What the bash completion offers and what the page's file picker accepts
// are written out in their own languages; they must name the table's
// endings, no more and no fewer.
TEST(PictureFormats, CompletionAndPageAcceptTheTablesEndings) {
  const std::string source = KVREF_SOURCE_DIR;
  EXPECT_EQ(Listed(ReadFileBytes(source + "/completions/kvref.bash"), R"(local photos=\(([^)]*)\))", ' '),
            TableEndings());
  std::set<std::string> accepted;
  for (const std::string& entry :
       Listed(ReadFileBytes(source + "/web/index.html"), R"(id="photos"[^>]*accept="([^"]*)\")", ','))
    if (entry.rfind('.', 0) == 0) accepted.insert(entry.substr(1));
  EXPECT_EQ(accepted, TableEndings());
}

TEST(PictureFormats, EachKindOnceWithItsOwnEnding) {
  std::set<PictureKind> kinds;
  for (const PictureFormat& format : PictureFormats()) {
    EXPECT_TRUE(kinds.insert(format.kind).second) << format.name;
    EXPECT_EQ(FormatOf(format.kind), &format);
    ASSERT_FALSE(format.endings.empty()) << format.name;
    EXPECT_EQ(std::string(".") + format.endings.front(), format.extracted) << format.name;
  }
  EXPECT_EQ(FormatOf(PictureKind::kUnknown), nullptr);
  EXPECT_EQ(PictureFormatNames(), "JPEG, PNG, BMP or HEIF");
}

}  // namespace
}  // namespace kvref
