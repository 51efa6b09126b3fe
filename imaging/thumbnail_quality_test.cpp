// How close the thumbnail comes to the ideal one: the whole photograph
// decoded at full size and averaged exactly, in double precision, over the
// area each thumbnail pixel covers. Both are reduced to the database's
// RGB565 and compared by PSNR on the 8-bit values that RGB565 keeps
// (r & 0xF8, g & 0xFC, b & 0xF8), against a peak of 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/resample/fit.h"
#include "imaging/thumbnail.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// Exact area average (for enlarging: the area each target pixel covers,
// still exact, which makes the nearest source pixels dominate).
Image IdealThumbnail(const Image& in, int w, int h) {
  Image out(w, h);
  const double sx = static_cast<double>(in.width) / w, sy = static_cast<double>(in.height) / h;
  for (int ty = 0; ty < h; ++ty)
    for (int tx = 0; tx < w; ++tx) {
      double sum[3] = {0, 0, 0}, area = 0;
      const double x0 = tx * sx, x1 = (tx + 1) * sx, y0 = ty * sy, y1 = (ty + 1) * sy;
      for (int y = static_cast<int>(y0); y < std::min(in.height, static_cast<int>(std::ceil(y1))); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
        for (int x = static_cast<int>(x0); x < std::min(in.width, static_cast<int>(std::ceil(x1))); ++x) {
          const double wx = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
          const uint8_t* p = in.row(y) + 3 * x;
          for (int c = 0; c < 3; ++c) sum[c] += wx * wy * p[c];
          area += wx * wy;
        }
      }
      for (int c = 0; c < 3; ++c) out.row(ty)[3 * tx + c] = static_cast<uint8_t>(std::lround(sum[c] / area));
    }
  return out;
}

// The crude way: one source pixel per thumbnail pixel.
Image NearestThumbnail(const Image& in, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::copy_n(in.row((2 * y + 1) * in.height / (2 * h)) + 3 * ((2 * x + 1) * in.width / (2 * w)), 3, out.row(y) + 3 * x);
  return out;
}

double Psnr565(const Image& a, const Image& b) {
  static const uint8_t kKeep[3] = {0xF8, 0xFC, 0xF8};
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = (a.rgb[i] & kKeep[i % 3]) - (b.rgb[i] & kKeep[i % 3]);
    squares += d * d;
  }
  const double mse = squares / a.rgb.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct QualityCase {
  int width, height;
  bool progressive;
  bool subsampled;  // 4:2:0, else 4:4:4
  int noise;
};

class ThumbnailQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(ThumbnailQuality, ComesCloseToTheExactAreaAverage) {
  const QualityCase& c = GetParam();
  JpegOptions o;
  o.progressive = c.progressive;
  if (!c.subsampled) o.lumaH = o.lumaV = 1;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(c.width, c.height, 42, c.noise), o);
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", jpeg);
  const Image thumbnail = MakeThumbnail(dir / "photo.jpg", "photograph", 80, 60);
  const Image full = DecodeJpegFull(jpeg);
  const Image ideal = IdealThumbnail(full, 80, 60);
  const double psnr = Psnr565(thumbnail, ideal);
  RecordProperty("psnr", std::to_string(psnr));
  std::printf("    %d x %d %s %s: PSNR %.1f dB (one source pixel each: %.1f dB)\n", c.width, c.height,
              c.progressive ? "progressive" : "baseline", c.subsampled ? "4:2:0" : "4:4:4", psnr,
              Psnr565(NearestThumbnail(full, 80, 60), ideal));
  EXPECT_GE(psnr, 34.0);
}

INSTANTIATE_TEST_SUITE_P(Photographs, ThumbnailQuality,
                         ::testing::Values(QualityCase{1001, 777, false, true, 12},
                                           QualityCase{1001, 777, true, false, 12},
                                           QualityCase{643, 481, false, false, 30},
                                           QualityCase{643, 481, true, true, 30},
                                           QualityCase{5000, 3001, false, true, 12},
                                           QualityCase{5000, 3001, true, true, 12},
                                           QualityCase{2611, 1963, true, false, 40},
                                           QualityCase{50, 40, false, false, 4},
                                           QualityCase{50, 40, true, true, 4}),
                         [](const ::testing::TestParamInfo<QualityCase>& param) {
                           const QualityCase& c = param.param;
                           return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  (c.progressive ? "_progressive" : "_baseline") +
                                  (c.subsampled ? "_420" : "_444") + "_noise" + std::to_string(c.noise);
                         });

// A reference fitted inside 640 x 480 decoded alongside the thumbnail sets
// a milder reduction; the thumbnail averages more pixels and loses nothing.
TEST(ThumbnailQuality, HoldsWhenDecodedWithAReference) {
  const QualityCase cases[] = {{5000, 3001, false, true, 12}, {5000, 3001, true, true, 12},
                               {2611, 1963, true, false, 40}, {1001, 777, false, true, 12}};
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    JpegOptions o;
    o.progressive = c.progressive;
    if (!c.subsampled) o.lumaH = o.lumaV = 1;
    const std::string jpeg = EncodeJpeg(MakePhotoLike(c.width, c.height, 42, c.noise), o);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", jpeg);
    InputFile file(dir / "photo.jpg", "photograph");
    const Size ref = FitInside(c.width, c.height, 640, 480);
    DecodedPicture d = DecodePicture(file, [&](const PictureInfo&) {
      return std::vector<Target>{WholeTo(80, 60), WholeTo(ref.width, ref.height)};
    });
    const Image full = DecodeJpegFull(jpeg);
    const double thumbnail = Psnr565(d.results[0], IdealThumbnail(full, 80, 60));
    const double reference = Psnr565(d.results[1], IdealThumbnail(full, ref.width, ref.height));
    std::printf("    %d x %d with a %d x %d reference: thumbnail %.1f dB, reference %.1f dB\n",
                c.width, c.height, ref.width, ref.height, thumbnail, reference);
    EXPECT_GE(thumbnail, 34.0);
    EXPECT_GE(reference, 34.0);
  }
}

TEST(ThumbnailQualityMeasure, TellsTheCrudeWayApart) {
  // The measure is only worth trusting if it fails a thumbnail made the
  // crude way from the same noisy picture.
  const Image full = DecodeJpegFull(EncodeJpeg(MakePhotoLike(1001, 777, 42, 30)));
  EXPECT_LT(Psnr565(NearestThumbnail(full, 80, 60), IdealThumbnail(full, 80, 60)), 34.0);
}

}  // namespace

}  // namespace kvref::imaging
