#include "imaging/jpeg/reduced_idct.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvref::jpeg {

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// libjpeg's multipliers: the cosines scaled by 2^13, rounded.
constexpr int32_t k0_211164243 = 1730, k0_298631336 = 2446, k0_390180644 = 3196,
                  k0_509795579 = 4176, k0_541196100 = 4433, k0_601344887 = 4926,
                  k0_720959822 = 5906, k0_765366865 = 6270, k0_850430095 = 6967,
                  k0_899976223 = 7373, k1_061594337 = 8697, k1_175875602 = 9633,
                  k1_272758580 = 10426, k1_451774981 = 11893, k1_501321110 = 12299,
                  k1_847759065 = 15137, k1_961570560 = 16069, k2_053119869 = 16819,
                  k2_172734803 = 17799, k2_562915447 = 20995, k3_072711026 = 25172,
                  k3_624509785 = 29692;

// Rounding right shift, as libjpeg's DESCALE.
inline int32_t Descale(int64_t x, int n) {
  return static_cast<int32_t>((x + (int64_t{1} << (n - 1))) >> n);
}

// Whether `v` needs more than 16 signed bits: the vector transforms would
// then differ from the plain ones. The flags are gathered without a branch.
inline bool Past16(int32_t v) { return static_cast<uint32_t>(v + 32768) > 65535u; }

// A result as a sample: libjpeg's limit table maps -512..511 to the clamped
// sample and wraps beyond; the vector versions saturate there instead.
inline uint8_t Sample(int32_t x, bool& bad) {
  bad |= static_cast<uint32_t>(x + 512) > 1023u;
  const int32_t s = x + 128;
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}


#if !defined(__SSE2__)

// Without SSE2 the transforms work on all columns (then all rows), each a
// lane, without a branch on which coefficients are zero. The values are
// bounded first (see Dequantize), so that 32 bits hold every intermediate
// sum exactly; the SSE2 versions below give the same results and decline
// the same blocks.

// Dequantizes the block into `d` (natural order); false where a value is
// past +-16383: no encoder writes such values, and below that bound every
// sum in the transforms fits in 32 bits. libjpeg's shortcuts for zero
// columns and rows give what the full sums give, so leaving them out here
// changes nothing.
inline bool Dequantize(const int16_t* coef, const int32_t* quant, int16_t* d) {
  int32_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t v = int32_t{coef[i]} * static_cast<int16_t>(quant[i]);
    bits |= v ^ (v >> 31);
    d[i] = static_cast<int16_t>(v);
  }
  return bits < 16384;
}

// A product of two 16-bit values: the compiler multiplies eight at once.
inline int32_t Mul(int16_t a, int16_t k) { return int32_t{a} * int32_t{k}; }
inline int16_t Narrow(int32_t v) { return static_cast<int16_t>(v); }

