// The command line around the dialogue: help, version and usage errors.
#include <gtest/gtest.h>

#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// One folder serves all the cases, so the single listing after the loop shows that none of the
// runs left a file behind. Requests for help or the version exit with 0, usage errors with 2.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outPart;
    std::string errPart;
  } cases[] = {
      {{"--help"}, 0, "Usage: kvref\n", ""},
      {{"-h"}, 0, "kvref make [options] PHOTO|FOLDER...", ""},
      {{"--version"}, 0, "kvref 1.3", ""},
      {{"-V"}, 0, "kvref 1.3", ""},
      {{"--bogus"}, 2, "", "kvref: unknown option '--bogus'\nTry 'kvref --help'"},
      {{"convert"}, 2, "", "kvref: unknown command 'convert'"},
      // A photograph where the command goes: make is what converts it.
      {{"photo.jpg"}, 2, "",
       "kvref: 'photo.jpg' is not a command; kvref make 'photo.jpg' converts it\nTry 'kvref --help'"},
      {{"trip/IMG_0001"}, 2, "", "kvref make 'trip/IMG_0001' converts it"},
      {{"a\x1b[2J.png"}, 2, "", "kvref make 'a\\x1B[2J.png' converts it"},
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
    // Searching for an empty part succeeds at once, so these two checks say nothing about a stream
    // whose part is left blank. The checks on the status below cover that: success must leave
    // standard error empty, a usage error standard output.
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

// Each command prints its own help, wherever the option stands, and does
// nothing else.
TEST(CommandLine, HelpForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"make", "--help"}, "usage: kvref make [options] PHOTO|FOLDER...\n"},
      {{"make", "-h"}, "usage: kvref make [options] PHOTO|FOLDER...\n"},
      {{"make", "-q", "photo.jpg", "--help"}, "usage: kvref make [options] PHOTO|FOLDER...\n"},
      {{"show", "--help"}, "usage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
      {{"show", "photo.pdb", "-h"}, "usage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
      {{"extract", "--help"}, "usage: kvref extract [--force] [-o OUT] FILE...\n"},
      {{"extract", "-h", "photo.pdb"}, "usage: kvref extract [--force] [-o OUT] FILE...\n"},
  };
  for (const Case& c : cases) {
    // Every case needs at least two arguments, since both are read here.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;
    // Gives make something to convert. If the help option did not stop the command, the listing at
    // the end of the case would show more than this file.
    WriteFileBytes(dir / "photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "photo");
    RunOptions options;
    options.args = c.args;
    options.closeStdin = true;
    const RunResult r = RunKvref(dir.path(), "", options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A search backwards from position 0 can match only at the very start, so anything printed
    // before the usage line fails.
    EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"photo.jpg"});
  }
  // make's options are the same in its own help and in kvref --help.
  RunOptions options;
  options.args = {"make", "--help"};
  const std::string make = RunKvref(".", "", options).out;
  options.args = {"--help"};
  const std::string all = RunKvref(".", "", options).out;
  // Everything from this option to the end of make's help must stand word for word in the general
  // help, so a change to one has to be made in the other, spacing included.
  const std::string firstOption = "  -t, --thumbnail SOURCE";
  // Fatal, because substr would throw if the option were not found.
  ASSERT_NE(make.find(firstOption), std::string::npos) << make;
  EXPECT_NE(all.find(make.substr(make.find(firstOption))), std::string::npos) << all;
}

}  // namespace

}  // namespace kvref
