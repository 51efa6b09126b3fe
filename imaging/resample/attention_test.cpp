#include "imaging/resample/attention.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/helpers/picture_maker.h"

namespace kvref::imaging {

namespace {

constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kSkinTone = 0xE0AC8C;

// A subject drawn over a picture: `inside` says where it is.
struct Subject {
  int left, top, width, height;
  bool Has(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

// Kinds of subject: a red and yellow check (edges and saturation), a plain
// skin-coloured patch (skin, little else), a black and white check
// (edges alone).
uint32_t SubjectColour(char kind, int x, int y) {
  const bool odd = ((x / 3) + (y / 3)) % 2 != 0;
  switch (kind) {
    case 'c':
      return odd ? 0xFF0000 : 0xFFE000;
    case 's':
      return kSkinTone;
    default:
      return odd ? 0xFFFFFF : 0x000000;
  }
}

// Whether the window at `at` holds the whole subject.
bool Holds(Place at, int width, int height, const Subject& s) {
  return at.x <= s.left && at.x + width >= s.left + s.width && at.y <= s.top &&
         at.y + height >= s.top + s.height;
}

TEST(BestWindow, KeepsAnOffCentreSubjectWhole) {
  const struct {
    const char* label;
    int w, h;           // the strip
    int windowW, windowH;
    char kind;
    Subject subject;
  } cases[] = {
      {"check at the left", 200, 60, 80, 60, 'c', {4, 10, 24, 30}},
      {"check at the right", 200, 60, 80, 60, 'c', {170, 20, 26, 26}},
      {"skin at the left edge", 200, 60, 80, 60, 's', {0, 15, 20, 30}},
      {"skin at the right", 160, 60, 80, 60, 's', {130, 5, 20, 40}},
      {"black and white check at the left", 240, 60, 80, 60, 'b', {10, 0, 30, 60}},
      {"check at the top of a tall picture", 80, 200, 80, 60, 'c', {30, 2, 20, 20}},
      {"skin at the bottom of a tall picture", 80, 200, 80, 60, 's', {20, 170, 30, 25}},
      {"check at the top, 3:4 window", 60, 180, 60, 80, 'c', {10, 6, 30, 30}},
      {"subject as wide as the window", 200, 60, 80, 60, 'c', {110, 0, 80, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Image picture = MakeImage(c.w, c.h, [&](int x, int y) {
      return c.subject.Has(x, y) ? SubjectColour(c.kind, x, y) : kGrey;
    });
    const Place at = BestWindow(picture, c.windowW, c.windowH);
    EXPECT_TRUE(Holds(at, c.windowW, c.windowH, c.subject)) << "window at " << at.x << "," << at.y;
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + c.windowW, c.w);
    EXPECT_LE(at.y + c.windowH, c.h);
  }
}

// With the whole subject in several windows, the one that centres it is
// taken, as far as the picture reaches.
TEST(BestWindow, CentresTheSubjectAsFarAsThePictureAllows) {
  const struct {
    const char* label;
    Subject subject;
    int x;
  } cases[] = {
      {"in the middle window's central half", {110, 20, 10, 10}, 60},
      {"in the middle window, near its edge", {65, 20, 10, 10}, 30},
      {"further right", {150, 20, 10, 10}, 115},
      {"too near the right edge to centre", {185, 20, 10, 10}, 120},
      {"at the left edge", {0, 20, 12, 10}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Image picture = MakeImage(200, 60, [&](int x, int y) {
      return c.subject.Has(x, y) ? SubjectColour('c', x, y) : kGrey;
    });
    EXPECT_EQ(BestWindow(picture, 80, 60).x, c.x);
  }
}

// Nothing of interest: the middle window, as a plain crop takes it.
TEST(BestWindow, FeaturelessPicturesGiveTheMiddle) {
  const struct {
    const char* label;
    int w, h;
    std::function<uint32_t(int, int)> colour;
    Place middle;
  } cases[] = {
      {"black", 200, 60, [](int, int) { return 0x000000u; }, {60, 0}},
      {"flat grey", 200, 60, [](int, int) { return kGrey; }, {60, 0}},
      {"flat saturated blue", 200, 60, [](int, int) { return 0x2050E0u; }, {60, 0}},
      {"flat skin", 200, 60, [](int, int) { return kSkinTone; }, {60, 0}},
      {"grey gradient left to right", 200, 60,
       [](int x, int) { return 0x010101u * static_cast<uint32_t>(x * 255 / 199); }, {60, 0}},
      {"grey gradient top to bottom", 80, 200,
       [](int, int y) { return 0x010101u * static_cast<uint32_t>(y * 255 / 199); }, {0, 70}},
      {"sky: pale blue to white", 200, 60,
       [](int x, int) {
         const uint32_t v = 170 + static_cast<uint32_t>(x * 60 / 199);
         return (v << 16) | (v << 8) | 0xF0;
       },
       {60, 0}},
      {"deep blue sky to white", 200, 60,
       [](int x, int) {
         const uint32_t r = 40 + static_cast<uint32_t>(x * 190 / 199), g = 110 + static_cast<uint32_t>(x * 120 / 199);
         return (r << 16) | (g << 8) | 0xF0;
       },
       {60, 0}},
      {"hue turning from red to blue", 200, 60,
       [](int x, int) {
         const uint32_t t = static_cast<uint32_t>(x * 255 / 199);
         return ((255 - t) << 16) | 0x40 << 8 | t;
       },
       {60, 0}},
      {"vignette: darker towards the sides", 200, 60,
       [](int x, int) {
         const int d = x < 100 ? 100 - x : x - 99;
         return 0x010101u * static_cast<uint32_t>(200 - d);
       },
       {60, 0}},
      {"odd middle: the nearer of two", 201, 60, [](int, int) { return kGrey; }, {60, 0}},
      {"window as large as the picture", 80, 60, [](int, int) { return kGrey; }, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Place at = BestWindow(MakeImage(c.w, c.h, c.colour), 80, 60);
    EXPECT_EQ(at.x, c.middle.x);
    EXPECT_EQ(at.y, c.middle.y);
  }
}

// Faint noise, as a photograph's grain leaves after shrinking, is no
// subject.
TEST(BestWindow, FaintNoiseGivesTheMiddle) {
  for (unsigned seed : {1u, 2u, 3u}) {
    uint32_t state = seed * 2654435761u;
    const Image picture = MakeImage(200, 60, [&](int, int) {
      state = state * 1664525u + 1013904223u;
      const uint32_t v = 120 + (state >> 29);  // 120 to 127
      return v * 0x010101u;
    });
    EXPECT_EQ(BestWindow(picture, 80, 60).x, 60) << "seed " << seed;
  }
}

TEST(BestWindow, RefusesAWindowLargerThanThePicture) {
  const Image picture = MakeImage(100, 50, [](int, int) { return kGrey; });
  EXPECT_THROW(BestWindow(picture, 80, 60), std::exception);
  EXPECT_THROW(BestWindow(picture, 0, 10), std::exception);
}

TEST(AttentionScores, EachMeasureScoresItsOwnKind) {
  // Plain grey scores nothing; saturated colour and skin score each alone.
  EXPECT_EQ(SaturationScore(0x80, 0x80, 0x80), 0);
  EXPECT_EQ(SaturationScore(0xC8, 0xC8, 0xD0), 0);  // a trace of colour is grey
  EXPECT_EQ(SaturationScore(0xFF, 0x00, 0x00), 255);
  EXPECT_EQ(SkinScore(0x80, 0x80, 0x80), 0);
  EXPECT_EQ(SkinScore(0x20, 0x60, 0xE0), 0);
  EXPECT_GT(SkinScore(0xE0, 0xAC, 0x8C), 200);
  EXPECT_GT(SkinScore(0x78, 0x50, 0x3C), 150);  // darker skin in the same direction
  EXPECT_EQ(SkinScore(0x8C, 0xAC, 0xE0), 0);      // its mirror is no skin
  EXPECT_EQ(SkinScore(0x20, 0x18, 0x12), 0);      // too dark to tell
  EXPECT_EQ(SkinScore(0, 0, 0), 0);
  // An edge scores on both sides; a smooth ramp does not.
  const Image step = MakeImage(8, 1, [](int x, int) { return x < 4 ? 0x000000u : 0xFFFFFFu; });
  const std::vector<uint16_t> s = AttentionScores(step);
  EXPECT_EQ(s[0], 0);
  EXPECT_GT(s[3], 100);
  EXPECT_GT(s[4], 100);
  const Image ramp = MakeImage(8, 1, [](int x, int) { return 0x101010u * static_cast<uint32_t>(x); });
  for (int x = 1; x < 7; ++x) EXPECT_EQ(AttentionScores(ramp)[x], 0) << x;
}

}  // namespace

}  // namespace kvref::imaging