// The results of one transform, `w` x `w` of them in lanes `res[x][y]`,
// as samples; false where one leaves the range the limit table maps alike.
template <int w>
inline bool StoreSamples(const int32_t (*res)[8], uint8_t* out, size_t stride) {
  int32_t bits = 0;
  for (int y = 0; y < w; ++y, out += stride)
    for (int x = 0; x < w; ++x) {
      const int32_t v = res[x][y];
      bits |= (v + 512) & ~1023;
      const int32_t s = v + 128;
      out[x] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
  return bits == 0;
}

inline int32_t Round(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// libjpeg's 8-point odd and even parts on one lane: `in(k)` is the lane's
// k-th input; the eight sums go to `out(k, value)` before descaling.
template <typename In, typename Out>
inline void Idct8Lane(In in, Out out) {
  const int16_t z2 = in(2), z3 = in(6);
  const int32_t z1 = Mul(Narrow(z2 + z3), k0_541196100);
  const int32_t even2 = z1 + Mul(z3, -k1_847759065);
  const int32_t even3 = z1 + Mul(z2, k0_765366865);
  const int32_t even0 = (int32_t{in(0)} + in(4)) * (1 << kConstBits);
  const int32_t even1 = (int32_t{in(0)} - in(4)) * (1 << kConstBits);
  const int32_t tmp10 = even0 + even3, tmp13 = even0 - even3, tmp11 = even1 + even2,
                tmp12 = even1 - even2;
  const int16_t t0 = in(7), t1 = in(5), t2 = in(3), t3 = in(1);
  const int16_t o1 = Narrow(t0 + t3), o2 = Narrow(t1 + t2), o3 = Narrow(t0 + t2),
                o4 = Narrow(t1 + t3);
  const int32_t z5 = Mul(o3, k1_175875602) + Mul(o4, k1_175875602);
  const int32_t m1 = Mul(o1, -k0_899976223), m2 = Mul(o2, -k2_562915447);
  const int32_t m3 = Mul(o3, -k1_961570560) + z5, m4 = Mul(o4, -k0_390180644) + z5;
  const int32_t odd0 = Mul(t0, k0_298631336) + m1 + m3;
  const int32_t odd1 = Mul(t1, k2_053119869) + m2 + m4;
  const int32_t odd2 = Mul(t2, k3_072711026) + m2 + m3;
  const int32_t odd3 = Mul(t3, k1_501321110) + m1 + m4;
  out(0, tmp10 + odd3);
  out(7, tmp10 - odd3);
  out(1, tmp11 + odd2);
  out(6, tmp11 - odd2);
  out(2, tmp12 + odd1);
  out(5, tmp12 - odd1);
  out(3, tmp13 + odd0);
  out(4, tmp13 - odd0);
}

// libjpeg's 4-point reduced transform on one lane (input 4 unused).
template <typename In, typename Out>
inline void Idct4Lane(In in, Out out) {
  const int32_t even0 = int32_t{in(0)} * (1 << (kConstBits + 1));
  const int32_t even2 = Mul(in(2), k1_847759065) + Mul(in(6), -k0_765366865);
  const int32_t tmp10 = even0 + even2, tmp12 = even0 - even2;
  const int16_t z1 = in(7), z2 = in(5), z3 = in(3), z4 = in(1);
  const int32_t odd0 = Mul(z1, -k0_211164243) + Mul(z2, k1_451774981) + Mul(z3, -k2_172734803) +
                       Mul(z4, k1_061594337);
  const int32_t odd2 = Mul(z1, -k0_509795579) + Mul(z2, -k0_601344887) + Mul(z3, k0_899976223) +
                       Mul(z4, k2_562915447);
  out(0, tmp10 + odd2);
  out(3, tmp10 - odd2);
  out(1, tmp12 + odd0);
  out(2, tmp12 - odd0);
}

// Runs a `size`-point lane transform down the 8 columns of `d` and then
// along the first `size` rows of its results, writing `size` x `size`
// samples. `shift1` and `shift2` are each pass's descaling.
template <int size, int shift1, int shift2, typename Lane>
inline bool TwoPasses(const int16_t* d, Lane lane, uint8_t* out, size_t stride) {
  // Pass 1, down the columns: lane c; its results stored transposed
  // (t[c][k]), so that pass 2's lanes, the rows, read them in order.
  alignas(32) int32_t ws[8][8];
  for (int c = 0; c < 8; ++c)
    lane([&](int k) { return d[8 * k + c]; },
         [&](int k, int32_t v) { ws[k][c] = Round(v, shift1); });
  // Pass 2 takes them as 16-bit values, as libjpeg's vector version keeps
  // them; within +-16383 its sums fit in 32 bits too.
  int32_t bits = 0;
  alignas(32) int16_t t[8][8];
  for (int k = 0; k < size; ++k)
    for (int c = 0; c < 8; ++c) {
      // A 4 x 4 result never reads column 4, so its values do not count.
      if (size == 8 || c != 4) bits |= ws[k][c] ^ (ws[k][c] >> 31);
      t[c][k] = static_cast<int16_t>(ws[k][c]);
    }
  if (bits >= 16384) return false;
  alignas(32) int32_t res[8][8];
  for (int r = 0; r < size; ++r)
    lane([&](int k) { return t[k][r]; }, [&](int x, int32_t v) { res[x][r] = Round(v, shift2); });
  return StoreSamples<size>(res, out, stride);
}

#endif  // !defined(__SSE2__)

#if defined(__SSE2__)

// The transforms eight (or four) lanes at a time with SSE2, each
// output a sum of products of pairs of 16-bit inputs (pmaddwd). The odd
// parts' products are regrouped into one multiplier per input (exact, as
// nothing is rounded between them); every sum is the plain version's.

inline __m128i Pair(int16_t a, int16_t b) {
  return _mm_set_epi16(b, a, b, a, b, a, b, a);
}

// a * ka + b * kb for lanes 0-3 (lo) and 4-7 (hi) of a and b.
struct Wide {
  __m128i lo, hi;
};
inline Wide Madd(__m128i a, __m128i b, __m128i k) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
inline Wide Add(Wide x, Wide y) { return {_mm_add_epi32(x.lo, y.lo), _mm_add_epi32(x.hi, y.hi)}; }
inline Wide Sub(Wide x, Wide y) { return {_mm_sub_epi32(x.lo, y.lo), _mm_sub_epi32(x.hi, y.hi)}; }
template <int n>
inline __m128i RoundPack(Wide x) {
  const __m128i half = _mm_set1_epi32(1 << (n - 1));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(x.lo, half), n),
                         _mm_srai_epi32(_mm_add_epi32(x.hi, half), n));
}
// Gathers |v| (as v ^ sign) into `bits`, to test a bound once at the end.
inline void Gather(__m128i v, __m128i& bits) {
  bits = _mm_or_si128(bits, _mm_xor_si128(v, _mm_srai_epi16(v, 15)));
}
inline bool Below(__m128i bits, int16_t bound) {
  return _mm_movemask_epi8(_mm_cmpgt_epi16(bits, _mm_set1_epi16(bound - 1))) == 0;
}

