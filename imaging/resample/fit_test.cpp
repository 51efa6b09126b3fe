#include "imaging/resample/fit.h"

#include <gtest/gtest.h>

#include <string>

namespace kvref::imaging {

namespace {

TEST(FitInside, LimitingSideExactOtherRoundedAtLeastOne) {
  const struct {
    double w, h;
    int boxW, boxH;
    int wantW, wantH;
  } cases[] = {
      {5640, 3172, 640, 480, 640, 360},  // width limits: 3172 * 640 / 5640 = 359.9
      {1003, 751, 640, 480, 640, 479},   // 479.2
      {3000, 4000, 640, 480, 360, 480},  // height limits
      {4000, 3000, 640, 480, 640, 480},  // the box's own proportions
      {100000, 10, 80, 60, 80, 1},       // 0.008 rounds to nothing: still a pixel
      {10, 100000, 80, 60, 1, 60},
      {160, 60, 80, 60, 80, 30},
      {160, 60, 60, 80, 60, 23},  // 22.5 rounds away from zero
  };
  for (const auto& c : cases) {
    const Size s = FitInside(c.w, c.h, c.boxW, c.boxH);
    EXPECT_EQ(s.width, c.wantW) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
    EXPECT_EQ(s.height, c.wantH) << c.w << " x " << c.h << " in " << c.boxW << " x " << c.boxH;
  }
}

// Windows and result sizes in the stored picture's axes, for pictures
// stored as they are shown (orientation 1) and stored sideways (6, 8:
// shown with the axes swapped) and results of 80 x 60 and, as for the
// letters l and r before their turn, 60 x 80.
TEST(FitTarget, WindowAndSizeInTheStoredPicture) {
  const struct {
    Fit fit;
    uint32_t w, h;
    int orientation, resultW, resultH;
    Window window;  // width 0: whole
    int targetW, targetH;
  } cases[] = {
      {Fit::kStretch, 1600, 900, 1, 80, 60, {}, 80, 60},
      {Fit::kStretch, 1600, 900, 6, 80, 60, {}, 60, 80},
      {Fit::kCrop, 1600, 900, 1, 80, 60, {200, 0, 1200, 900}, 80, 60},
      {Fit::kCrop, 900, 1600, 1, 80, 60, {0, 462.5, 900, 675}, 80, 60},
      {Fit::kCrop, 1600, 900, 1, 60, 80, {462.5, 0, 675, 900}, 60, 80},
      {Fit::kCrop, 1600, 1200, 1, 80, 60, {}, 80, 60},  // already 4:3: all of it
      // Stored sideways, shown 900 x 1600: 4:3 of the upright picture is
      // 3:4 of the stored one.
      {Fit::kCrop, 1600, 900, 6, 80, 60, {462.5, 0, 675, 900}, 60, 80},
      {Fit::kCrop, 1600, 900, 8, 60, 80, {200, 0, 1200, 900}, 80, 60},
      {Fit::kCrop, 1001, 777, 1, 80, 60, {0, 13.125, 1001, 750.75}, 80, 60},  // fractions kept
      // Smart: the crop's grid (15 pixels a result pixel here) along the
      // whole long side, 13 result pixels more each side, centred.
      {Fit::kSmart, 1600, 900, 1, 80, 60, {5, 0, 1590, 900}, 106, 60},
      {Fit::kSmart, 900, 1600, 1, 80, 60, {0, 1.25, 900, 1597.5}, 80, 142},
      {Fit::kSmart, 1600, 900, 6, 80, 60, {1.25, 0, 1597.5, 900}, 142, 80},
      {Fit::kSmart, 1600, 1200, 1, 80, 60, {}, 80, 60},
      // Less than a result pixel to spare each side: crop's window; just
      // over one: a pixel more each side.
      {Fit::kSmart, 1001, 750, 1, 80, 60, {0.5, 0, 1000, 750}, 80, 60},
      {Fit::kSmart, 1000, 776, 1, 80, 60, {0, 0.5, 1000, 775}, 80, 62},
      // Smaller than the result: the same grid, scaled up.
      {Fit::kSmart, 100, 50, 1, 80, 60, {0, 0, 100, 50}, 120, 60},
      // A panorama: the strip stops at its longest, in the middle.
      {Fit::kSmart, 100000, 10, 1, 80, 60, {50000 - 4096 * 10 / 120.0, 0, 4096 * 10 / 60.0, 10}, 4096, 60},
      {Fit::kSmart, 0, 900, 1, 80, 60, {}, 80, 60},  // no picture: no strip to divide
      {Fit::kPad, 1600, 900, 1, 80, 60, {}, 80, 45},
      {Fit::kPad, 1600, 900, 1, 60, 80, {}, 60, 34},
      {Fit::kPad, 1600, 900, 6, 80, 60, {}, 60, 34},
      {Fit::kPad, 1600, 900, 5, 60, 80, {}, 80, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.fit)) + ": " + std::to_string(c.w) + " x " +
                 std::to_string(c.h) + " orientation " + std::to_string(c.orientation));
    const Target t = FitTarget(c.fit, c.w, c.h, c.orientation, c.resultW, c.resultH);
    EXPECT_EQ(t.width, c.targetW);
    EXPECT_EQ(t.height, c.targetH);
    EXPECT_EQ(t.window.whole(), c.window.whole());
    if (c.window.whole()) continue;
    EXPECT_DOUBLE_EQ(t.window.x, c.window.x);
    EXPECT_DOUBLE_EQ(t.window.y, c.window.y);
    EXPECT_DOUBLE_EQ(t.window.width, c.window.width);
    EXPECT_DOUBLE_EQ(t.window.height, c.window.height);
  }
}

TEST(PadTo, CentresThePictureOnTheGround) {
  Image in(3, 2);
  for (auto& v : in.rgb) v = 200;
  const Image out = PadTo(in, 6, 5, 0x102030);
  ASSERT_EQ(out.width, 6);
  ASSERT_EQ(out.height, 5);
  // One column and row of ground before, two after.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      const uint8_t* p = out.row(y) + 3 * x;
      EXPECT_EQ(p[0], inside ? 200 : 0x10) << x << "," << y;
      EXPECT_EQ(p[2], inside ? 200 : 0x30) << x << "," << y;
    }
}

}  // namespace

namespace {

// A grey strip of the given size, each pixel's value its column.
Image Numbered(int w, int h) {
  Image strip(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = strip.row(y) + 3 * x;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x);
    }
  return strip;
}

// The cut is copied from the strip, pixel for pixel; a strip of the
// result's size is the result.
TEST(SmartCut, CopiesTheWindowFromTheStrip) {
  const Image wide = SmartCut(Numbered(100, 60), 80, 60);
  ASSERT_EQ(wide.width, 80);
  ASSERT_EQ(wide.height, 60);
  // Grey steps with no subject: the middle, from column 10.
  EXPECT_EQ(wide.row(0)[0], 10);
  EXPECT_EQ(wide.row(59)[3 * 79], 89);
  const Image same = Numbered(80, 60);
  EXPECT_EQ(SmartCut(same, 80, 60).rgb, same.rgb);
  EXPECT_THROW(SmartCut(Numbered(70, 60), 80, 60), std::exception);
}

}  // namespace

}  // namespace kvref::imaging
