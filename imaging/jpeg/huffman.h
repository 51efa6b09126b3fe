// Huffman-coded scan data for the program's own 1/8 JPEG readers: DC
// differences decoded exactly, a block's AC codes skipped without forming a
// single coefficient, restart markers, byte stuffing and fill bytes.
//
// Like the marker parsing, the decoding fails wherever libjpeg would warn:
// a code in no table, data that ends (at a marker or the end of the file)
// inside a code, a restart marker missing or out of order.
#ifndef KVREF_IMAGING_JPEG_HUFFMAN_H_
#define KVREF_IMAGING_JPEG_HUFFMAN_H_

#include <cstdint>
#include <cstring>
#include <memory>

#include "common/large_buffer.h"
#include "imaging/jpeg/markers.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kvref::jpeg {

constexpr int kHuffLookBits = 9;

// The natural (row-major) position of each coefficient in zigzag order.
extern const uint8_t kJpegNaturalOrder[64];

// A table ready for decoding one code at a time, built as libjpeg builds it.
struct HuffDecoder {
  int32_t maxCode[18];
  int32_t valOffset[18];
  uint8_t values[256];
  uint8_t lookLen[1 << kHuffLookBits];  // 0: the code is longer
  uint8_t lookVal[1 << kHuffLookBits];
};

// Fails where libjpeg refuses the table: undefined, codes that overflow
// their length, or (for DC) a symbol that cannot be a magnitude.
bool BuildHuffDecoder(const HuffTable& table, bool dc, HuffDecoder* d);

// An AC table built for skipping. At 1/8 a block's AC values are never
// used, but its codes must still be read to find where the block ends. A
// lookup on the next kAcSkipBits bits tells how many bits the complete
// codes there take with their extra bits (the last code's may run past the
// window, as they are only passed over), how many coefficients they cover
// and whether an end of block is among them, so that one lookup passes
// several codes; where the window does not decide, one code at a time.
constexpr int kAcSkipBits = 12;

struct AcSkipper {
  HuffDecoder codes;
  // Per window: the bits the run takes (at most kAcSkipBits + 15, so bits
  // 5 to 7 stay clear) | how far it moves the next
  // coefficient << 8 (64 more with an end of block, which ends the block
  // at once) | the last coefficient the run may start at << 16, so that
  // it stays inside the block (0 when the window holds no whole code).
  const uint32_t* window = nullptr;
  // Per window, for reading values: the first code with its extra bits
  // when they fit: the bits they take | its run << 5 | 1 << 9 for an end of
  // block or a run of 16 zeros | its value << 16; 0 when they do not fit.
  const uint32_t* values = nullptr;
  // Per window, for reading values two at a time: a code with its extra
  // bits giving a value, and the next one when it fits too (a value or an
  // end of block), each decoding step being a table lookup whose result
  // the next depends on. The bits both take | the last coefficient the
  // pair may start at << 5 (0: use `values`) | the first's run << 11 | 1 +
  // the second's run << 15 | kPairEnds or kPairTwo | the first value << 32
  // | the second << 48. The last coefficient keeps both inside the block,
  // or an end of block within it, so that no value needs to be clamped.
  const uint64_t* pairs = nullptr;
  static constexpr uint64_t kPairEnds = 1u << 20, kPairTwo = 1u << 21;
  // Where both are kept, with room to build them: memory filled in at
  // once, as fresh pages faulted in one by one cost a thread that has just
  // started more than building the tables.
  std::unique_ptr<LargeBuffer> store;
};

bool BuildAcSkipper(const HuffTable& table, AcSkipper* s);

// How a block's AC values are gathered where only a few sums of them are
// wanted (as by a small inverse transform): the value at zigzag position k
// times weight[k] is added to sums[slot[k]], and a value past +-limit[k]
// marks the block. Gathering as the codes are read leaves no block of
// coefficients to clear, fill and read back.
struct AcFold {
  static constexpr int kSlots = 11;  // the last one takes what is not wanted
  uint8_t slot[64];
  int64_t weight[64];
  int32_t limit[64];
};

