// Paths typed as a terminal pastes a dragged file: quoted, a blank after.
#include <gtest/gtest.h>

#include "common/platform.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

TEST(PastedPaths, PhotographAndBitmapTakenWithoutQuotes) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
  const std::string longName = std::string(27, 'n') + ".jpg";  // 31 bytes: the longest
  struct Case {
    std::string photoTyped, bitmapTyped, title;
  } cases[] = {
      {"'my photo.jpg' ", "'my thumb.bmp' ", "my photo"},
      {"\"my photo.jpg\"", "my thumb.bmp  ", "my photo"},
      // The limits apply to the path used, not to what was typed.
      {"'" + longName + "' ", "c", std::string(27, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photoTyped);
    TempDir dir;
    WriteFileBytes(dir / "my photo.jpg", jpeg);
    WriteFileBytes(dir / longName, jpeg);
    WriteFileBytes(dir / "my thumb.bmp", MakeBmp32(80, 60, [](int, int) { return 0x102030u; }));
    const RunResult r = RunKvref(dir.path(), c.photoTyped + "\n" + c.bitmapTyped + "\ncap\n");
    // A letter's thumbnail of this photograph cannot be decoded; only the
    // reference database matters then.
    if (c.bitmapTyped != "c") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(">>> File " + c.title + "_TN.pdb has generated.\n"), std::string::npos)
          << r.out;
      EXPECT_TRUE(PathExists(dir / (c.title + "_TN.pdb")));
    }
    EXPECT_NE(r.out.find(">>> File " + c.title + ".pdb has generated.\n"), std::string::npos) << r.out;
    EXPECT_EQ(ParsePdb(ReadFileBytes(dir / (c.title + ".pdb"))).name, c.title);
  }

  // A path that names nothing either way is reported as typed.
  TempDir dir;
  const RunResult r = RunKvref(dir.path(), "'none.jpg' \n");
  EXPECT_EQ(r.status, 1);
  // (Where names cannot end in blanks, the blank is dropped in any case.)
  const std::string shown = platform::NamesMayEndInBlanks() ? "\\'none.jpg\\' " : "\\'none.jpg\\'";
  EXPECT_NE(r.err.find("photograph '" + shown + "': No such file"), std::string::npos) << r.err;
}

}  // namespace

}  // namespace kvref
