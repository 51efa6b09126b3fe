// `kvref make --fit smart` and `--dither`: the thumbnail database holds the
// window where the subject is, and error-diffused pixels; without them it
// holds what it always did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/resample/dither.h"
#include "imaging/resample/rgb565.h"
#include "imaging/thumbnail.h"
#include "pdb/pdb_reader.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// Each run makes the folder's databases again.
RunResult Make(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-q", "--force"});
  return RunMake(dir, args);
}

std::vector<uint16_t> ThumbnailPixels(const std::string& path) {
  std::string bytes;
  return pdb::DecodeThumbnail(pdb::ReadDatabaseFile(path, &bytes), bytes).pixels;
}

// A wide photograph, grey but for a red and yellow check near its left
// edge: 20 x 20 thumbnail pixels at the crop's scale.
std::string WideWithSubjectAtTheLeft() {
  return EncodeJpeg(MakeImage(1920, 720, [](int x, int y) {
    if (x < 36 || x >= 276 || y < 240 || y >= 480) return 0x808080u;
    return ((x / 8) + (y / 8)) % 2 ? 0xFF0000u : 0xFFE000u;
  }));
}

// Pixels showing the check: orange, red or yellow; never grey.
int SubjectPixels(const std::vector<uint16_t>& pixels) {
  int n = 0;
  for (uint16_t p : pixels) n += (p >> 11) >= 28 && (p & 0x1F) <= 4;
  return n;
}

TEST(ThumbnailOptions, SmartFitKeepsTheSubject) {
  TempDir dir;
  WriteFileBytes(dir / "wide.jpg", WideWithSubjectAtTheLeft());
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"--fit", "crop", "wide.jpg"}},
      {{"--fit", "smart", "wide.jpg"}},
      {{"--fit=smart", "--dither", "wide.jpg"}},
      // The thumbnail from the decode that re-encodes the reference.
      {{"--fit", "smart", "--max-size", "640x480", "wide.jpg"}},
      {{"--fit", "smart", "-t", "l", "wide.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    RunResult r = Make(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const int n = SubjectPixels(ThumbnailPixels(dir / "wide_TN.pdb"));
    if (c.args[1] == "crop")
      EXPECT_EQ(n, 0);
    else
      EXPECT_GE(n, 19 * 19);
  }
}

// Without the options the thumbnail is the one the dialogue's conversion
// gives; with --dither it is the same picture, error-diffused.
TEST(ThumbnailOptions, DitherChangesOnlyThePixelsConversion) {
  TempDir dir;
  const imaging::Image photo = MakePhotoLike(640, 480, 3, 6);
  WriteFileBytes(dir / "photo.jpg", EncodeJpeg(photo));
  const imaging::Image thumbnail = imaging::ThumbnailForLetter(dir / "photo.jpg", 'c');
  ASSERT_EQ(Make(dir, {"photo.jpg"}).status, 0);
  EXPECT_EQ(ThumbnailPixels(dir / "photo_TN.pdb"), imaging::ToRgb565(thumbnail));
  ASSERT_EQ(Make(dir, {"--dither", "photo.jpg"}).status, 0);
  const std::vector<uint16_t> dithered = ThumbnailPixels(dir / "photo_TN.pdb");
  EXPECT_EQ(dithered, imaging::DitherToRgb565(thumbnail));
  EXPECT_NE(dithered, imaging::ToRgb565(thumbnail));
}

TEST(ThumbnailOptions, UnknownFitIsAUsageError) {
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", WideWithSubjectAtTheLeft());
  RunResult r = Make(dir, {"--fit", "clever", "p.jpg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--fit takes stretch, crop, smart or pad"), std::string::npos) << r.err;
  EXPECT_EQ(Make(dir, {"--dither=yes", "p.jpg"}).status, 2);
}

}  // namespace

}  // namespace kvref
