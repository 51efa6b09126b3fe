#include "common/file_io.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/test_util.h"

namespace {

// Every case holds for both ways of writing: the unnamed file linked into
// place, and the named temporary file kept for file systems without it.
class AtomicOutputTest : public ::testing::TestWithParam<AtomicOutput::Method> {
 protected:
  void SetUp() override {
    if (GetParam() == AtomicOutput::Method::kAuto) {
      AtomicOutput probe(dir_ / "probe");
      if (!probe.unnamed()) GTEST_SKIP() << "no O_TMPFILE here";
    }
  }
  void Write(const std::string& name, const std::string& bytes, bool replace = true) {
    AtomicOutput out(dir_ / name, GetParam());
    out.Write(bytes);
    out.Commit(replace);
  }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Methods, AtomicOutputTest,
                         ::testing::Values(AtomicOutput::Method::kAuto,
                                           AtomicOutput::Method::kNamedTemporary),
                         [](const auto& method) {
                           return method.param == AtomicOutput::Method::kAuto ? "Unnamed" : "Named";
                         });

TEST_P(AtomicOutputTest, ReplacesOnlyWhenComplete) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an old file" : "a new name");
    if (existed) WriteFileBytes(dir_ / "out", "old");
    else RemoveFile(dir_ / "out");
    {
      AtomicOutput out(dir_ / "out", GetParam());
      EXPECT_EQ(out.unnamed(), GetParam() == AtomicOutput::Method::kAuto);
      out.Write("new");
      // Until the commit the old file stands; the new one has a name only
      // when it had to be written under a temporary one.
      if (existed) EXPECT_EQ(ReadFileBytes(dir_ / "out"), "old");
      else EXPECT_FALSE(PathExists(dir_ / "out"));
      EXPECT_EQ(dir_.List().size(), (existed ? 1u : 0u) + (out.unnamed() ? 0u : 1u));
      out.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "out"), "new");
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"out"});
  }
}

TEST_P(AtomicOutputTest, AbandonedWriteLeavesNothing) {
  WriteFileBytes(dir_ / "out", "old");
  {
    AtomicOutput out(dir_ / "out", GetParam());
    out.Write("half");
  }
  {
    AtomicOutput out(dir_ / "new", GetParam());
    out.Write("half");
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "out"), "old");
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out"});
}

TEST_P(AtomicOutputTest, ReplacesALinkInsteadOfWritingThroughIt) {
  WriteFileBytes(dir_ / "target", "keep");
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  Write("link", "new");
  Write("dangling", "new too");
  EXPECT_EQ(ReadFileBytes(dir_ / "target"), "keep");
  EXPECT_EQ(ReadFileBytes(dir_ / "link"), "new");
  EXPECT_EQ(ReadFileBytes(dir_ / "dangling"), "new too");
  EXPECT_FALSE(PathExists(dir_ / "nowhere"));
  for (const char* name : {"link", "dangling"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir_ / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
}

TEST_P(AtomicOutputTest, NoReplaceRefusesAnExistingName) {
  Write("fresh", "a", /*replace=*/false);
  EXPECT_EQ(ReadFileBytes(dir_ / "fresh"), "a");
  WriteFileBytes(dir_ / "taken", "mine");
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  for (const char* name : {"taken", "dangling"}) {
    try {
      Write(name, "b", /*replace=*/false);
      ADD_FAILURE() << name << " was replaced";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "taken"), "mine");
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"dangling", "fresh", "taken"}));
}

TEST_P(AtomicOutputTest, FolderInTheWay) {
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  EXPECT_THROW(Write("d", "x"), Error);
  // A folder that appears while the file is written.
  {
    AtomicOutput out(dir_ / "e", GetParam());
    out.Write("x");
    ASSERT_EQ(mkdir((dir_ / "e").c_str(), 0755), 0);
    EXPECT_THROW(out.Commit(), Error);
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"d", "e"}));
}

TEST_P(AtomicOutputTest, MissingFolderIsAnError) {
  try {
    Write("none/out", "x");
    ADD_FAILURE() << "written";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("none/out"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(dir_.List().empty());
}

TEST(AtomicOutput, KillNineWhileWritingLeavesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "old", "old");
  {
    AtomicOutput probe(dir / "probe");
    if (!probe.unnamed()) GTEST_SKIP() << "no O_TMPFILE here";
  }
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      AtomicOutput out(dir / name);
      out.Write(std::string(100000, 'x'));
      if (write(ready[1], "w", 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"old"});
    EXPECT_EQ(ReadFileBytes(dir / "old"), "old");
  }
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
