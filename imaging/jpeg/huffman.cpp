#include "imaging/jpeg/huffman.h"

#include <algorithm>
#include <cstring>

#include "imaging/jpeg/marker_codes.h"

namespace kvref::jpeg {

const uint8_t kJpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

bool BuildHuffDecoder(const HuffTable& table, bool dc, HuffDecoder* d) {
  if (!table.defined) return false;
  uint8_t size[257];
  int n = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < table.counts[l]; ++i) size[n++] = static_cast<uint8_t>(l);
  size[n] = 0;
  for (int i = 0; dc && i < n; ++i)
    if (table.values[i] > 15) return false;
  uint32_t code[256];
  uint32_t c = 0;
  int si = n ? size[0] : 0;
  for (int p = 0; size[p];) {
    while (size[p] == si) code[p++] = c++;
    if (c >= (1u << si)) return false;  // codes overflow their length
    c <<= 1;
    ++si;
  }
  std::memcpy(d->values, table.values, sizeof d->values);
  for (int l = 1, p = 0; l <= 16; ++l) {
    if (table.counts[l]) {
      d->valOffset[l] = p - static_cast<int32_t>(code[p]);
      p += table.counts[l];
      d->maxCode[l] = static_cast<int32_t>(code[p - 1]);
    } else {
      d->valOffset[l] = 0;
      d->maxCode[l] = -1;
    }
  }
  d->maxCode[17] = 0x7FFFFFFF;
  d->valOffset[17] = 0;
  std::memset(d->lookLen, 0, sizeof d->lookLen);
  std::memset(d->lookVal, 0, sizeof d->lookVal);
  for (int p = 0; p < n && size[p] <= kHuffLookBits; ++p) {
    const int spare = kHuffLookBits - size[p];
    const uint32_t first = code[p] << spare;
    for (uint32_t k = 0; k < (1u << spare); ++k) {
      d->lookLen[first + k] = size[p];
      d->lookVal[first + k] = table.values[p];
    }
  }
  return true;
}

