#include "imaging/jpeg/colour_rows.h"

#include "imaging/colour/cmyk.h"

namespace kvref::jpeg {

namespace {

// libjpeg's fixed-point YCbCr to RGB terms, 16 fraction bits, one per
// chroma value, as libjpeg keeps them.
struct YccTerms {
  int32_t redFromCr[256], greenFromCr[256], greenFromCb[256], blueFromCb[256];
  YccTerms() {
    for (int v = 0; v < 256; ++v) {
      const int c = v - 128;
      redFromCr[v] = (91881 * c + 32768) >> 16;
      greenFromCr[v] = -46802 * c;
      greenFromCb[v] = -22554 * c + 32768;
      blueFromCb[v] = (116130 * c + 32768) >> 16;
    }
  }
};

const YccTerms& Terms() {
  static const YccTerms terms;
  return terms;
}

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void JpegRowToRgb(JpegColourModel colour, bool adobe, const uint8_t* const* at, int width,
                  uint8_t* rgb) {
  const YccTerms& t = Terms();
  auto ycc = [&](int x, int out[3]) {
    const int luma = at[0][x], cb = at[1][x], cr = at[2][x];
    out[0] = luma + t.redFromCr[cr];
    out[1] = luma + ((t.greenFromCr[cr] + t.greenFromCb[cb]) >> 16);
    out[2] = luma + t.blueFromCb[cb];
  };
  switch (colour) {
    case JpegColourModel::kGrey:
      for (int x = 0; x < width; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = at[0][x];
      break;
    case JpegColourModel::kRgb:
      for (int x = 0; x < width; ++x, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = at[c][x];
      break;
    case JpegColourModel::kYCbCr:
      for (int x = 0; x < width; ++x, rgb += 3) {
        int v[3];
        ycc(x, v);
        for (int c = 0; c < 3; ++c) rgb[c] = Clamp(v[c]);
      }
      break;
    case JpegColourModel::kCmyk:
    case JpegColourModel::kYcck:
      for (int x = 0; x < width; ++x, rgb += 3) {
        uint8_t cmyk[4];
        if (colour == JpegColourModel::kCmyk) {
          for (int c = 0; c < 4; ++c) cmyk[c] = at[c][x];
        } else {
          int v[3];
          ycc(x, v);
          for (int c = 0; c < 3; ++c) cmyk[c] = Clamp(255 - v[c]);
          cmyk[3] = at[3][x];
        }
        imaging::CmykToRgb(cmyk, 1, adobe, rgb);
      }
      break;
  }
}

}  // namespace kvref::jpeg
