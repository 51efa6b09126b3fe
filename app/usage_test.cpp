/*
 * Drives OptionReader through Parse(), a small command loop with one value option, one flag and
 * operands, and compares what it collects or expects a UsageError.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

namespace kvref::app {

namespace {

struct Parsed {
  std::string thumbnail;
  bool quiet = false;
  std::vector<std::string> operands;
};

Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  OptionReader reader(args);
  while (reader.More()) {
    std::string value;
    // Operand() has to be the last branch, because it throws on a dashed word that the others have
    // not claimed.
    if (reader.Take("-t", "--thumbnail", &value)) p.thumbnail = value;
    else if (reader.Flag("-q", "--quiet")) p.quiet = true;
    else if (reader.EndOfOptions()) continue;
    else p.operands.push_back(reader.Operand());
  }
  return p;
}

// "-tl" gives "l", the rest after the two characters of "-t". In the "--" case, "-q" leaves quiet
// false because Flag() refuses once options have ended.
TEST(OptionReader, Spellings) {
  struct Case {
    std::vector<std::string> args;
    std::string thumbnail;
    bool quiet;
    std::vector<std::string> operands;
  } cases[] = {
      {{"-t", "l", "a.jpg"}, "l", false, {"a.jpg"}},
      {{"-tl", "a.jpg"}, "l", false, {"a.jpg"}},
      {{"a.jpg", "--thumbnail=r", "-q"}, "r", true, {"a.jpg"}},
      {{"--thumbnail", "x.bmp", "b.jpg", "c.jpg"}, "x.bmp", false, {"b.jpg", "c.jpg"}},
      {{"--", "-q", "-t"}, "", false, {"-q", "-t"}},
      {{"a.jpg", "--"}, "", false, {"a.jpg"}},
      {{"-"}, "", false, {"-"}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.thumbnail, c.thumbnail);
    EXPECT_EQ(p.quiet, c.quiet);
    EXPECT_EQ(p.operands, c.operands);
  }
}

TEST(OptionReader, Errors) {
  // No word follows "-t", so Take() throws; the other two throw in Operand().
  EXPECT_THROW(Parse({"-t"}), UsageError);
  EXPECT_THROW(Parse({"--bogus"}), UsageError);
  EXPECT_THROW(Parse({"a.jpg", "-x"}), UsageError);
}

}  // namespace

}  // namespace kvref::app
