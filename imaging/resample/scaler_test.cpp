/*
 * Checks the scaler at two levels: the taps computed for one axis, compared with fractions worked
 * out by hand, and whole pictures pushed through row by row and read back. A helper builds a
 * scaler, feeds it the rows from top to bottom and calls Finish; its result is the reference that
 * other row orders, sparse passes and windows are held against. Byte equality is asked where the
 * float arithmetic repeats exactly, and a difference of one level is allowed where the order of
 * the additions changes.
 */
#include "imaging/resample/scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kvref::imaging {

namespace {

// The C++ standard fixes this generator's sequence for a given seed, so a failing pixel can be
// reproduced on another machine.
Image RandomImage(int w, int h, unsigned seed) {
  Image image(w, h);
  std::mt19937 gen(seed);
  for (auto& v : image.rgb) v = static_cast<uint8_t>(gen() & 0xFF);
  return image;
}

// The extents may be fractional but must be more than the width and height less one, or the
// constructor throws. Finish comes after the last row, since a row not yet added counts as black.
Image ScaleWhole(const Image& in, double extentX, double extentY, int w, int h) {
  Scaler scaler(in.width, in.height, extentX, extentY, w, h);
  for (int y = 0; y < in.height; ++y) scaler.AddRow(y, in.row(y));
  return scaler.Finish();
}

Image ScaleWhole(const Image& in, int w, int h) { return ScaleWhole(in, in.width, in.height, w, h); }

struct TapCase {
  int src;
  double extent;
  int dst;
  std::vector<std::pair<int, std::vector<float>>> taps;  // first, weights
};

TEST(ScalerTaps, MatchHandWorkedGeometry) {
  // From 3 to 2 the step is 1.5: target 0 covers all of pixel 0 and half of pixel 1, so its
  // weights are 1 / 1.5 and 0.5 / 1.5. With 4.25 units to 2 the step is 2.125, and pixel 2 is
  // split 0.125 to 0.875 between the two targets.
  const TapCase cases[] = {
      {4, 4, 2, {{0, {0.5f, 0.5f}}, {2, {0.5f, 0.5f}}}},
      {3, 3, 2, {{0, {2 / 3.f, 1 / 3.f}}, {1, {1 / 3.f, 2 / 3.f}}}},
      // The last pixel covers only half a unit, so it counts half.
      {3, 2.5, 1, {{0, {0.4f, 0.4f, 0.2f}}}},
      {5, 4.25, 2, {{0, {1 / 2.125f, 1 / 2.125f, 0.125f / 2.125f}}, {2, {0.875f / 2.125f, 1 / 2.125f, 0.25f / 2.125f}}}},
      {2, 2, 2, {{0, {1.f}}, {1, {1.f}}}},
      // Growing: linear between centres, edges held.
      {2, 2, 4, {{0, {1.f}}, {0, {0.75f, 0.25f}}, {0, {0.25f, 0.75f}}, {1, {1.f}}}},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " (" + std::to_string(c.extent) + ") -> " + std::to_string(c.dst));
    auto taps = Scaler::AxisTaps(c.src, c.extent, c.dst);
    ASSERT_EQ(taps.size(), c.taps.size());
    for (size_t i = 0; i < taps.size(); ++i) {
      EXPECT_EQ(taps[i].first, c.taps[i].first) << "target " << i;
      // A mismatch must end the test here, because the loop below indexes the expected weights by
      // the actual count.
      ASSERT_EQ(taps[i].weight.size(), c.taps[i].second.size()) << "target " << i;
      for (size_t k = 0; k < taps[i].weight.size(); ++k)
        EXPECT_NEAR(taps[i].weight[k], c.taps[i].second[k], 1e-6) << "target " << i << " tap " << k;
    }
  }
}