bool BuildAcSkipper(const HuffTable& table, AcSkipper* s) {
  if (!BuildHuffDecoder(table, false, &s->codes)) return false;
  // The first code in any kAcSkipBits bits: its length | its symbol << 5;
  // 0 where no code that short starts so (a longer one never fits a window).
  constexpr int W = kAcSkipBits;
  constexpr size_t kWindows = size_t{1} << W;
  if (!s->store)
    s->store.reset(new LargeBuffer(
        kWindows * (sizeof(uint64_t) + 2 * sizeof(uint32_t) + sizeof(uint16_t))));
  uint64_t* const pairs = static_cast<uint64_t*>(s->store->data());
  uint32_t* const window = reinterpret_cast<uint32_t*>(pairs + kWindows);
  uint32_t* const values = window + kWindows;
  uint16_t* const first = reinterpret_cast<uint16_t*>(values + kWindows);
  std::fill(values, values + kWindows, 0);
  std::fill(first, first + kWindows, 0);
  s->window = window;
  s->values = values;
  s->pairs = pairs;
  {
    uint32_t code = 0;
    int p = 0;
    for (int l = 1; l <= W; ++l) {
      for (int i = 0; i < table.counts[l]; ++i, ++p, ++code) {
        const uint32_t from = code << (W - l), to = (code + 1) << (W - l);
        const uint16_t entry = static_cast<uint16_t>(l | table.values[p] << 5);
        for (uint32_t u = from; u < to; ++u) first[u] = entry;
      }
      code <<= 1;
    }
  }
  for (uint32_t v = 0; v < (1u << W); ++v) {
    int pos = 0, count = 0, eob = 0, taken = 0, covered = 0;
    while (count < 64) {
      // The window's bits from `pos`, zeros after its end: a code that
      // reads those zeros is not whole and stops the run.
      const int e = first[(v << pos) & ((1u << W) - 1)];
      if (!e) break;
      const int len = e & 31, symbol = e >> 5;
      const int r = symbol >> 4, extra = symbol & 15;
      // The code itself must lie in the window; its extra bits, which are
      // only passed over, may run past it.
      if (pos >= W || pos + len > W) break;
      pos += len + extra;
      if (extra == 0 && r != 15) {
        eob = 1;
        taken = pos;
        covered = count;
        break;
      }
      count += extra ? r + 1 : 16;
      taken = pos;
      covered = count;
    }
    // The run may start at coefficient k when k + covered stays within
    // 64, and below 64 when it ends with an end of block.
    const int last = taken ? 64 - covered - eob : 0;
    window[v] = static_cast<uint32_t>(taken | (covered + 64 * eob) << 8 | (last > 0 ? last : 0) << 16);
  }
  for (uint32_t v = 0; v < (1u << W); ++v) {
    const int e = first[v];
    const int len = e & 31, symbol = e >> 5;
    const int r = symbol >> 4, extra = symbol & 15;
    if (!e || len + extra > W) continue;
    int value = 0;
    if (extra) {
      value = static_cast<int>((v >> (W - len - extra)) & ((1u << extra) - 1));
      if (value < (1 << (extra - 1))) value -= (1 << extra) - 1;
    }
    values[v] = static_cast<uint32_t>(len + extra) | static_cast<uint32_t>(r) << 5 |
                (extra ? 0u : 1u << 9) | static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
  }
  // A code with its extra bits from bit `pos` of window `v`, when all of
  // it lies in the window: its bits, run and extra bits count, and value.
  struct Code {
    int bits = 0, run = 0, extra = 0, value = 0;
  };
  auto codeAt = [&](uint32_t v, int pos, Code* c) {
    if (pos >= W) return false;
    const int e = first[(v << pos) & (kWindows - 1)];
    const int len = e & 31, symbol = e >> 5;
    c->run = symbol >> 4;
    c->extra = symbol & 15;
    if (!e || pos + len + c->extra > W) return false;
    c->bits = len + c->extra;
    c->value = 0;
    if (c->extra) {
      c->value = static_cast<int>((v >> (W - pos - c->bits)) & ((1u << c->extra) - 1));
      if (c->value < (1 << (c->extra - 1))) c->value -= (1 << c->extra) - 1;
    }
    return true;
  };
  for (uint32_t v = 0; v < (1u << W); ++v) {
    Code a, b;
    pairs[v] = 0;
    // The first must be a value; an end of block or a run of 16 zeros
    // first is left to `values`.
    if (!codeAt(v, 0, &a) || !a.extra) continue;
    uint64_t entry = static_cast<uint64_t>(static_cast<uint16_t>(a.value)) << 32 |
                     static_cast<uint64_t>(a.run) << 11;
    int bits = a.bits, last = 63 - a.run;
    if (codeAt(v, a.bits, &b) && (b.extra || b.run != 15)) {
      if (b.extra) {
        // Both values inside the block: k + a.run + 1 + b.run <= 63.
        last = 62 - a.run - b.run;
        entry |= AcSkipper::kPairTwo | static_cast<uint64_t>(1 + b.run) << 15 |
                 static_cast<uint64_t>(static_cast<uint16_t>(b.value)) << 48;
      } else {
        // The end of block read in this block: k + a.run + 1 <= 63.
        last = 62 - a.run;
        entry |= AcSkipper::kPairEnds;
      }
      bits += b.bits;
      // Two runs that fill the block between them: left to `values`.
      if (last < 1) continue;
    }
    // Without a second value the "second" is the first again, at the same
    // coefficient (see DecodeAcWith).
    if (!(entry & AcSkipper::kPairTwo))
      entry |= static_cast<uint64_t>(static_cast<uint16_t>(a.value)) << 48;
    pairs[v] = entry | static_cast<uint64_t>(bits) | static_cast<uint64_t>(last) << 5;
  }
  return true;
}

void EntropyReader::FillSlowly() {
  while (bits_ <= 56 && in_.pendingMarker < 0 && !ended_) {
    const uint64_t at = in_.Offset();
    int b = in_.Next();
    if (b < 0) {
      ended_ = true;
      return;
    }
    if (b == 0xFF) {
      int c, fill = -1;
      do c = in_.Next(), ++fill;
      while (c == 0xFF);
      // Fill bytes, then a stuffed zero: no encoder writes that, and
      // libjpeg's picture there depends on how its data came in (its fast
      // path takes the fill for a marker, then decodes the MCU again over
      // what it had stored), so it is left to libjpeg as damage.
      if (c < 0 || (c == 0 && fill > 0)) {
        ended_ = true;
        return;
      }
      // The fill bytes and the stuffed zero (or the whole marker) carry no
      // data. No such run starts below the origin and ends past it, as the
      // byte before the origin is not 0xFF.
      const uint64_t skipped = in_.Offset() - at - (c == 0 ? 1 : 0);
      if (at >= origin_) nonData_ += skipped;
      if (c != 0) {
        in_.pendingMarker = c;
        return;
      }
    }
    acc_ |= static_cast<uint64_t>(b) << (56 - bits_);
    bits_ += 8;
  }
}

