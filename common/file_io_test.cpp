/*
 * Checks that an AtomicOutput leaves its destination alone until Commit, that an InputFile refuses
 * what it should not read, and that Quote escapes control characters. The parameterised cases run
 * once per writing method, each with its own TempDir. Many go through the fixture's Write, which
 * opens, writes and commits in one go; those that look at the folder between these steps build the
 * AtomicOutput themselves. Listing the folder afterwards is what reveals leftovers.
 */
#include "common/file_io.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// Every case holds for both ways of writing: the unnamed file linked into
// place, and the named temporary file kept for file systems without it.
class AtomicOutputTest : public ::testing::TestWithParam<AtomicOutput::Method> {
 protected:
  // Skips the unnamed variant where the probe fell back to a named file, as it would only repeat
  // the other variant. The probe is not committed and ends before the test body, so it leaves no
  // entry to upset the listings.
  void SetUp() override {
    if (GetParam() == AtomicOutput::Method::kAuto) {
      AtomicOutput probe(dir_ / "probe");
      if (!probe.unnamed()) GTEST_SKIP() << "no O_TMPFILE here";
    }
  }
  // An exception from opening, writing or committing passes to the caller, so one EXPECT_THROW
  // around this covers all three steps.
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
      // One entry for the old file plus one for a named temporary: a named write over an old file
      // gives 2, an unnamed write to a new name 0.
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
  if (OnWindows()) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  WriteFileBytes(dir_ / "target", "keep");
  ASSERT_TRUE(MakeSymlink(dir_ / "target", dir_ / "link"));
  ASSERT_TRUE(MakeSymlink(dir_ / "nowhere", dir_ / "dangling"));
  Write("link", "new");
  Write("dangling", "new too");
  EXPECT_EQ(ReadFileBytes(dir_ / "target"), "keep");
  EXPECT_EQ(ReadFileBytes(dir_ / "link"), "new");
  EXPECT_EQ(ReadFileBytes(dir_ / "dangling"), "new too");
  EXPECT_FALSE(PathExists(dir_ / "nowhere"));
  for (const char* name : {"link", "dangling"}) EXPECT_FALSE(IsLink(dir_ / name)) << name;
}

TEST_P(AtomicOutputTest, NoReplaceRefusesAnExistingName) {
  Write("fresh", "a", /*replace=*/false);
  EXPECT_EQ(ReadFileBytes(dir_ / "fresh"), "a");
  WriteFileBytes(dir_ / "taken", "mine");
  std::vector<std::string> taken = {"taken"};
  // A dangling link is a name taken too, where links can be made.
  if (!OnWindows()) {
    ASSERT_TRUE(MakeSymlink("nowhere", dir_ / "dangling"));
    taken.push_back("dangling");
  }
  for (const std::string& name : taken) {
    try {
      Write(name, "b", /*replace=*/false);
      // Records the failure without throwing, so the loop still tries the remaining names.
      ADD_FAILURE() << name << " was replaced";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "taken"), "mine");
  std::vector<std::string> names = taken;
  names.push_back("fresh");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir_.List(), names);
}

TEST_P(AtomicOutputTest, FolderInTheWay) {
  ASSERT_TRUE(MakeFolder(dir_ / "d"));
  EXPECT_THROW(Write("d", "x"), Error);
  // A folder that appears while the file is written.
  {
    AtomicOutput out(dir_ / "e", GetParam());
    out.Write("x");
    ASSERT_TRUE(MakeFolder(dir_ / "e"));
    EXPECT_THROW(out.Commit(), Error);
  }
  // A temporary file left by either refused write would show here as a third name.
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

// Pieces of every size, empty ones among them and more than one call
// takes, come out one after another.
TEST(AtomicOutput, GatheredPiecesComeOutInOrder) {
  TempDir dir;
  std::vector<std::string> parts;
  // Sizes run from 0 to 4995 bytes: every seventh piece is empty, and i = 136 wraps from 5032 to
  // 32.
  for (int i = 0; i < 150; ++i) parts.push_back(std::string(i % 7 == 0 ? 0 : i * 37 % 5000, char('a' + i % 26)));
  std::vector<platform::Piece> pieces;
  std::string whole;
  for (const std::string& part : parts) {
    // The pieces point into the strings of parts, so parts must be complete before this loop and
    // outlive the writes.
    pieces.push_back({part.data(), part.size()});
    whole += part;
  }
  AtomicOutput out(dir / "gathered");
  out.Write(pieces.data(), pieces.size());
  out.Write(pieces.data(), 0);
  out.Commit();
  EXPECT_EQ(ReadFileBytes(dir / "gathered"), whole);
}

TEST(InputFile, ChecksWhatItOpens) {
  TempDir dir;
  WriteFileBytes(dir / "f", "12345");
  InputFile f(dir / "f", "photograph");
  EXPECT_EQ(f.size(), 5u);
  // The limit is inclusive: 5 bytes pass a limit of 5 and are refused by one of 4.
  EXPECT_EQ(f.ReadAll(5), "12345");
  InputFile g(dir / "f", "photograph");
  EXPECT_THROW(g.ReadAll(4), Error);
  EXPECT_THROW(InputFile(dir.path(), "photograph"), Error);
  EXPECT_THROW(InputFile(dir / "none", "photograph"), Error);
  EXPECT_THROW(InputFile("/dev/null", "photograph"), Error);
  // A file that becomes shorter after it was opened is an error.
  InputFile h(dir / "f", "photograph");
  // The size taken at opening was 5, so with 2 bytes left the read comes up short; the limit of
  // 100 rules out a refusal for size.
  ASSERT_TRUE(SetFileSize(dir / "f", 2));
  EXPECT_THROW(h.ReadAll(100), Error);
}

TEST(Quote, EscapesWhatCouldDisturbATerminal) {
  EXPECT_EQ(Quote("a b.jpg"), "'a b.jpg'");
  EXPECT_EQ(Quote("x\n\x1b[2J"), "'x\\n\\x1B[2J'");
  // C2 9B is valid UTF-8 for U+009B, a control character that terminals may take as ESC [, so it
  // is escaped while the accented letter below stays. The literal is split because \x9B1 would be
  // read as one hex escape.
  EXPECT_EQ(Quote("\xC2\x9B" "1m"), "'\\xC2\\x9B1m'");
  EXPECT_EQ(Quote("caf\xC3\xA9"), "'caf\xC3\xA9'");
}

}  // namespace

}  // namespace kvref
