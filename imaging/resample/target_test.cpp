#include "imaging/resample/target.h"
#include "imaging/resample/target_results.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "imaging/picture.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

std::vector<Image> Decode(const std::string& path, const std::vector<Target>& targets) {
  InputFile file(path, "photograph");
  return DecodePicture(file, [&](const PictureInfo&) { return targets; }).results;
}

// Targets that call for the same reduction get exactly what each would get
// alone; a full-size target is the decoded picture itself.
TEST(TargetResults, OneDecodeGivesEachTargetItsOwnPicture) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(803, 611, 4));
  WriteFileBytes(dir / "p.jpg", jpeg);
  const Target crop{Window{100.5, 50.25, 400, 300}, 20, 15};  // both decoded at 1/4
  const Target whole = WholeTo(40, 30);
  const std::vector<Image> both = Decode(dir / "p.jpg", {crop, whole});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].rgb, Decode(dir / "p.jpg", {crop})[0].rgb);
  EXPECT_EQ(both[1].rgb, Decode(dir / "p.jpg", {whole})[0].rgb);

  const std::vector<Image> full = Decode(dir / "p.jpg", {WholeTo(803, 611), whole});
  EXPECT_EQ(full[0].rgb, DecodeJpegFull(jpeg).rgb);
}

TEST(TargetResults, NothingAskedNothingDecoded) {
  TempDir dir;
  // A header that promises a picture whose data is missing: reading the
  // header alone is fine, decoding it would warn.
  std::string jpeg = EncodeJpeg(MakePhotoLike(64, 48, 1));
  jpeg.resize(jpeg.size() / 2);
  WriteFileBytes(dir / "p.jpg", jpeg);
  InputFile file(dir / "p.jpg", "photograph");
  testing::internal::CaptureStderr();
  DecodedPicture d = DecodePicture(file, [](const PictureInfo&) { return std::vector<Target>{}; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(d.info.kind, PictureKind::kJpeg);
  EXPECT_EQ(d.info.width, 64u);
  EXPECT_EQ(d.info.height, 48u);
  EXPECT_TRUE(d.results.empty());
}

TEST(TargetResults, RefusesAWindowOutsideThePicture) {
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", EncodeJpeg(MakePhotoLike(64, 48, 1)));
  EXPECT_THROW(Decode(dir / "p.jpg", {Target{Window{70, 0, 10, 10}, 8, 6}}), std::exception);
}

}  // namespace

}  // namespace kvref::imaging
