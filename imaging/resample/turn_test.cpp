/*
 * Checks the turns on a 3 x 2 picture small enough to list by hand. Each pixel's red value encodes
 * its place, so comparing the reds in row order shows where each pixel went, and a separate test
 * covers all three channels and repeated turns.
 */
#include "imaging/resample/turn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvref::imaging {

namespace {

// Pixel (x, y) of a 3 x 2 picture has red 10 * y + x.
Image Numbered() {
  Image image(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) image.row(y)[3 * x] = static_cast<uint8_t>(10 * y + x);
  return image;
}

std::vector<int> Reds(const Image& image) {
  std::vector<int> reds;
  // Steps three bytes at a time, so the list holds one value per pixel, row by row.
  for (size_t i = 0; i < image.rgb.size(); i += 3) reds.push_back(image.rgb[i]);
  return reds;
}

TEST(Turn, LeftPutsTheRightEdgeOnTop) {
  //  0  1  2        2 12
  // 10 11 12   ->   1 11
  //                 0 10
  Image out = TurnLeft(Numbered());
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 3);
  EXPECT_EQ(Reds(out), (std::vector<int>{2, 12, 1, 11, 0, 10}));
}

TEST(Turn, RightPutsTheLeftEdgeOnTop) {
  //  0  1  2       10  0
  // 10 11 12   ->  11  1
  //                12  2
  Image out = TurnRight(Numbered());
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 3);
  EXPECT_EQ(Reds(out), (std::vector<int>{10, 0, 11, 1, 12, 2}));
}

TEST(Turn, MovesWholePixelsAndUndoes) {
  Image in(5, 4);
  // The factor 7 is odd and there are 60 bytes, so all values differ even after wrapping at 256,
  // and a mixed-up channel would show.
  for (size_t i = 0; i < in.rgb.size(); ++i) in.rgb[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(TurnRight(TurnLeft(in)).rgb, in.rgb);
  EXPECT_EQ(TurnLeft(TurnLeft(TurnLeft(TurnLeft(in)))).rgb, in.rgb);
  Image left = TurnLeft(in);
  // Top left of the result is the top right pixel, all three values.
  EXPECT_EQ(0, std::memcmp(left.row(0), in.row(0) + 3 * 4, 3));
}

}  // namespace

TEST(Turn, OrientMakesEachExifOrientationUpright) {
  // The numbered picture stored as each orientation says, made upright.
  //  0  1  2
  // 10 11 12
  struct Case {
    int orientation;
    int width;
    std::vector<int> reds;
  } cases[] = {
      {1, 3, {0, 1, 2, 10, 11, 12}},  {2, 3, {2, 1, 0, 12, 11, 10}},
      {3, 3, {12, 11, 10, 2, 1, 0}},  {4, 3, {10, 11, 12, 0, 1, 2}},
      {5, 2, {0, 10, 1, 11, 2, 12}},  {6, 2, {10, 0, 11, 1, 12, 2}},
      {7, 2, {12, 2, 11, 1, 10, 0}},  {8, 2, {2, 12, 1, 11, 0, 10}},
      {0, 3, {0, 1, 2, 10, 11, 12}},  {9, 3, {0, 1, 2, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    Image out = Orient(Numbered(), c.orientation);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    // Each result holds 6 pixels, so width 2 means height 3.
    EXPECT_EQ(out.height, 6 / c.width) << c.orientation;
    EXPECT_EQ(Reds(out), c.reds) << c.orientation;
    // Width 2 marks the cases with swapped sides, 5 to 8; 0 and 9 expect the picture unchanged.
    EXPECT_EQ(SwapsAxes(c.orientation), c.width == 2) << c.orientation;
  }
}

}  // namespace kvref::imaging
