#include "imaging/formats/heif_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/thumbnail.h"
#include "tests/helpers/heif_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/profile_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

class HeifLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HeifEncoderAvailable()) GTEST_SKIP() << "heif-enc is not installed";
  }
  TempDir dir_;
};

// Stored with lossless coding (libheif's colour conversion still rounds),
// the HEIF gives the thumbnail of the same pixels read from a bitmap.
TEST_F(HeifLoader, GivesTheSameThumbnailAsTheSamePixels) {
  const Image photo = MakePhotoLike(333, 250, 8);
  const std::string heif = EncodeHeifWithTool(photo, true);
  ASSERT_FALSE(heif.empty()) << "heif-enc failed";
  WriteFileBytes(dir_ / "photo.heic", heif);
  WriteFileBytes(dir_ / "photo.bmp", MakeBmp32(photo.width, photo.height, [&](int x, int y) {
                   const uint8_t* p = photo.row(y) + 3 * x;
                   return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
                 }));
  for (char letter : {'c', 'l'}) {
    const Image fromHeif = ThumbnailForLetter(dir_ / "photo.heic", letter);
    const Image fromBmp = ThumbnailForLetter(dir_ / "photo.bmp", letter);
    ASSERT_EQ(fromHeif.rgb.size(), fromBmp.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < fromBmp.rgb.size(); ++i)
      worst = std::max(worst, std::abs(fromHeif.rgb[i] - fromBmp.rgb[i]));
    EXPECT_LE(worst, 2) << letter;
  }
}

uint32_t Snapped(const Image& t, int x, int y) {
  const uint8_t* p = t.row(y) + 3 * x;
  auto snap = [](uint8_t v) { return v >= 128 ? 0xFFu : 0u; };
  return snap(p[0]) << 16 | snap(p[1]) << 8 | snap(p[2]);
}

