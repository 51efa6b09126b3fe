// Typed at a Windows console, "kvref make *.jpg" reaches the program with
// the wildcard in it: make, show and extract expand their file arguments,
// and only those.
#include <gtest/gtest.h>

#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

TEST(Wildcards, FileArgumentsOfEveryCommand) {
  TempDir dir;
  const std::string cafe = "Caf\xC3\xA9";
  const std::string jpeg = EncodeJpeg(MakePhotoLike(96, 72, 5));
  WriteFileBytes(dir / (cafe + ".jpg"), jpeg);
  WriteFileBytes(dir / "beach.JPG", jpeg);
  WriteFileBytes(dir / "notes.txt", "not a photograph");

  // An option's value is text, not a file: the caption keeps its '*'.
  RunResult r = RunMake(dir, {"-q", "-t", "c", "-c", "Best*", "*.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& title : {cafe, std::string("beach")}) {
    const ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (title + "_TN.pdb")));
    ASSERT_EQ(tn.records.size(), 3u) << title;
    EXPECT_EQ(tn.records[1].bytes.substr(36, 6), std::string("Best*\0", 6)) << title;
  }

  RunOptions options;
  options.args = {"show", "--no-picture", "*_TN.pdb"};
  r = RunKvref(dir.path(), "", options);
  EXPECT_EQ(r.status, 0) << r.err;
  // In the order of the names' characters: 'C' before 'b'.
  EXPECT_EQ(r.out.find(cafe + "_TN.pdb: thumbnail database\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("\nbeach_TN.pdb: thumbnail database\n"), std::string::npos) << r.out;

  options.args = {"extract", "-f", "Caf?.pdb"};
  r = RunKvref(dir.path(), "", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("wrote '" + cafe + ".jpg' (", 0), 0u) << r.out;
  EXPECT_EQ(ReadFileBytes(dir / (cafe + ".jpg")).substr(0, 2), "\xFF\xD8");

  // A pattern that matches nothing is reported as typed.
  options.args = {"show", "*.pdf"};
  r = RunKvref(dir.path(), "", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvref: cannot open the database '*.pdf': No such file or directory\n");
}

}  // namespace

}  // namespace kvref