// The 8-point transform of eight lanes: v[k] holds input k of each lane.
template <int shift>
inline void Idct8Sse2(const __m128i* v, __m128i* out) {
  const Wide even2 = Madd(v[2], v[6], Pair(k0_541196100, k0_541196100 - k1_847759065));
  const Wide even3 = Madd(v[2], v[6], Pair(k0_541196100 + k0_765366865, k0_541196100));
  const Wide even0 = Madd(v[0], v[4], Pair(1 << kConstBits, 1 << kConstBits));
  const Wide even1 = Madd(v[0], v[4], Pair(1 << kConstBits, -(1 << kConstBits)));
  const Wide tmp10 = Add(even0, even3), tmp13 = Sub(even0, even3), tmp11 = Add(even1, even2),
             tmp12 = Sub(even1, even2);
  // The odd part's inputs t0..t3 are inputs 7, 5, 3 and 1; libjpeg's sums
  // z1 = t0 + t3, z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3 and z5 (of all
  // four) are folded into one multiplier per input.
  constexpr int32_t c5 = k1_175875602, c1 = c5 - k0_899976223, c2 = c5 - k2_562915447,
                    c3 = c5 - k1_961570560, c4 = c5 - k0_390180644;
  const Wide odd0 = Add(Madd(v[7], v[5], Pair(k0_298631336 - k0_899976223 - k1_961570560 + c5, c5)),
                        Madd(v[3], v[1], Pair(c3, c1)));
  const Wide odd1 = Add(Madd(v[7], v[5], Pair(c5, k2_053119869 - k2_562915447 - k0_390180644 + c5)),
                        Madd(v[3], v[1], Pair(c2, c4)));
  const Wide odd2 =
      Add(Madd(v[7], v[5], Pair(c3, c2)),
          Madd(v[3], v[1], Pair(k3_072711026 - k2_562915447 - k1_961570560 + c5, c5)));
  const Wide odd3 =
      Add(Madd(v[7], v[5], Pair(c1, c4)),
          Madd(v[3], v[1], Pair(c5, k1_501321110 - k0_899976223 - k0_390180644 + c5)));
  out[0] = RoundPack<shift>(Add(tmp10, odd3));
  out[7] = RoundPack<shift>(Sub(tmp10, odd3));
  out[1] = RoundPack<shift>(Add(tmp11, odd2));
  out[6] = RoundPack<shift>(Sub(tmp11, odd2));
  out[2] = RoundPack<shift>(Add(tmp12, odd1));
  out[5] = RoundPack<shift>(Sub(tmp12, odd1));
  out[3] = RoundPack<shift>(Add(tmp13, odd0));
  out[4] = RoundPack<shift>(Sub(tmp13, odd0));
}

