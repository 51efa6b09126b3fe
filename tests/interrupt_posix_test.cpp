// A dialogue interrupted at its last prompt (Ctrl-C, SIGTERM, a closed
// terminal) leaves no temporary bitmap of its own, keeps the user's, and
// ends as killed by the signal, which a shell reports as 128 plus its
// number.
#include <csignal>

#include <gtest/gtest.h>

#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

const std::string kThumbnailPrompt = "Thumbnail (.bmp (80x60 pixel)) file: ";
const std::string kCaptionPrompt = "Thumbnail caption: ";

struct InterruptCase {
  const char* name;
  int signal;
  const char* bitmapAnswer;  // a letter, or the user's own bitmap
  bool userBitmap;
};

class InterruptedDialogue : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedDialogue, LeavesOnlyWhatItShould) {
  const InterruptCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", EncodeJpeg(MakePhotoLike(320, 240, 7)));
  if (c.userBitmap) WriteFileBytes(dir / "KVREF_TN.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
  const std::vector<InputStep> steps = {
      {"", nullptr, "photo.jpg\n"},
      {kThumbnailPrompt, nullptr, std::string(c.bitmapAnswer) + "\n"},
      {kCaptionPrompt, nullptr, "", {}, c.signal},
  };
  RunOptions options;
  options.timeoutSeconds = 60;
  const RunResult r = RunKvrefSteps(dir.path(), steps, options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 128 + c.signal) << r.err;
  std::vector<std::string> left = {"photo.jpg", "photo.pdb"};
  if (c.userBitmap) left.insert(left.begin(), "KVREF_TN.bmp");
  EXPECT_EQ(dir.List(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedDialogue,
    ::testing::Values(InterruptCase{"CtrlC", SIGINT, "c", false},
                      InterruptCase{"Term", SIGTERM, "l", false},
                      InterruptCase{"Hangup", SIGHUP, "c", false},
                      InterruptCase{"UsersOwnBitmapStays", SIGINT, "KVREF_TN.bmp", true}),
    [](const ::testing::TestParamInfo<InterruptCase>& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kvref
