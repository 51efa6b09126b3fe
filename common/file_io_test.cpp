#include "common/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/test_util.h"

namespace {

TEST(AtomicOutput, ReplacesOnlyWhenComplete) {
  TempDir dir;
  WriteFileBytes(dir / "out", "old");
  {
    AtomicOutput out(dir / "out");
    out.Write("new");
    // Until the commit the old file stands and the new one is elsewhere.
    EXPECT_EQ(ReadFileBytes(dir / "out"), "old");
    EXPECT_EQ(dir.List().size(), 2u);
    out.Commit();
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), "new");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

TEST(AtomicOutput, AbandonedWriteLeavesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "out", "old");
  {
    AtomicOutput out(dir / "out");
    out.Write("half");
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

TEST(AtomicOutput, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  WriteFileBytes(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  WriteFileAtomically(dir / "link", "new");
  EXPECT_EQ(ReadFileBytes(dir / "target"), "keep");
  EXPECT_EQ(ReadFileBytes(dir / "link"), "new");
  struct stat st;
  ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(AtomicOutput, NoReplaceRefusesAnExistingName) {
  TempDir dir;
  WriteFileAtomically(dir / "fresh", "a", /*replace=*/false);
  EXPECT_EQ(ReadFileBytes(dir / "fresh"), "a");
  WriteFileBytes(dir / "taken", "mine");
  EXPECT_THROW(WriteFileAtomically(dir / "taken", "b", /*replace=*/false), Error);
  EXPECT_EQ(ReadFileBytes(dir / "taken"), "mine");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"fresh", "taken"}));
}

TEST(AtomicOutput, FolderInTheWay) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  EXPECT_THROW(WriteFileAtomically(dir / "d", "x"), Error);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"d"});
}

TEST(InputFile, ChecksWhatItOpens) {
  TempDir dir;
  WriteFileBytes(dir / "f", "12345");
  InputFile f(dir / "f", "photograph");
  EXPECT_EQ(f.size(), 5u);
  EXPECT_EQ(f.ReadAll(5), "12345");
  InputFile g(dir / "f", "photograph");
  EXPECT_THROW(g.ReadAll(4), Error);
  EXPECT_THROW(InputFile(dir.path(), "photograph"), Error);
  EXPECT_THROW(InputFile(dir / "none", "photograph"), Error);
  EXPECT_THROW(InputFile("/dev/null", "photograph"), Error);
  // A file that becomes shorter after it was opened is an error.
  InputFile h(dir / "f", "photograph");
  ASSERT_EQ(truncate((dir / "f").c_str(), 2), 0);
  EXPECT_THROW(h.ReadAll(100), Error);
}

TEST(Quote, EscapesWhatCouldDisturbATerminal) {
  EXPECT_EQ(Quote("a b.jpg"), "'a b.jpg'");
  EXPECT_EQ(Quote("x\n\x1b[2J"), "'x\\n\\x1B[2J'");
  EXPECT_EQ(Quote("\xC2\x9B" "1m"), "'\\xC2\\x9B1m'");
  EXPECT_EQ(Quote("caf\xC3\xA9"), "'caf\xC3\xA9'");
}

}  // namespace