// The 4-point reduced transform of eight lanes (input 4 unused).
template <int shift>
inline void Idct4Sse2(const __m128i* v, __m128i* out) {
  const Wide a = Madd(v[0], v[2], Pair(1 << (kConstBits + 1), k1_847759065));
  const Wide b = Madd(v[0], v[2], Pair(1 << (kConstBits + 1), -k1_847759065));
  const Wide c = Madd(v[6], _mm_setzero_si128(), Pair(-k0_765366865, 0));
  const Wide tmp10 = Add(a, c), tmp12 = Sub(b, c);
  const Wide odd0 = Add(Madd(v[7], v[5], Pair(-k0_211164243, k1_451774981)),
                        Madd(v[3], v[1], Pair(-k2_172734803, k1_061594337)));
  const Wide odd2 = Add(Madd(v[7], v[5], Pair(-k0_509795579, -k0_601344887)),
                        Madd(v[3], v[1], Pair(k0_899976223, k2_562915447)));
  out[0] = RoundPack<shift>(Add(tmp10, odd2));
  out[3] = RoundPack<shift>(Sub(tmp10, odd2));
  out[1] = RoundPack<shift>(Add(tmp12, odd0));
  out[2] = RoundPack<shift>(Sub(tmp12, odd0));
}

// Transposes the 8 x 8 16-bit values in v (row k in v[k]).
inline void Transpose8(__m128i* v) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

// Dequantized rows of the block, checked against the bound.
inline bool DequantizeRows(const int16_t* coef, const int32_t* quant, __m128i* v) {
  __m128i bits = _mm_setzero_si128();
  bool fits = true;
  for (int k = 0; k < 8; ++k) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * k));
    const __m128i q =
        _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * k)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * k + 4)));
    const __m128i lo = _mm_mullo_epi16(c, q), hi = _mm_mulhi_epi16(c, q);
    // The product fits in 16 bits, and within the bound, only where the
    // high half is the low half's sign.
    const __m128i sign = _mm_srai_epi16(lo, 15);
    fits = fits && _mm_movemask_epi8(_mm_cmpeq_epi16(hi, sign)) == 0xFFFF;
    v[k] = lo;
    Gather(lo, bits);
  }
  return fits && Below(bits, 16384);
}

}  // namespace

bool InverseTransform8x8(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride) {
  __m128i v[8], w[8];
  if (!DequantizeRows(coef, quant, v)) return false;
  Idct8Sse2<kConstBits - kPass1Bits>(v, w);  // lanes: columns; w[k]: row k
  __m128i bits = _mm_setzero_si128();
  for (int k = 0; k < 8; ++k) Gather(w[k], bits);
  if (!Below(bits, 16384)) return false;
  Transpose8(w);  // w[c]: column c, lanes: rows
  Idct8Sse2<kConstBits + kPass1Bits + 3>(w, v);  // v[x]: output column x, lanes: rows
  bits = _mm_setzero_si128();
  for (int x = 0; x < 8; ++x) Gather(v[x], bits);
  if (!Below(bits, 512)) return false;
  Transpose8(v);  // v[y]: output row y
  const __m128i centre = _mm_set1_epi16(128);
  for (int y = 0; y < 8; y += 2, out += 2 * stride) {
    const __m128i two =
        _mm_packus_epi16(_mm_add_epi16(v[y], centre), _mm_add_epi16(v[y + 1], centre));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), two);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(two, two));
  }
  return true;
}

