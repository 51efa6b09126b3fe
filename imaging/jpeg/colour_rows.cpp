#include "imaging/jpeg/colour_rows.h"

#include "imaging/colour/cmyk.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>
#endif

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

#if defined(__SSE2__)

// round(c * k / 65536) as libjpeg's terms round, for chroma values c
// (-128 to 127) and multipliers k under 32768 in 16-bit lanes: the high
// half of the product, plus one where the low half is 32768 or more.
inline __m128i ScaledTerm(__m128i c, int16_t k) {
  const __m128i m = _mm_set1_epi16(k);
  return _mm_sub_epi16(_mm_mulhi_epi16(c, m), _mm_srai_epi16(_mm_mullo_epi16(c, m), 15));
}

// Eight pixels' red, green and blue in 16-bit lanes (before clamping) from
// their luma and chroma, as the terms' tables give them. Each term is
// split so that its multipliers fit 16 bits: 91881 c = 65536 c + 26345 c,
// 116130 c = 131072 c - 14942 c (for these c, rounding -14942 c up and
// 14942 c down never differ), and green's -46802 cr - 22554 cb = -65536 cr
// + 18734 cr - 22554 cb, whose rounding pmaddwd's 32-bit sum keeps.
inline void YccLanes(__m128i y, __m128i cb, __m128i cr, __m128i* r, __m128i* g, __m128i* b) {
  *r = _mm_add_epi16(y, _mm_add_epi16(cr, ScaledTerm(cr, 26345)));
  *b = _mm_add_epi16(y, _mm_sub_epi16(_mm_add_epi16(cb, cb), ScaledTerm(cb, 14942)));
  const __m128i k = _mm_set_epi16(-22554, 18734, -22554, 18734, -22554, 18734, -22554, 18734);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i lo =
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cr, cb), k), half), 16);
  const __m128i hi =
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cr, cb), k), half), 16);
  *g = _mm_add_epi16(y, _mm_sub_epi16(_mm_packs_epi32(lo, hi), cr));
}

// Sixteen pixels from `x` on; stores 16 x 3 bytes and one past them.
inline void YccSixteen(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, int x,
                       uint8_t* rgb) {
  const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
  const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
  const __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
  const __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
  __m128i r[2], g[2], b[2];
  YccLanes(_mm_unpacklo_epi8(y8, zero), _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), centre),
           _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), centre), &r[0], &g[0], &b[0]);
  YccLanes(_mm_unpackhi_epi8(y8, zero), _mm_sub_epi16(_mm_unpackhi_epi8(cb8, zero), centre),
           _mm_sub_epi16(_mm_unpackhi_epi8(cr8, zero), centre), &r[1], &g[1], &b[1]);
  // Clamped to bytes, then each pixel as four bytes (red, green, blue,
  // 0), stored three bytes apart so that the next one's overwrites the 0.
  const __m128i rs = _mm_packus_epi16(r[0], r[1]), gs = _mm_packus_epi16(g[0], g[1]),
                bs = _mm_packus_epi16(b[0], b[1]);
  const __m128i rg[2] = {_mm_unpacklo_epi8(rs, gs), _mm_unpackhi_epi8(rs, gs)};
  const __m128i b0[2] = {_mm_unpacklo_epi8(bs, zero), _mm_unpackhi_epi8(bs, zero)};
  uint8_t* out = rgb + 3 * x;
  for (int half = 0; half < 2; ++half) {
    const __m128i quads[2] = {_mm_unpacklo_epi16(rg[half], b0[half]),
                              _mm_unpackhi_epi16(rg[half], b0[half])};
    for (const __m128i& q : quads) {
      alignas(16) uint32_t px[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(px), q);
      for (int i = 0; i < 4; ++i, out += 3) std::memcpy(out, &px[i], 4);
    }
  }
}

#endif  // defined(__SSE2__)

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
    case JpegColourModel::kYCbCr: {
      int x = 0;
#if defined(__SSE2__)
      // Sixteen at a time while the byte stored past them is still the
      // row's; the rest one at a time.
      for (; x + 17 <= width; x += 16) YccSixteen(at[0], at[1], at[2], x, rgb);
#endif
      for (rgb += 3 * x; x < width; ++x, rgb += 3) {
        int v[3];
        ycc(x, v);
        for (int c = 0; c < 3; ++c) rgb[c] = Clamp(v[c]);
      }
      break;
    }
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
