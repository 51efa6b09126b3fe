#include "imaging/jpeg/split_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/platform.h"
#include "imaging/jpeg/marker_codes.h"
#include "imaging/jpeg/markers.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

namespace {

// The columns (and rows) that reach a 2 x 2 output, and their multipliers
// in the odd part.
constexpr int kUsed[5] = {0, 1, 3, 5, 7};
constexpr int64_t kMul[8] = {0, 29692, 0, -10426, 0, 6967, 0, -5906};
// What the transform's 32-bit lanes hold with room for rounding.
constexpr int64_t kLimit = (int64_t{1} << 31) - (int64_t{1} << 20);
// Where Fold2x2 puts each used column's sums: row 0 in slot i, the odd
// rows in slot 5 + i, for the column's index i in kUsed.
constexpr int kOddSlots = 5;

bool Outside(int64_t v, int64_t limit) { return v < -limit || v > limit; }

// The second pass over the first-pass row `w` (one value per used
// column): the odd part, failing where its sum could pass the 32-bit lanes
// given the largest first value `first` the row may have.
bool OddPart(const int64_t* w, int64_t first, int64_t* odd) {
  int64_t sum = 0, bound = first;
  for (int i = 1; i < 5; ++i) {
    const int64_t p = w[i] * kMul[kUsed[i]];
    sum += p;
    bound += std::abs(p);
  }
  *odd = sum;
  return bound < kLimit;
}

// The first pass over every used column, from its sums and (for column
// 0) the dequantized DC: the column's two outputs, failing past 16 bits.
bool FirstPass(const int64_t* sums, int64_t dq0, int64_t ws[2][5]) {
  for (int i = 0; i < 5; ++i) {
    const int64_t tmp10 = (i == 0 ? dq0 : sums[i]) * (int64_t{1} << 15);
    const int64_t tmp0 = sums[kOddSlots + i];
    ws[0][i] = (tmp10 + tmp0 + (1 << 12)) >> 13;
    ws[1][i] = (tmp10 - tmp0 + (1 << 12)) >> 13;
    if (Outside(ws[0][i], 32767) || Outside(ws[1][i], 32767)) return false;
  }
  return true;
}

// Folds a whole block of coefficients and quantizers (natural order) as
// DecodeAc would.
void FoldBlock(const int16_t* coef, const int32_t* quant, int64_t sums[AcFold::kSlots],
               bool* outside) {
  AcFold fold;
  Fold2x2(quant, &fold);
  std::fill(sums, sums + AcFold::kSlots, 0);
  *outside = false;
  for (int k = 1; k < 64; ++k) {
    const int v = coef[kJpegNaturalOrder[k]];
    sums[fold.slot[k]] += v * fold.weight[k];
    *outside = *outside || Outside(v, fold.limit[k]);
  }
}

}  // namespace

void Fold2x2(const int32_t* quant, AcFold* fold) {
  for (int k = 0; k < 64; ++k) {
    const int natural = kJpegNaturalOrder[k], row = natural / 8, column = natural % 8;
    const int32_t q = quant[natural];
    const int* c = std::find(kUsed, kUsed + 5, column);
    const bool used = c != kUsed + 5 && (row == 0 || kMul[row] != 0);
    if (!used) {
      fold->slot[k] = AcFold::kSlots - 1;
      fold->weight[k] = 0;
      fold->limit[k] = 32767;
      continue;
    }
    const int i = static_cast<int>(c - kUsed);
    fold->slot[k] = static_cast<uint8_t>(row == 0 ? i : kOddSlots + i);
    fold->weight[k] = row == 0 ? q : q * kMul[row];
    // A dequantized value must stay within +-8191 (see Idct2x2).
    fold->limit[k] = q > 0 ? 8191 / q : 32767;
  }
}

// Fails where libjpeg's C and SIMD forms could disagree: dequantized values
// past +-8191 (products past what its 16-bit lanes hold), sums past its
// 32-bit lanes, or outputs it would wrap rather than clamp. No encoder
// writes such values. Within those limits the first pass's sums stay far
// inside 32 bits, so only its outputs are checked.
bool Idct2x2(const int64_t* sums, bool outside, int64_t dq0, uint8_t out[4]) {
  int64_t ws[2][5];
  if (outside || Outside(dq0, 8191) || !FirstPass(sums, dq0, ws)) return false;
  for (int row = 0; row < 2; ++row) {
    const int64_t tmp10 = ws[row][0] * (int64_t{1} << 15);
    int64_t tmp0;
    if (!OddPart(ws[row], std::abs(tmp10), &tmp0)) return false;
    for (int col = 0; col < 2; ++col) {
      const int64_t x = ((col ? tmp10 - tmp0 : tmp10 + tmp0) + (1 << 19)) >> 20;
      if (x < -512 || x > 511) return false;
      out[row * 2 + col] = static_cast<uint8_t>(std::clamp<int64_t>(x + 128, 0, 255));
    }
  }
  return true;
}

// The DC only enters column 0, as dq0 << 15, a multiple of 1 << 13: that
// column's outputs are 4 x dq0 plus what the AC values give. The bounds are
// checked for the largest DC either step may see (4096 after dequantizing,
// so at most 32767 in the first column), so that the DC cannot change them.
bool Idct2x2Ac(const int64_t* sums, bool outside, Ac2x2* part) {
  // Without the DC, which Idct2x2Finish adds.
  int64_t ws[2][5];
  if (outside || !FirstPass(sums, 0, ws)) return false;
  int64_t t0, t1;
  if (!OddPart(ws[0], int64_t{32767} << 15, &t0) || !OddPart(ws[1], int64_t{32767} << 15, &t1))
    return false;
  part->a = static_cast<int16_t>(ws[0][0]);
  part->b = static_cast<int16_t>(ws[1][0]);
  part->t0 = static_cast<int32_t>(t0);
  part->t1 = static_cast<int32_t>(t1);
  return true;
}