bool InverseTransform4x4(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride) {
  __m128i v[8], w[8];
  if (!DequantizeRows(coef, quant, v)) return false;
  Idct4Sse2<kConstBits - kPass1Bits + 1>(v, w);  // w[0..3]: rows 0-3, lanes: columns
  __m128i bits = _mm_setzero_si128();
  // Column 4 is not used: its lane is left out of the bound.
  const __m128i used = _mm_set_epi16(-1, -1, -1, 0, -1, -1, -1, -1);
  for (int k = 0; k < 4; ++k) {
    w[k] = _mm_and_si128(w[k], used);
    Gather(w[k], bits);
  }
  if (!Below(bits, 16384)) return false;
  for (int k = 4; k < 8; ++k) w[k] = _mm_setzero_si128();
  Transpose8(w);  // w[c]: column c, lanes 0-3: rows 0-3
  Idct4Sse2<kConstBits + kPass1Bits + 3 + 1>(w, v);  // v[x]: output column x, lanes: rows
  bits = _mm_setzero_si128();
  for (int x = 0; x < 4; ++x) Gather(v[x], bits);
  if (!Below(bits, 512)) return false;
  for (int x = 4; x < 8; ++x) v[x] = _mm_setzero_si128();
  Transpose8(v);  // v[y]: output row y, values 0-3
  const __m128i centre = _mm_set1_epi16(128);
  for (int y = 0; y < 4; ++y, out += stride) {
    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(v[y], centre), centre));
    std::memcpy(out, &four, 4);
  }
  return true;
}

#else  // no SSE2: the lanes one at a time

}  // namespace

bool InverseTransform8x8(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride) {
  alignas(32) int16_t d[64];
  if (!Dequantize(coef, quant, d)) return false;
  return TwoPasses<8, kConstBits - kPass1Bits, kConstBits + kPass1Bits + 3>(
      d, [](auto in, auto put) { Idct8Lane(in, put); }, out, stride);
}

bool InverseTransform4x4(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride) {
  alignas(32) int16_t d[64];
  if (!Dequantize(coef, quant, d)) return false;
  // Column 4 does not reach a 4 x 4 result: it is worked out with the
  // others and not used.
  return TwoPasses<4, kConstBits - kPass1Bits + 1, kConstBits + kPass1Bits + 3 + 1>(
      d, [](auto in, auto put) { Idct4Lane(in, put); }, out, stride);
}

#endif

bool InverseTransform2x2(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride) {
  // Only columns (and rows) 0, 1, 3, 5 and 7 reach a 2 x 2 result.
  int32_t ws[8 * 2];
  bool bad = false;
  for (int c : {0, 1, 3, 5, 7}) {
    const int16_t* in = coef + c;
    const int32_t* q = quant + c;
    int32_t* w = ws + c;
    if ((in[8] | in[24] | in[40] | in[56]) == 0) {
      const int32_t d = in[0] * q[0];
      bad |= Past16(d);
      w[0] = w[8] = d * (1 << kPass1Bits);
      continue;
    }
    int32_t d[8];
    for (int r : {0, 1, 3, 5, 7}) {
      d[r] = in[8 * r] * q[8 * r];
      bad |= Past16(d[r]);
    }
    const int64_t tmp10 = int64_t{d[0]} * (int64_t{1} << (kConstBits + 2));
    const int64_t tmp0 = int64_t{d[7]} * -k0_720959822 + int64_t{d[5]} * k0_850430095 +
                         int64_t{d[3]} * -k1_272758580 + int64_t{d[1]} * k3_624509785;
    constexpr int s = kConstBits - kPass1Bits + 2;
    w[0] = Descale(tmp10 + tmp0, s);
    w[8] = Descale(tmp10 - tmp0, s);
    if (Past16(w[0]) || Past16(w[8])) bad = true;
  }
  for (int r = 0; r < 2; ++r, out += stride) {
    const int32_t* w = ws + 8 * r;
    if ((w[1] | w[3] | w[5] | w[7]) == 0) {
      out[0] = out[1] = Sample(Descale(w[0], kPass1Bits + 3), bad);
      continue;
    }
    const int64_t tmp10 = int64_t{w[0]} * (int64_t{1} << (kConstBits + 2));
    const int64_t tmp0 = int64_t{w[7]} * -k0_720959822 + int64_t{w[5]} * k0_850430095 +
                         int64_t{w[3]} * -k1_272758580 + int64_t{w[1]} * k3_624509785;
    constexpr int s = kConstBits + kPass1Bits + 3 + 2;
    out[0] = Sample(Descale(tmp10 + tmp0, s), bad);
    out[1] = Sample(Descale(tmp10 - tmp0, s), bad);
  }
  return !bad;
}

}  // namespace kvref::jpeg