class EntropyReader {
 public:
  explicit EntropyReader(JpegByteReader& in) : in_(in) {}

  // At the start of a scan's data.
  void Start() {
    acc_ = 0;
    bits_ = 0;
    origin_ = 0;
    nonData_ = 0;
  }

  // Where the next bit is, counted in the scan's data bits (stuffed and
  // fill bytes and markers left out) from `origin`, a file offset, plus 8 x
  // `origin`. Two readers given the same origin agree on it wherever both
  // are at or past it, whatever they read before; a reader not yet at the
  // origin is always below 8 x origin. The byte before the origin must not
  // be 0xFF.
  void SetOrigin(uint64_t origin) { origin_ = origin; }
  uint64_t Position() const { return 8 * (in_.Offset() - nonData_) - static_cast<uint64_t>(bits_); }
  int bitsInHand() const { return bits_; }

  // Everything the reader and its byte reader know, to go on later from
  // the same place (in a reader of the same file).
  struct State {
    uint64_t acc = 0;
    int bits = 0;
    bool ended = false;
    int pendingMarker = -1;
    uint64_t offset = 0;
    uint64_t nonData = 0;
  };
  State Save() const { return State{acc_, bits_, ended_, in_.pendingMarker, in_.Offset(), nonData_}; }
  void Restore(const State& s) {
    acc_ = s.acc;
    bits_ = s.bits;
    ended_ = s.ended;
    in_.pendingMarker = s.pendingMarker;
    in_.SeekTo(s.offset);
    nonData_ = s.nonData;
  }
  // One DC difference.
  bool DecodeDc(const HuffDecoder& table, int* diff);
  // One block's AC codes, up to its end of block or its last coefficient.
  bool SkipAc(const AcSkipper& table);
  // The same, gathering the values into `sums` (AcFold::kSlots of them,
  // set to zero by the caller) and setting `*outside` (false on entry)
  // where one is past its limit. A value is taken where libjpeg puts it: a
  // run that passes the last coefficient puts its value there. The sums are
  // best aligned to a cache line: each value is added where the last one
  // was stored, and where they fell on the stack was seen to move the time
  // of a whole photograph by a tenth.
  bool DecodeAc(const AcSkipper& table, const AcFold& fold, int64_t* sums, bool* outside);
  // The same, putting every value into `coef` (natural order, all zero on
  // entry) as libjpeg stores it, for a reader that needs the whole block.
  bool DecodeAcValues(const AcSkipper& table, int16_t* coef);
  // At a restart marker: what is left of the last byte is padding, and the
  // marker must follow at once with the expected number.
  bool Restart(int expect);
  // The scan must end cleanly, at a marker: libjpeg reads ahead and warns
  // about the end of the file or stray bytes there.
  bool Finish();

 private:
  // Tops the bits up to at least 57 unless a marker or the end of the file
  // comes first: eight bytes at once where none of them is 0xFF.
  void Refill(uint64_t& acc, int& bits);
  void FillSlowly();
  static bool DecodeCode(uint64_t acc, const HuffDecoder& t, int* len, int* symbol);
  // A block's AC values, each handed to `take` with the coefficient it
  // goes to (zigzag order, 63 for a run past the end): what DecodeAc and
  // DecodeAcValues share. With `kStores`, `take` stores the value, so that
  // a value handed twice to the same coefficient does no harm.
  template <bool kStores, typename Take>
  bool DecodeAcWith(const AcSkipper& table, Take&& take);
  // One AC code at coefficient k: the next one, 64 or more once the block
  // ends, or -1 when the code cannot be read.
  int SkipOneCode(const HuffDecoder& t, int k);

  JpegByteReader& in_;
  bool ended_ = false;  // the file ended inside entropy-coded data
  uint64_t acc_ = 0;    // unread bits, the next at the top
  int bits_ = 0;
  uint64_t origin_ = 0;
  uint64_t nonData_ = 0;  // bytes read at or past the origin that carried no data bits
};

