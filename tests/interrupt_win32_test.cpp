// A dialogue interrupted by Ctrl-C at its last prompt leaves no temporary
// bitmap of its own, keeps the user's, and ends with the status a shell
// gives a program its Ctrl-C ended (128 plus SIGINT's number).
#include <csignal>

#include <gtest/gtest.h>

#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

const std::string kThumbnailPrompt = "Thumbnail (.bmp (80x60 pixel)) file: ";
const std::string kCaptionPrompt = "Thumbnail caption: ";

TEST(InterruptedDialogueOnWindows, CtrlCLeavesOnlyWhatItShould) {
  struct Case {
    const char* label;
    const char* bitmapAnswer;  // a letter, or the user's own bitmap
    bool userBitmap;
  } cases[] = {
      {"letter c: the bitmap it made goes", "c", false},
      {"letter l: the bitmap it made goes", "l", false},
      {"the user's own bitmap stays", "KVREF_TN.bmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", EncodeJpeg(MakePhotoLike(320, 240, 7)));
    if (c.userBitmap)
      WriteFileBytes(dir / "KVREF_TN.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
    const std::vector<InputStep> steps = {
        {"", nullptr, "photo.jpg\n"},
        {kThumbnailPrompt, nullptr, std::string(c.bitmapAnswer) + "\n"},
        {kCaptionPrompt, nullptr, "", {}, SIGINT},
    };
    RunOptions options;
    options.timeoutSeconds = 60;
    const RunResult r = RunKvrefSteps(dir.path(), steps, options);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    std::vector<std::string> left = {"photo.jpg", "photo.pdb"};
    if (c.userBitmap) left.insert(left.begin(), "KVREF_TN.bmp");
    EXPECT_EQ(dir.List(), left);
  }
}

}  // namespace

}  // namespace kvref
