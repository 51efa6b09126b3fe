#include "imaging/jpeg/colour_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvref::jpeg {
namespace {

// libjpeg's YCbCr to RGB in its fixed-point arithmetic.
int LibjpegChannel(int c, int y, int cb, int cr) {
  cb -= 128;
  cr -= 128;
  const int v = c == 0   ? y + ((91881 * cr + 32768) >> 16)
                : c == 1 ? y + ((-46802 * cr - 22554 * cb + 32768) >> 16)
                         : y + ((116130 * cb + 32768) >> 16);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Every luma, blue and red value together, each row holding every luma in
// an order that puts each at every place of a vector in turn.
TEST(JpegRowToRgb, YCbCrIsLibjpegsForEveryValue) {
  constexpr int kWidth = 256 + 37;  // whole vectors and a tail
  std::vector<uint8_t> luma(kWidth), blue(kWidth), red(kWidth), rgb(kWidth * 3);
  int wrong = 0;
  for (int cb = 0; cb < 256; ++cb)
    for (int cr = 0; cr < 256; ++cr) {
      for (int x = 0; x < kWidth; ++x) {
        luma[x] = static_cast<uint8_t>(x * 7 + cb + cr);
        blue[x] = static_cast<uint8_t>(cb + (x >= 256 ? x : 0));
        red[x] = static_cast<uint8_t>(cr - (x >= 256 ? x : 0));
      }
      const uint8_t* at[3] = {luma.data(), blue.data(), red.data()};
      JpegRowToRgb(JpegColourModel::kYCbCr, false, at, kWidth, rgb.data());
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          if (rgb[3 * x + c] != LibjpegChannel(c, luma[x], blue[x], red[x]) && ++wrong < 5)
            ADD_FAILURE() << "y " << int{luma[x]} << " cb " << int{blue[x]} << " cr "
                          << int{red[x]} << " channel " << c << ": " << int{rgb[3 * x + c]};
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kvref::jpeg
