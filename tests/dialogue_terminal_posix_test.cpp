// The dialogue with someone typing at a terminal: a mistake in an answer is
// reported and the same question asked again. Standard input is a
// pseudo-terminal; the transcript on standard output is checked as it is.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/helpers/dialogue_transcript.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// The line holding a single blank belongs to the transcript, which is compared exactly.
const std::string kReferenceDone = ">>> File photo.pdb has generated.\n \n";
const std::string kThumbnailDone = ">>> File photo_TN.pdb has generated.\n";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Runs the program on a pseudo-terminal with all the answers given in one step. The timeout turns
// a program that goes on waiting for an answer into a failed check instead of a test that hangs.
RunResult Typed(const TempDir& dir, const std::string& answers) {
  RunOptions options;
  options.stdinTerminal = true;
  options.timeoutSeconds = 60;
  return RunKvrefSteps(dir.path(), {InputStep{"", nullptr, answers}}, options);
}

// Each mistake adds one more prompt of the same kind and one line on standard error. Two bad
// photograph paths, for example, give three photograph prompts and two messages. The steps already
// done are not repeated: a mistake in the caption does not ask for the bitmap again.
TEST(DialogueAtATerminal, AsksAgainAfterAMistake) {
  struct Case {
    const char* label;
    std::string answers;
    std::string out;
    std::vector<std::string> messages;  // each on a "kvref: " line of its own
  } cases[] = {
      {"photograph missing", "none.jpg\nphoto.jpg\nthumb.bmp\ncap\n",
       kBanner + Repeat(kPhotoPrompt, 2) + kReferenceDone + kBitmapPrompt + kCaptionPrompt +
           kThumbnailDone,
       {"'none.jpg': No such file or directory"}},
      {"photograph path too short, then a folder", "a.j\nfold.jpg\nphoto.jpg\nthumb.bmp\ncap\n",
       kBanner + Repeat(kPhotoPrompt, 3) + kReferenceDone + kBitmapPrompt + kCaptionPrompt +
           kThumbnailDone,
       {"at least 4 bytes", "'fold.jpg'"}},
      {"d without DefaultTN.bmp", "photo.jpg\nd\nthumb.bmp\ncap\n",
       kBanner + kPhotoPrompt + kReferenceDone + Repeat(kBitmapPrompt, 2) + kCaptionPrompt +
           kThumbnailDone,
       {"DefaultTN.bmp"}},
      {"typed bitmap missing, then the wrong size", "photo.jpg\nmissing.bmp\ntall.bmp\nthumb.bmp\ncap\n",
       kBanner + kPhotoPrompt + kReferenceDone + Repeat(kBitmapPrompt, 3) + kCaptionPrompt +
           kThumbnailDone,
       {"'missing.bmp'", "60 x 80"}},
      {"caption too long", "photo.jpg\nthumb.bmp\n" + std::string(32, 'c') + "\ncap\n",
       kBanner + kPhotoPrompt + kReferenceDone + kBitmapPrompt + Repeat(kCaptionPrompt, 2) +
           kThumbnailDone,
       {"at most 31"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + PseudoRandomBytes(5000, 7);
    WriteFileBytes(dir / "photo.jpg", photo);
    // Red is 3 * x, green 2 * x and blue x + y. The largest values are 237, 158 and 138, so no
    // channel runs over into the next.
    WriteFileBytes(dir / "thumb.bmp", MakeBmp32(80, 60, [](int x, int y) { return x * 0x30201u + y; }));
    // Has as many pixels as a thumbnail but its sides exchanged, so a check of the pixel count
    // alone would let it through.
    WriteFileBytes(dir / "tall.bmp", MakeBmp32(60, 80, [](int, int) { return 0u; }));
    MakeFolder(dir / "fold.jpg");
    const RunResult r = Typed(dir, c.answers);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // One line per mistake and no more; the loop below then looks for the text of each.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.messages.size()))
        << r.err;
    for (const std::string& part : c.messages) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    // The refused answers must leave no files of their own: just the four inputs and the two
    // databases of the accepted photograph.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"fold.jpg", "photo.jpg", "photo.pdb", "photo_TN.pdb",
                                                    "tall.bmp", "thumb.bmp"}));
    const ParsedPdb reference = ParsePdb(ReadFileBytes(dir / "photo.pdb"));
    EXPECT_EQ(reference.name, "photo");
    // The caption starts at byte 9760. Taking the zero after it into the comparison shows that
    // nothing of the refused 32-byte caption is left behind \"cap\".
    EXPECT_EQ(ReadFileBytes(dir / "photo_TN.pdb").substr(9760, 4), std::string("cap\0", 4));
  }
}

// After a mistake an empty answer, or the end of input, still ends the run
// as it does at the first asking.
TEST(DialogueAtATerminal, EmptyAnswerAfterAMistakeEnds) {
  // In the end-of-input case the answers stop after the mistake, so the second prompt gets no line
  // at all. The third case ends after the reference was written, and photo.pdb stays.
  struct Case {
    const char* label;
    std::string answers;
    std::string out;
    std::vector<std::string> files;
  } cases[] = {
      {"empty photograph answer", "none.jpg\n\n", kBanner + Repeat(kPhotoPrompt, 2), {}},
      {"end of input at the photograph", "none.jpg\n", kBanner + Repeat(kPhotoPrompt, 2), {}},
      {"empty thumbnail answer", "photo.jpg\nmissing.bmp\n\n",
       kBanner + kPhotoPrompt + kReferenceDone + Repeat(kBitmapPrompt, 2), {"photo.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + PseudoRandomBytes(100, 3));
    const RunResult r = Typed(dir, c.answers);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The one line is the report of the mistake. Ending the dialogue adds no message, and the
    // status is still 0.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    std::vector<std::string> files = c.files;
    files.insert(files.begin(), "photo.jpg");
    // The listing is compared in sorted order, so the expected names are sorted too.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.List(), files);
  }
}

}  // namespace

}  // namespace kvref
