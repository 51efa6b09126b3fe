#include "imaging/picture_format.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/helpers/test_util.h"

namespace kvref::imaging {
namespace {

std::set<std::string> TableEndings() {
  std::set<std::string> endings;
  for (const PictureFormat& format : PictureFormats())
    for (const char* ending : format.endings) endings.insert(ending);
  return endings;
}

// The words between the first `start` after `anchor` and the next `end`,
// split at `separator`.
std::set<std::string> Listed(const std::string& text, const std::string& anchor,
                             const std::string& start, char end, char separator) {
  std::set<std::string> words;
  const size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos) << anchor;
  if (at == std::string::npos) return words;
  const size_t from = text.find(start, at);
  EXPECT_NE(from, std::string::npos) << start;
  if (from == std::string::npos) return words;
  const size_t begin = from + start.size();
  std::istringstream in(text.substr(begin, text.find(end, begin) - begin));
  for (std::string word; std::getline(in, word, separator);)
    if (!word.empty()) words.insert(word);
  return words;
}

// What the bash completion offers and what the page's file picker accepts
// are written out in their own languages; they must name the table's
// endings, no more and no fewer.
TEST(PictureFormats, CompletionAndPageAcceptTheTablesEndings) {
  const std::string source = KVREF_SOURCE_DIR;
  EXPECT_EQ(Listed(ReadFileBytes(source + "/completions/kvref.bash"), "local photos=", "(", ')', ' '),
            TableEndings());
  std::set<std::string> accepted;
  for (const std::string& entry :
       Listed(ReadFileBytes(source + "/web/index.html"), "id=\"photos\"", "accept=\"", '"', ','))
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
}  // namespace kvref::imaging
