/*
 * Drives the thumbnail steps on real files, with a temporary folder as the working folder because
 * the bitmap's name is relative and fixed. The tests compare the bitmap with one made directly by
 * the imaging functions, plant links at its name, and check the converted pixels.
 */
#include "app/dialogue_steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/formats/bmp_writer.h"
#include "imaging/thumbnail.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

// Runs each test inside a fresh folder, as the dialogue runs in the
// photograph's folder.
class DialogueStepsTest : public ::testing::Test {
 protected:
  // The old folder is noted before the change, since dir_ is to be left again in TearDown.
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Leaves the folder before the dir_ member is destroyed; some systems refuse to remove a current
  // folder.
  void TearDown() override { ASSERT_EQ(chdir(oldDir_.c_str()), 0); }

  // 320 x 240 has the same 4 to 3 shape as the 80 x 60 thumbnail.
  void WritePhoto() {
    WriteFileBytes("photo.jpg", EncodeJpeg(MakeImage(320, 240, [](int x, int y) { return QuadrantColour(x, y, 320, 240); }), JpegOptions()));
  }

  TempDir dir_;
  std::string oldDir_;
};

TEST_F(DialogueStepsTest, PreparesTheTemporaryBitmap) {
  WritePhoto();
  for (const char* letter : {"c", "l", "r", "q"}) {
    // Each letter needs fresh fields, because the step overwrites the letter with the bitmap's
    // name.
    RunFields run;
    run.jpegFilename = "photo.jpg";
    run.bitmapFilename = letter;
    PrepareThumbnailBitmap(run);
    EXPECT_EQ(run.bitmapFilename, "KVREF_TN.bmp");
    EXPECT_TRUE(run.bitmapMadeByRun);
    EXPECT_EQ(ReadFileBytes("KVREF_TN.bmp"),
              imaging::EncodeBmp32(imaging::ThumbnailForLetter("photo.jpg", letter[0])));
  }
  // One bitmap remains after four rounds: each replaced the last, and no partly written file was
  // left behind.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"KVREF_TN.bmp", "photo.jpg"}));
}

TEST_F(DialogueStepsTest, ReplacesALinkPlantedAtTheBitmapsName) {
  WritePhoto();
  WriteFileBytes("precious.txt", "keep me");
  if (OnWindows()) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  ASSERT_TRUE(MakeSymlink("precious.txt", "KVREF_TN.bmp"));
  RunFields run;
  run.jpegFilename = "photo.jpg";
  run.bitmapFilename = "c";
  PrepareThumbnailBitmap(run);
  // The link itself must be replaced. Writing through it would have put the bitmap into
  // precious.txt.
  EXPECT_EQ(ReadFileBytes("precious.txt"), "keep me");
  ASSERT_TRUE(PathExists("KVREF_TN.bmp"));
  EXPECT_FALSE(IsLink("KVREF_TN.bmp"));
}

TEST_F(DialogueStepsTest, RefusesToOverwriteItsOwnSource) {
  WritePhoto();
  WriteFileBytes("DefaultTN.bmp", MakeBmp32(8, 6, [](int, int) { return 0x123456u; }));
  // Every row makes KVREF_TN.bmp lead to the picture the thumbnail comes from. The labels matter:
  // those starting with "link to" are skipped on Windows, while the hard link row still runs
  // there.
  const struct { const char* label; const char* photo; char letter; void (*plant)(); } cases[] = {
      {"photograph named KVREF_TN.bmp", "KVREF_TN.bmp", 'c', [] { ASSERT_EQ(rename("photo.jpg", "KVREF_TN.bmp"), 0); }},
      {"link to the photograph", "photo.jpg", 'c', [] { ASSERT_TRUE(MakeSymlink("photo.jpg", "KVREF_TN.bmp")); }},
      {"hard link to the photograph", "photo.jpg", 'l', [] { ASSERT_TRUE(MakeHardLink("photo.jpg", "KVREF_TN.bmp")); }},
      {"link to the default picture", "photo.jpg", 'd', [] { ASSERT_TRUE(MakeSymlink("DefaultTN.bmp", "KVREF_TN.bmp")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Symbolic links need a privilege on Windows.
    if (OnWindows() && std::string(c.label).rfind("link to", 0) == 0) continue;
    c.plant();
    // Read through the link, so comparing it again later also shows that the source kept its
    // bytes.
    const std::string before = ReadFileBytes("KVREF_TN.bmp");
    RunFields run;
    run.jpegFilename = c.photo;
    run.bitmapFilename = std::string(1, c.letter);
    try {
      PrepareThumbnailBitmap(run);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("cannot write 'KVREF_TN.bmp'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileBytes("KVREF_TN.bmp"), before);
    EXPECT_FALSE(run.bitmapMadeByRun);
    // Back to a lone photo.jpg for the next case.
    if (std::string(c.photo) == "KVREF_TN.bmp") ASSERT_EQ(rename("KVREF_TN.bmp", "photo.jpg"), 0);
    else RemoveFile("KVREF_TN.bmp");
  }
}

TEST_F(DialogueStepsTest, ConvertBitmapReadsTheNamedFile) {
  WriteFileBytes("t.bmp", MakeBmp32(80, 60, [](int, int) { return 0xFF0000; }));
  RunFields run;
  run.bitmapFilename = "t.bmp";
  ConvertBitmap(run);
  // 80 x 60 gives 4800: the size counts pixels, not bytes. Pure red, 0xFF0000, becomes 0xF800 in
  // 16 bits, the top five bits set.
  EXPECT_EQ(run.bitmapSize, 4800u);
  EXPECT_EQ(run.bitmapDone.at(1234), 0xF800);
  run.bitmapFilename = "missing.bmp";
  EXPECT_THROW(ConvertBitmap(run), Error);
  // A folder can be named but not read as a bitmap, so it must fail like a missing file.
  run.bitmapFilename = ".";
  EXPECT_THROW(ConvertBitmap(run), Error);
}

}  // namespace

}  // namespace kvref::app