TEST(ScalerTaps, StayInRangeAndSumToOne) {
  // Both branches are covered: 80 to 80 still takes the shrinking one, 79 to 80 the growing one,
  // and a single pixel of 0.125 units is held across all 60 targets.
  const struct { int src; double extent; int dst; } cases[] = {
      {705, 705, 80}, {705, 704.5, 80}, {397, 396.5, 60}, {1001, 1001, 80}, {81, 81, 80},
      {80, 80, 80}, {79, 79, 80}, {50, 50, 80}, {1, 1, 60}, {1, 0.125, 60}, {7, 6.125, 3}, {3, 3, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " (" + std::to_string(c.extent) + ") -> " + std::to_string(c.dst));
    auto taps = Scaler::AxisTaps(c.src, c.extent, c.dst);
    ASSERT_EQ(static_cast<int>(taps.size()), c.dst);
    for (const auto& t : taps) {
      ASSERT_FALSE(t.weight.empty());
      EXPECT_GE(t.first, 0);
      // A run reaching past the last pixel would make the scaler read beyond the end of a source
      // row.
      EXPECT_LE(t.first + static_cast<int>(t.weight.size()), c.src);
      double sum = 0;
      for (float w : t.weight) {
        EXPECT_GE(w, 0.0f);
        sum += w;
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
}

TEST(Scaler, KeepsAFlatColourFlat) {
  // The weights sum to one only within float rounding, so 201 may gather as a value slightly off;
  // rounding to the nearest must bring it back.
  const struct { int sw, sh; double ex, ey; int dw, dh; } cases[] = {
      {705, 397, 705, 396.5, 80, 60}, {640, 480, 640, 480, 80, 60}, {50, 40, 50, 40, 80, 60},
      {1000, 20, 1000, 20, 80, 60},  // narrows one way, widens the other
      {3, 3, 2.25, 2.5, 60, 80},     {1, 1, 1, 1, 80, 60},
  };
  for (const auto& c : cases) {
    Image flat(c.sw, c.sh);
    for (size_t i = 0; i < flat.rgb.size(); i += 3) flat.rgb[i] = 201, flat.rgb[i + 1] = 13, flat.rgb[i + 2] = 77;
    Image out = ScaleWhole(flat, c.ex, c.ey, c.dw, c.dh);
    ASSERT_EQ(out.width, c.dw);
    ASSERT_EQ(out.height, c.dh);
    for (size_t i = 0; i < out.rgb.size(); i += 3) {
      ASSERT_EQ(out.rgb[i], 201) << c.sw << "x" << c.sh << " pixel " << i / 3;
      ASSERT_EQ(out.rgb[i + 1], 13);
      ASSERT_EQ(out.rgb[i + 2], 77);
    }
  }
}

TEST(Scaler, SameSizeCopiesExactly) {
  // Equal sizes take the shrinking branch with a step of 1, so each target pixel has one tap of
  // weight 1 and even noise must come back byte for byte.
  Image in = RandomImage(37, 23, 1);
  EXPECT_EQ(ScaleWhole(in, 37, 23).rgb, in.rgb);
}

TEST(Scaler, AveragesBoxesAndRoundsToNearest) {
  // 4 x 2 -> 2 x 1: each target pixel is the mean of a 2 x 2 box.
  Image in(4, 2);
  const uint8_t reds[8] = {10, 11, 0, 0, 10, 10, 255, 254};
  for (int i = 0; i < 8; ++i) in.rgb[static_cast<size_t>(i) * 3] = reds[i];
  Image out = ScaleWhole(in, 2, 1);
  EXPECT_EQ(out.rgb[0], 10);   // 41 / 4 = 10.25
  EXPECT_EQ(out.rgb[3], 127);  // 509 / 4 = 127.25
  Image pair(2, 1);
  pair.rgb[0] = 10, pair.rgb[3] = 11;
  EXPECT_EQ(ScaleWhole(pair, 1, 1).rgb[0], 11);  // 10.5 rounds up
}

TEST(Scaler, WeighsAPartialLastPixelByItsCoverage) {
  // Three pixels spanning 2.5 units: the last counts for half a pixel, so
  // 250 contributes 250 * 0.5 / 2.5 = 50, not 250 / 3.
  Image in(3, 3);
  // All three rows are alike, so the vertical weights 0.4 + 0.4 + 0.2 cancel out and only the
  // horizontal coverage shows in the result.
  for (int y = 0; y < 3; ++y) in.row(y)[6] = 250, in.row(y)[7] = 250, in.row(y)[8] = 250;
  Image out = ScaleWhole(in, 2.5, 2.5, 1, 1);
  EXPECT_EQ(out.rgb[0], 50);
}

TEST(Scaler, GrowsOneAxisWhileShrinkingTheOther) {
  // Two columns (0 and 200) widened to four; eight rows averaged to two.
  Image in(2, 8);
  for (int y = 0; y < 8; ++y) in.row(y)[3] = static_cast<uint8_t>(y < 4 ? 200 : 100);
  Image out = ScaleWhole(in, 4, 2);
  // The widening weights are 1, then 0.75 and 0.25, then 0.25 and 0.75, then 1: the second column
  // is 0.25 * 200 = 50 on top and 0.25 * 100 = 25 below.
  const uint8_t top[4] = {0, 50, 150, 200}, bottom[4] = {0, 25, 75, 100};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(out.row(0)[3 * x], top[x]) << x;
    EXPECT_EQ(out.row(1)[3 * x], bottom[x]) << x;
  }
}

TEST(Scaler, RowOrderAndSparseRowsGiveTheSameResult) {
  Image in = RandomImage(301, 203, 7);
  Image expected = ScaleWhole(in, 80, 60);

  Scaler backwards(in.width, in.height, 80, 60);
  for (int y = in.height - 1; y >= 0; --y) backwards.AddRow(y, in.row(y));
  Image reversed = backwards.Finish();

  // Every row in three interleaved pieces, as interlaced pictures deliver.
  Scaler pieces(in.width, in.height, 80, 60);
  for (int first = 0; first < 3; ++first)
    for (int y = 0; y < in.height; ++y) {
      std::vector<uint8_t> part;
      int count = 0;
      // The 301 columns split into passes of 101, 100 and 100 pixels, so together they deliver
      // each pixel once.
      for (int x = first; x < in.width; x += 3, ++count) part.insert(part.end(), in.row(y) + 3 * x, in.row(y) + 3 * x + 3);
      pieces.AddSparseRow(y, first, 3, count, part.data());
    }
  Image sparse = pieces.Finish();

  for (size_t i = 0; i < expected.rgb.size(); ++i) {
    // Float sums gathered in another order can differ in their last bits and so land on the other
    // side of a rounding boundary.
    ASSERT_NEAR(reversed.rgb[i], expected.rgb[i], 1) << i;
    ASSERT_NEAR(sparse.rgb[i], expected.rgb[i], 1) << i;
  }
}

// The rectangle must lie inside the picture, as the bytes are copied without clamping.
Image Crop(const Image& in, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y) std::copy_n(in.row(y0 + y) + 3 * x0, 3 * w, out.row(y));
  return out;
}

// Shrinking, a window of whole pixels gives exactly what that part alone
// gives. (Growing, a window's edge pixels blend with their neighbours
// outside it, as the picture goes on there: see the next test.)
TEST(Scaler, WindowGivesWhatScalingThatPartAloneGives) {
  const Image in = RandomImage(97, 61, 3);
  // Byte equality holds because the offsets are whole and the steps of 7.5, 3 and 1 are exact in
  // binary; the second case is the whole picture, where both sides do the same sums. The last is
  // the bottom right pixel alone.
  const struct { int x, y, w, h, dstW, dstH; } cases[] = {
      {10, 5, 60, 45, 8, 6}, {0, 0, 97, 61, 8, 6}, {40, 20, 9, 12, 3, 4}, {96, 60, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    Scaler scaler(in.width, in.height, in.width, in.height, Window{double(c.x), double(c.y), double(c.w), double(c.h)},
                  c.dstW, c.dstH);
    for (int y = 0; y < in.height; ++y) scaler.AddRow(y, in.row(y));
    EXPECT_EQ(scaler.Finish().rgb, ScaleWhole(Crop(in, c.x, c.y, c.w, c.h), c.dstW, c.dstH).rgb)
        << c.x << "," << c.y << " " << c.w << " x " << c.h;
  }
}

TEST(Scaler, FractionalWindowCountsPixelsByCoverage) {
  Image in(4, 1);
  const uint8_t reds[4] = {0, 100, 200, 250};
  for (int x = 0; x < 4; ++x) in.rgb[static_cast<size_t>(x) * 3] = reds[x];
  // From 0.5 to 2.5: half of 0, all of 100, half of 200.
  Scaler shrink(4, 1, 4, 1, Window{0.5, 0, 2, 1}, 1, 1);
  shrink.AddRow(0, in.row(0));
  EXPECT_EQ(shrink.Finish().rgb[0], 100);  // 0 / 4 + 100 / 2 + 200 / 4
  // Growing from 1 to 3 into four pixels: samples at 0.75, 1.25, 1.75 and
  // 2.25 between the centres.
  Scaler grow(4, 1, 4, 1, Window{1, 0, 2, 1}, 4, 1);
  grow.AddRow(0, in.row(0));
  const Image g = grow.Finish();
  // Pixels 0 and 3 lie outside the window but still blend in: 0.25 * 0 + 0.75 * 100 = 75, and 0.75
  // * 200 + 0.25 * 250 = 212.5, which rounds up to 213.
  const uint8_t want[4] = {75, 125, 175, 213};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(g.rgb[static_cast<size_t>(x) * 3], want[x]) << x;
}

// The constructor has to throw before it works out taps from such numbers. Five pixels need an
// extent above 4, so 3.5 fails, and a window from 3 that is 2.5 wide ends at 5.5, past the extent
// of 5.
TEST(Scaler, RefusesImpossibleGeometry) {
  EXPECT_THROW(Scaler(0, 5, 80, 60), std::exception);
  EXPECT_THROW(Scaler(5, 5, 0, 60), std::exception);
  EXPECT_THROW(Scaler(5, 5, 3.5, 5, 80, 60), std::exception);  // extent must reach the last pixel
  EXPECT_THROW(Scaler(5, 5, 5, 5, Window{3, 0, 2.5, 5}, 2, 2), std::exception);  // beyond the edge
  EXPECT_THROW(Scaler(5, 5, 5, 5, Window{-1, 0, 2, 5}, 2, 2), std::exception);
  EXPECT_THROW(Scaler(5, 5, 5, 5, Window{1, 1, 0, 5}, 2, 2), std::exception);
}

}  // namespace

}  // namespace kvref::imaging
