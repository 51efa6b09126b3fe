// The command line around the dialogue: help, version and usage errors.
#include <gtest/gtest.h>

#include "tests/helpers/test_util.h"

namespace {

TEST(CommandLine, HelpVersionAndUsageErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outPart;
    std::string errPart;
  } cases[] = {
      {{"--help"}, 0, "Usage: kvref\n", ""},
      {{"-h"}, 0, "kvref make [options] PHOTO...", ""},
      {{"--version"}, 0, "kvref 1.3", ""},
      {{"-V"}, 0, "kvref 1.3", ""},
      {{"--bogus"}, 2, "", "kvref: unknown option '--bogus'\nTry 'kvref --help'"},
      {{"convert"}, 2, "", "kvref: unknown command 'convert'"},
      {{"show"}, 2, "", "usage: kvref show"},
      {{"extract"}, 2, "", "usage: kvref extract"},
      {{"make"}, 2, "", "make needs at least one photograph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions options;
    options.args = c.args;
    options.closeStdin = true;
    RunResult r = RunKvref(dir.path(), "", options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.outPart), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  // Nothing was written anywhere.
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