int EntropyReader::SkipOneCode(const HuffDecoder& t, int k) {
  uint64_t acc = acc_;
  int bits = bits_;
  if (bits < 32) Refill(acc, bits);  // a code and its extra bits take 31 at most
  int len, symbol;
  if (!DecodeCode(acc, t, &len, &symbol) || len + (symbol & 15) > bits) return -1;
  const int r = symbol >> 4, extra = symbol & 15;
  acc_ = acc << (len + extra);
  bits_ = bits - (len + extra);
  if (extra) return k + r + 1;
  return k + (r == 15 ? 16 : 64);  // an end of block ends it
}

template <bool kStores, typename Take>
inline bool EntropyReader::DecodeAcWith(const AcSkipper& skipper, Take&& take) {
  const HuffDecoder& t = skipper.codes;
  const uint32_t* values = skipper.values;
  const uint64_t* pairs = skipper.pairs;
  uint64_t acc = acc_;
  int bits = bits_;
  bool ok = true;
  for (int k = 1; k < 64; ++k) {
    if (bits < 32) Refill(acc, bits);  // a code and its extra bits take 31 at most
    // Most values come in pairs that fit the window, with their extra bits.
    const uint64_t p = pairs[acc >> (64 - kAcSkipBits)];
    if (k <= static_cast<int>((p >> 5) & 63) && static_cast<int>(p & 31) <= bits) {
      acc <<= p & 31;
      bits -= p & 31;
      k += (p >> 11) & 15;
      take(k, static_cast<int16_t>(p >> 32));
      // Without a branch, which no predictor gets right here: an entry
      // without a second value gives the first again at the same
      // coefficient, stored again or (where values are added up) taken
      // as zero.
      k += (p >> 15) & 31;
      const int second = static_cast<int16_t>(p >> 48);
      take(k, kStores ? second : second & -static_cast<int>((p >> 21) & 1));
      if (p & AcSkipper::kPairEnds) break;
      continue;
    }
    // Most other codes and their extra bits fit in the window: one lookup.
    const uint32_t e = values[acc >> (64 - kAcSkipBits)];
    if (e && static_cast<int>(e & 31) <= bits) {
      acc <<= e & 31;
      bits -= e & 31;
      const int r = (e >> 5) & 15;
      if (e & (1u << 9)) {
        if (r != 15) break;
        k += 15;
        continue;
      }
      k += r;
      // A run past the last coefficient puts its value there, as libjpeg.
      take(k < 64 ? k : 63, static_cast<int16_t>(e >> 16));
      continue;
    }
    int len, symbol;
    if (!DecodeCode(acc, t, &len, &symbol) || len + (symbol & 15) > bits) {
      ok = false;
      break;
    }
    const int r = symbol >> 4, extra = symbol & 15;
    acc <<= len;
    bits -= len;
    if (extra) {
      k += r;
      int v = static_cast<int>(acc >> (64 - extra));
      acc <<= extra;
      bits -= extra;
      if (v < (1 << (extra - 1))) v -= (1 << extra) - 1;
      // libjpeg keeps coefficients in 16 bits.
      take(k < 64 ? k : 63, static_cast<int16_t>(v));
    } else {
      if (r != 15) break;
      k += 15;
    }
  }
  acc_ = acc;
  bits_ = bits;
  return ok;
}

bool EntropyReader::DecodeAc(const AcSkipper& skipper, const AcFold& fold, int64_t* sums,
                             bool* outside) {
  bool past = false;
  // No branch on where a value goes or whether it is in range: which
  // positions hold values is as good as random from block to block.
  const bool ok = DecodeAcWith<false>(skipper, [&](int at, int v) {
    sums[fold.slot[at]] += v * fold.weight[at];
    past |= static_cast<uint32_t>(v + fold.limit[at]) > static_cast<uint32_t>(2 * fold.limit[at]);
  });
  *outside = *outside || past;
  return ok;
}

bool EntropyReader::DecodeAcValues(const AcSkipper& skipper, int16_t* coef) {
  return DecodeAcWith<true>(
      skipper, [&](int at, int v) { coef[kJpegNaturalOrder[at]] = static_cast<int16_t>(v); });
}

bool EntropyReader::Restart(int expect) {
  if (bits_ >= 8) return false;
  acc_ = 0;
  bits_ = 0;
  const uint64_t at = in_.Offset();
  const int marker = in_.NextMarker();
  if (at >= origin_) nonData_ += in_.Offset() - at;
  return marker == JpegMarker::RST0 + (expect & 7);
}

bool EntropyReader::Finish() {
  if (ended_ || bits_ >= 8) return false;
  if (in_.pendingMarker < 0) {
    if (in_.Next() != 0xFF) return false;
    int c;
    do c = in_.Next();
    while (c == 0xFF);
    if (c <= 0) return false;
    in_.pendingMarker = c;
  }
  return true;
}

}  // namespace kvref::jpeg