namespace jpeg_huffman_internal {

// Whether any of the eight bytes of `w` is 0xFF (a marker or a stuffed
// byte), which the byte-at-a-time path must see.
inline bool HasFF(uint64_t w) {
  const uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__wasm_simd128__)
  // WebAssembly has no byte swap: a shuffle of one vector lane is one
  // instruction where the swap would be a dozen shifts and masks.
  const v128_t v = wasm_v128_load64_zero(p);
  return wasm_i64x2_extract_lane(
      wasm_i8x16_shuffle(v, v, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15), 0);
#else
  uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
#endif
}

}  // namespace jpeg_huffman_internal

inline void EntropyReader::Refill(uint64_t& acc, int& bits) {
  using namespace jpeg_huffman_internal;
  // Nothing after a marker the data ran into is the scan's.
  if (in_.pendingMarker < 0 && in_.InHand() >= 8) {
    const uint64_t w = LoadBigEndian64(in_.Here());
    if (!HasFF(w)) {
      const int n = (64 - bits) >> 3;  // whole bytes that fit, 1 to 8
      acc |= (w >> (64 - 8 * n)) << (64 - 8 * n - bits);
      bits += 8 * n;
      in_.Take(static_cast<size_t>(n));
      return;
    }
  }
  acc_ = acc;
  bits_ = bits;
  FillSlowly();
  acc = acc_;
  bits = bits_;
}

// The code at the top of `acc` (zeros past the real bits): its length and
// symbol. Fails when no code of at most 16 bits starts so.
inline bool EntropyReader::DecodeCode(uint64_t acc, const HuffDecoder& t, int* len, int* symbol) {
  const uint64_t look = acc >> (64 - kHuffLookBits);
  int l = t.lookLen[look];
  if (l) {
    *len = l;
    *symbol = t.lookVal[look];
    return true;
  }
  for (l = kHuffLookBits + 1; l <= 16; ++l)
    if (static_cast<int32_t>(acc >> (64 - l)) <= t.maxCode[l]) break;
  if (l > 16) return false;
  *len = l;
  *symbol = t.values[(static_cast<int32_t>(acc >> (64 - l)) + t.valOffset[l]) & 0xFF];
  return true;
}

inline bool EntropyReader::DecodeDc(const HuffDecoder& t, int* diff) {
  uint64_t acc = acc_;
  int bits = bits_;
  if (bits < 32) Refill(acc, bits);  // a code and its extra bits take 31 at most
  int len, symbol;
  if (!DecodeCode(acc, t, &len, &symbol) || len + symbol > bits) return false;
  acc <<= len;
  bits -= len;
  int v = 0;
  if (symbol) {
    v = static_cast<int>(acc >> (64 - symbol));
    acc <<= symbol;
    bits -= symbol;
    if (v < (1 << (symbol - 1))) v -= (1 << symbol) - 1;
  }
  *diff = v;
  acc_ = acc;
  bits_ = bits;
  return true;
}

inline bool EntropyReader::SkipAc(const AcSkipper& t) {
  uint64_t acc = acc_;
  int bits = bits_;
  const uint32_t* window = t.window;
  // k is the next coefficient, as in libjpeg's loop: a block ends at an
  // end of block or once k passes 63, whichever comes first.
  int k = 1;
  for (;;) {
    if (bits < kAcSkipBits + 15) Refill(acc, bits);
    const uint32_t e = window[acc >> (64 - kAcSkipBits)];
    // Near a marker or the end of the file the window may hold zeros past
    // the real bits: a run that reads them does not count.
    if (k <= static_cast<int>(e >> 16) && static_cast<int>(e & 31) <= bits) {
      // Bits 5 to 7 are clear: e & 63, which a 64-bit shift takes by
      // itself on most machines, keeps a step off the loop's critical path.
      acc <<= e & 63;
      bits -= e & 31;
      k += (e >> 8) & 255;
      if (k >= 64) break;
      continue;
    }
    acc_ = acc;
    bits_ = bits;
    k = SkipOneCode(t.codes, k);
    if (k < 0) return false;
    acc = acc_;
    bits = bits_;
    if (k >= 64) break;
  }
  acc_ = acc;
  bits_ = bits;
  return true;
}

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_HUFFMAN_H_