// The container's rotation and mirroring are applied: the picture comes
// out as it is meant to be shown, with its shown size.
TEST_F(HeifLoader, AppliesTheContainersRotation) {
  const Image stored = MakeImage(64, 48, [](int x, int y) { return QuadrantColour(x, y, 64, 48); });
  const struct {
    int orientation;
    uint32_t width, height;
    uint32_t corners[4];  // top left, top right, bottom left, bottom right
  } cases[] = {
      {1, 64, 48, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      {6, 48, 64, {0x0000FF, 0xFF0000, 0xFFFFFF, 0x00FF00}},  // a quarter clockwise
      {8, 48, 64, {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}},  // anticlockwise
      {3, 64, 48, {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000}},
      {2, 64, 48, {0x00FF00, 0xFF0000, 0xFFFFFF, 0x0000FF}},  // mirrored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string heif = EncodeHeifOriented(stored, c.orientation);
    if (heif.empty()) GTEST_SKIP() << "libheif has no HEVC encoder";
    WriteFileBytes(dir_ / "o.heic", heif);
    InputFile file(dir_ / "o.heic", "photograph");
    DecodedPicture d = DecodePicture(file, [](const PictureInfo&) { return std::vector<Target>{WholeTo(80, 60)}; });
    EXPECT_EQ(d.info.kind, PictureKind::kHeif);
    EXPECT_EQ(d.info.width, c.width);
    EXPECT_EQ(d.info.height, c.height);
    const Image& t = d.results.at(0);
    EXPECT_EQ(Snapped(t, 5, 5), c.corners[0]);
    EXPECT_EQ(Snapped(t, 75, 5), c.corners[1]);
    EXPECT_EQ(Snapped(t, 5, 55), c.corners[2]);
    EXPECT_EQ(Snapped(t, 75, 55), c.corners[3]);
  }
}

// An embedded profile is honoured: the thumbnail equals the untagged one
// converted through that profile.
TEST_F(HeifLoader, ConvertsThroughItsEmbeddedProfile) {
  const Image stored = MakePhotoLike(64, 48, 3);
  const std::string plain = EncodeHeifOriented(stored, 1);
  const std::string tagged = EncodeHeifOriented(stored, 1, RgbProfile(kProPhotoLike));
  if (plain.empty() || tagged.empty()) GTEST_SKIP() << "libheif has no HEVC encoder";
  WriteFileBytes(dir_ / "plain.heic", plain);
  WriteFileBytes(dir_ / "tagged.heic", tagged);
  const Image expected =
      ConvertWithProfiles(ThumbnailForLetter(dir_ / "plain.heic", 'c'), RgbProfile(kProPhotoLike), SrgbProfile());
  const Image got = ThumbnailForLetter(dir_ / "tagged.heic", 'c');
  ASSERT_EQ(got.rgb.size(), expected.rgb.size());
  int worst = 0;
  for (size_t k = 0; k < got.rgb.size(); ++k) worst = std::max(worst, std::abs(got.rgb[k] - expected.rgb[k]));
  EXPECT_LE(worst, 1);
  EXPECT_NE(got.rgb, ThumbnailForLetter(dir_ / "plain.heic", 'c').rgb);
}

// A grid is assembled from its tiles, each in its place; one that names a
// tile twice, names too few or too many, or whose tiles do not fit its
// size, is refused before anything is decoded.
TEST_F(HeifLoader, GridsAreAssembledOrRefused) {
  // Square, so that the coded tile is the picture (libheif pads other sizes
  // and crops them with a grid of its own).
  const Image tile = MakeImage(64, 64, [](int x, int y) { return QuadrantColour(x, y, 64, 64); });
  const std::string tileHeif = EncodeHeifOriented(tile, 1);
  if (tileHeif.empty()) GTEST_SKIP() << "libheif has no HEVC encoder";

  const std::string sound = MakeHeifGrid(tileHeif, 2, 2, 128, 128, {0, 1, 2, 3});
  ASSERT_FALSE(sound.empty());
  WriteFileBytes(dir_ / "grid.heic", sound);
  {
    InputFile file(dir_ / "grid.heic", "photograph");
    DecodedPicture d = DecodePicture(file, [](const PictureInfo&) { return std::vector<Target>{WholeTo(128, 128)}; });
    EXPECT_EQ(d.info.width, 128u);
    EXPECT_EQ(d.info.height, 128u);
    const Image& t = d.results.at(0);
    // Each tile's red top left and white bottom right, in all four places.
    for (int ty = 0; ty < 2; ++ty)
      for (int tx = 0; tx < 2; ++tx) {
        SCOPED_TRACE(tx + 2 * ty);
        EXPECT_EQ(Snapped(t, tx * 64 + 5, ty * 64 + 5), 0xFF0000u);
        EXPECT_EQ(Snapped(t, tx * 64 + 58, ty * 64 + 58), 0xFFFFFFu);
      }
  }

  const struct {
    const char* label;
    int columns, rows;
    uint32_t width, height;
    std::vector<int> tileOf;
    const char* reason;
  } refused[] = {
      {"one tile in every place", 2, 2, 128, 128, {0, 0, 0, 0}, "its grid names tile 2 more than once"},
      {"one tile twice", 2, 2, 128, 128, {0, 1, 2, 1}, "its grid names tile 3 more than once"},
      {"tiles too few to cover it", 2, 2, 200, 128, {0, 1, 2, 3}, "do not fit its 200 x 128 pixels"},
      {"a column of tiles beyond it", 2, 2, 64, 128, {0, 1, 2, 3}, "do not fit its 64 x 128 pixels"},
      {"fewer tiles than places", 2, 2, 128, 128, {0, 1, 2}, "its grid of 2 x 2 places names 3 tiles"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    const std::string grid = MakeHeifGrid(tileHeif, c.columns, c.rows, c.width, c.height, c.tileOf);
    ASSERT_FALSE(grid.empty());
    WriteFileBytes(dir_ / "bad.heic", grid);
    try {
      ScalePicture(InputFile(dir_ / "bad.heic", "photograph"), 80, 60);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(HeifLoader, DamagedFilesFailWithTheirReason) {
  const std::string heif = EncodeHeifWithTool(MakePhotoLike(64, 48, 2), false);
  ASSERT_FALSE(heif.empty()) << "heif-enc failed";
  for (size_t keep : {size_t{24}, size_t{40}, heif.size() / 2}) {
    SCOPED_TRACE(keep);
    WriteFileBytes(dir_ / "cut.heic", heif.substr(0, keep));
    try {
      MakeThumbnail(dir_ / "cut.heic", "photograph", 80, 60);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("the photograph '" + (dir_ / "cut.heic") + "' cannot be decoded: ", 0), 0u)
          << e.what();
    }
  }
}

}  // namespace

}  // namespace kvref::imaging
