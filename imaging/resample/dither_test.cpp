#include "imaging/resample/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/resample/rgb565.h"
#include "imaging/resample/scaler.h"
#include "tests/helpers/picture_maker.h"

namespace kvref::imaging {

namespace {

// What the screen shows for a pixel: each level as level * 255 / max.
void Shown(uint16_t p, double* rgb) {
  rgb[0] = (p >> 11) * 255.0 / 31;
  rgb[1] = ((p >> 5) & 0x3F) * 255.0 / 63;
  rgb[2] = (p & 0x1F) * 255.0 / 31;
}

// The picture as the eye takes it in from a little way off: every value the
// mean of its 3 x 3 neighbourhood (the border repeated).
std::vector<double> Blurred(const std::vector<double>& values, int w, int h) {
  std::vector<double> out(values.size());
  auto at = [&](int x, int y, int c) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return values[(static_cast<size_t>(y) * w + x) * 3 + c];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy, c);
        out[(static_cast<size_t>(y) * w + x) * 3 + c] = sum / 9;
      }
  return out;
}

struct Quality {
  double psnr;      // of the blurred screen against the blurred picture, dB
  double meanOff[3];  // the screen's mean less the picture's, per channel
};

Quality Measure(const Image& picture, const std::vector<uint16_t>& pixels) {
  std::vector<double> truth(picture.rgb.begin(), picture.rgb.end()), shown(truth.size());
  for (size_t i = 0; i < pixels.size(); ++i) Shown(pixels[i], &shown[3 * i]);
  const std::vector<double> a = Blurred(truth, picture.width, picture.height);
  const std::vector<double> b = Blurred(shown, picture.width, picture.height);
  Quality q{};
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    squares += (a[i] - b[i]) * (a[i] - b[i]);
    q.meanOff[i % 3] += (shown[i] - truth[i]) / pixels.size();
  }
  q.psnr = 10 * std::log10(255.0 * 255.0 / (squares / a.size()));
  return q;
}

// A thumbnail as the program makes it: a larger picture shrunk to 80 x 60
// by area averages.
Image Shrunk(const Image& big) {
  Scaler s(big.width, big.height, 80, 60);
  for (int y = 0; y < big.height; ++y) s.AddRow(y, big.row(y));
  return s.Finish();
}

// Smooth shading bands into steps when the low bits are dropped, and all of
// it darkens by half a step; diffusing the error keeps each area's colour.
TEST(DitherToRgb565, KeepsSmoothShadingCloseToTheTruth) {
  const struct {
    const char* label;
    Image picture;
  } cases[] = {
      {"sky", Shrunk(MakeImage(640, 480, [](int x, int y) {
         const uint32_t r = 60 + static_cast<uint32_t>(x * 100 / 639 + y * 40 / 479);
         const uint32_t g = 110 + static_cast<uint32_t>(x * 80 / 639 + y * 50 / 479);
         return (r << 16) | (g << 8) | (200 + static_cast<uint32_t>(y * 55 / 479));
       }))},
      {"grey ramp", MakeImage(80, 60, [](int x, int) { return 0x010101u * static_cast<uint32_t>(40 + x); })},
      {"dark skin tones", MakeImage(80, 60, [](int x, int y) {
         return (static_cast<uint32_t>(90 + x / 2 + y / 3) << 16) |
                (static_cast<uint32_t>(60 + x / 3 + y / 4) << 8) | static_cast<uint32_t>(40 + x / 4);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Quality dithered = Measure(c.picture, DitherToRgb565(c.picture));
    const Quality truncated = Measure(c.picture, ToRgb565(c.picture));
    std::printf("%s: dithered %.1f dB, truncated %.1f dB\n", c.label, dithered.psnr, truncated.psnr);
    EXPECT_GE(dithered.psnr, truncated.psnr + 4);
    const double level[3] = {255.0 / 31, 255.0 / 63, 255.0 / 31};
    for (int ch = 0; ch < 3; ++ch) EXPECT_LT(std::fabs(dithered.meanOff[ch]), level[ch]) << ch;
  }
}

// On pictures with edges, texture and shading together, it is better on
// average too.
TEST(DitherToRgb565, IsBetterOnPhotographLikePictures) {
  double dithered = 0, truncated = 0;
  const int count = 8;
  for (int seed = 1; seed <= count; ++seed) {
    const Image picture = Shrunk(MakePhotoLike(400, 300, static_cast<unsigned>(seed), 20));
    dithered += Measure(picture, DitherToRgb565(picture)).psnr / count;
    truncated += Measure(picture, ToRgb565(picture)).psnr / count;
  }
  std::printf("photograph-like: dithered %.1f dB, truncated %.1f dB\n", dithered, truncated);
  EXPECT_GT(dithered, truncated + 1);
}

// A flat area of any value keeps its value on average, to a small part of
// a level; the values the screen shows exactly stay exact, with no
// pattern at all.
TEST(DitherToRgb565, FlatAreasKeepTheirValue) {
  for (int v = 0; v <= 255; v += 3) {
    const Image flat = MakeImage(80, 60, [&](int, int) { return 0x010101u * static_cast<uint32_t>(v); });
    const Quality q = Measure(flat, DitherToRgb565(flat));
    EXPECT_LT(std::fabs(q.meanOff[0]), 0.25 * 255 / 31) << v;
    EXPECT_LT(std::fabs(q.meanOff[1]), 0.25 * 255 / 63) << v;
  }
  for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x00AA00u, 0xFF5500u}) {
    const Image flat = MakeImage(80, 60, [&](int, int) { return colour; });
    const std::vector<uint16_t> d = DitherToRgb565(flat);
    for (uint16_t p : d) ASSERT_EQ(p, d[0]) << std::hex << colour;
    EXPECT_EQ(d, ToRgb565(flat)) << std::hex << colour;
  }
}

TEST(DitherToRgb565, AnyShapeOfPicture) {
  EXPECT_TRUE(DitherToRgb565(Image(0, 0)).empty());
  const Image one = MakeImage(1, 1, [](int, int) { return 0x808080u; });
  // 128 is nearer 16 * 255 / 31 = 131.6 than 15 * 255 / 31 = 123.4.
  EXPECT_EQ(DitherToRgb565(one), std::vector<uint16_t>{static_cast<uint16_t>(16 << 11 | 32 << 5 | 16)});
  const Image column = MakeImage(1, 7, [](int, int y) { return 0x010101u * static_cast<uint32_t>(y * 40); });
  EXPECT_EQ(DitherToRgb565(column).size(), 7u);
}

}  // namespace

}  // namespace kvref::imaging