bool Idct2x2(const int16_t* coef, const int32_t* quant, uint8_t out[4]) {
  alignas(64) int64_t sums[AcFold::kSlots];
  bool outside;
  FoldBlock(coef, quant, sums, &outside);
  return Idct2x2(sums, outside, int64_t{coef[0]} * quant[0], out);
}

bool Idct2x2Ac(const int16_t* coef, const int32_t* quant, Ac2x2* part) {
  alignas(64) int64_t sums[AcFold::kSlots];
  bool outside;
  FoldBlock(coef, quant, sums, &outside);
  return Idct2x2Ac(sums, outside, part);
}

ScanSecondHalf::ScanSecondHalf(int fd, uint64_t origin, const std::vector<McuBlock>& layout,
                               int restartInterval, int restartNumber, size_t maxBlocks,
                               const std::atomic<bool>* cancel)
    : fd_(fd),
      origin_(origin),
      layout_(layout),
      restartInterval_(restartInterval),
      restartNumber_(restartNumber),
      maxBlocks_(maxBlocks),
      cancel_(cancel),
      startStore_(kStarts * sizeof(Start)),
      starts_(static_cast<Start*>(startStore_.data())) {}

void ScanSecondHalf::Run() {
  // Short of memory, the helper reads nothing: the caller reads on alone.
  try {
    Read();
  } catch (const std::bad_alloc&) {
  }
  finished_.store(true, std::memory_order_release);
}

void ScanSecondHalf::Read() {
  JpegByteReader in(fd_, origin_);
  EntropyReader entropy(in);
  entropy.Start();
  entropy.SetOrigin(origin_);
  const size_t n = layout_.size();
  size_t twoByTwo = 0;
  for (const McuBlock& b : layout_) twoByTwo += b.acValues != nullptr;
  diffRoom_ = maxBlocks_ / 4 * 3 + n;
  partRoom_ = diffRoom_ / n * twoByTwo + twoByTwo;
  store_.reset(new LargeBuffer(partRoom_ * sizeof(Ac2x2) + diffRoom_ * sizeof(int16_t)));
  parts_ = static_cast<Ac2x2*>(store_->data());
  diffs_ = reinterpret_cast<int16_t*>(parts_ + partRoom_);
  size_t j = 0, mcus = 0, ends = 0;
  int nextRestart = restartNumber_ + 1;
  alignas(64) int64_t sums[AcFold::kSlots];
  while (diffCount_ < diffRoom_ && diffCount_ < maxBlocks_ && !stop_.load(std::memory_order_relaxed)) {
    if (j == 0 && restartInterval_ && mcus > 0 && mcus % restartInterval_ == 0 &&
        !entropy.Restart(nextRestart++))
      break;
    const size_t blocks = diffCount_;
    if (blocks < kStarts) {
      starts_[blocks] = Start{entropy.Position(), static_cast<uint32_t>(blocks),
                              static_cast<uint32_t>(partCount_), static_cast<uint32_t>(j)};
      published_.store(blocks + 1, std::memory_order_release);
    }
    const McuBlock& b = layout_[j];
    int diff;
    if (!entropy.DecodeDc(*b.dc, &diff)) break;
    if (b.acValues) {
      std::fill(sums, sums + AcFold::kSlots, 0);
      bool outside = false;
      Ac2x2 part;
      if (partCount_ == partRoom_ || !entropy.DecodeAc(*b.acValues, *b.fold, sums, &outside) ||
          !Idct2x2Ac(sums, outside, &part))
        break;
      parts_[partCount_++] = part;
    } else if (!entropy.SkipAc(*b.ac)) {
      break;
    }
    diffs_[diffCount_++] = static_cast<int16_t>(diff);
    ready_.store(diffCount_, std::memory_order_release);
    // A block after which the scan may end: the caller's check at the end
    // of the scan starts from this state.
    if (entropy.bitsInHand() < 8) ends_[ends++ % kEnds] = End{diffCount_, entropy.Save()};
    if (++j == n) {
      j = 0;
      ++mcus;
      if (cancel_ && cancel_->load(std::memory_order_relaxed)) break;
    }
  }
}

const EntropyReader::State* ScanSecondHalf::StateAfter(size_t blocks) const {
  for (const End& e : ends_)
    if (e.blocks == blocks) return &e.state;
  return nullptr;
}

uint64_t SplitOrigin(int fd, uint64_t scanStart, uint64_t fileSize, bool restarts,
                     int* restartNumber) {
  if (fileSize <= scanStart + 16) return 0;
  uint64_t at = scanStart + (fileSize - scanStart) / 2;
  uint8_t buf[4096];
  // Any byte not after a 0xFF will do, and one comes soon; a restart
  // marker found past three quarters would leave the helper too little.
  const uint64_t limit = restarts ? at + (fileSize - at) / 2 : at + 1024;
  while (at < limit) {
    // From the byte before `at`, so that each byte is seen with the one
    // before it.
    const long got = platform::ReadAt(fd, at - 1, buf, sizeof buf);
    if (got < 2) return 0;
    for (long i = 1; i < got; ++i) {
      const uint64_t here = at - 1 + static_cast<uint64_t>(i);
      const bool afterFF = buf[i - 1] == 0xFF;
      if (!restarts && !afterFF) return here;
      if (restarts && afterFF && IsRestart(buf[i])) {
        *restartNumber = buf[i] - JpegMarker::RST0;
        return here + 1;
      }
    }
    at += static_cast<uint64_t>(got) - 1;
  }
  return 0;
}

}  // namespace kvref::jpeg
