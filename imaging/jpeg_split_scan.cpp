#include "imaging/jpeg_split_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/jpeg_markers.h"
#include "imaging/picture.h"

namespace {

// Only rows and columns 0, 1, 3, 5 and 7 reach a 2 x 2 output.
constexpr int kUsed[5] = {0, 1, 3, 5, 7};
constexpr int64_t kMul[8] = {0, 29692, 0, -10426, 0, 6967, 0, -5906};
// What the transform's 32-bit lanes hold with room for rounding.
constexpr int64_t kLimit = (int64_t{1} << 31) - (int64_t{1} << 20);

}  // namespace

// Fails where libjpeg's C and SIMD forms could disagree: products or sums
// past what their 16- and 32-bit lanes hold, or outputs it would wrap
// rather than clamp. No encoder writes such values.
bool Idct2x2(const int16_t* coef, const int32_t* quant, uint8_t out[4]) {
  int64_t ws[2][8] = {};
  for (int c : kUsed) {
    // A column of zeros gives zeros (most of them, in a chroma block).
    if (!(coef[c] | coef[8 + c] | coef[24 + c] | coef[40 + c] | coef[56 + c])) continue;
    int64_t dq[8] = {};
    for (int r : kUsed) {
      dq[r] = int64_t{coef[r * 8 + c]} * quant[r * 8 + c];
      if (dq[r] < -8191 || dq[r] > 8191) return false;
    }
    const int64_t tmp10 = dq[0] * (int64_t{1} << 15);
    int64_t tmp0 = 0, bound = std::abs(tmp10);
    for (int r = 1; r < 8; r += 2) {
      tmp0 += dq[r] * kMul[r];
      bound += std::abs(dq[r] * kMul[r]);
    }
    if (bound >= kLimit) return false;
    ws[0][c] = (tmp10 + tmp0 + (1 << 12)) >> 13;
    ws[1][c] = (tmp10 - tmp0 + (1 << 12)) >> 13;
    if (std::abs(ws[0][c]) > 32767 || std::abs(ws[1][c]) > 32767) return false;
  }
  for (int row = 0; row < 2; ++row) {
    const int64_t* w = ws[row];
    const int64_t tmp10 = w[0] * (int64_t{1} << 15);
    int64_t tmp0 = 0, bound = std::abs(tmp10);
    for (int c = 1; c < 8; c += 2) {
      tmp0 += w[c] * kMul[c];
      bound += std::abs(w[c] * kMul[c]);
    }
    if (bound >= kLimit) return false;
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
bool Idct2x2Ac(const int16_t* coef, const int32_t* quant, Ac2x2* part) {
  int64_t ws[2][8] = {};
  for (int c : kUsed) {
    // A column of zeros gives zeros (most of them, in a chroma block).
    if (!((c ? coef[c] : 0) | coef[8 + c] | coef[24 + c] | coef[40 + c] | coef[56 + c])) {
      if (c == 0) part->a = part->b = 0;
      continue;
    }
    int64_t dq[8] = {};
    for (int r : kUsed) {
      if (r == 0 && c == 0) continue;
      dq[r] = int64_t{coef[r * 8 + c]} * quant[r * 8 + c];
      if (dq[r] < -8191 || dq[r] > 8191) return false;
    }
    const int64_t tmp10 = dq[0] * (int64_t{1} << 15);
    int64_t tmp0 = 0, bound = c == 0 ? int64_t{8191} << 15 : std::abs(tmp10);
    for (int r = 1; r < 8; r += 2) {
      tmp0 += dq[r] * kMul[r];
      bound += std::abs(dq[r] * kMul[r]);
    }
    if (bound >= kLimit) return false;
    if (c == 0) {
      const int64_t a = (tmp0 + (1 << 12)) >> 13, b = (-tmp0 + (1 << 12)) >> 13;
      if (std::abs(a) > 32767 || std::abs(b) > 32767) return false;
      part->a = static_cast<int16_t>(a);
      part->b = static_cast<int16_t>(b);
      continue;
    }
    ws[0][c] = (tmp10 + tmp0 + (1 << 12)) >> 13;
    ws[1][c] = (tmp10 - tmp0 + (1 << 12)) >> 13;
    if (std::abs(ws[0][c]) > 32767 || std::abs(ws[1][c]) > 32767) return false;
  }
  for (int row = 0; row < 2; ++row) {
    const int64_t* w = ws[row];
    int64_t tmp0 = 0, bound = int64_t{32767} << 15;
    for (int c = 1; c < 8; c += 2) {
      tmp0 += w[c] * kMul[c];
      bound += std::abs(w[c] * kMul[c]);
    }
    if (bound >= kLimit) return false;
    (row ? part->t1 : part->t0) = static_cast<int32_t>(tmp0);
  }
  return true;
}

bool Idct2x2Finish(const Ac2x2& part, int64_t dq0, uint8_t out[4]) {
  for (int row = 0; row < 2; ++row) {
    const int64_t w0 = 4 * dq0 + (row ? part.b : part.a);
    if (w0 < -32767 || w0 > 32767) return false;
    const int64_t tmp10 = w0 * (int64_t{1} << 15);
    const int64_t tmp0 = row ? part.t1 : part.t0;
    for (int col = 0; col < 2; ++col) {
      const int64_t x = ((col ? tmp10 - tmp0 : tmp10 + tmp0) + (1 << 19)) >> 20;
      if (x < -512 || x > 511) return false;
      out[row * 2 + col] = static_cast<uint8_t>(std::clamp<int64_t>(x + 128, 0, 255));
    }
  }
  return true;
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
      starts_(new Start[kStarts]) {}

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
  int16_t coef[64];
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
      std::memset(coef, 0, sizeof coef);
      Ac2x2 part;
      if (partCount_ == partRoom_ || !entropy.DecodeAc(*b.acValues, coef) ||
          !Idct2x2Ac(coef, b.quant, &part))
        break;
      parts_[partCount_++] = part;
    } else if (!entropy.SkipAc(*b.ac)) {
      break;
    }
    diffs_[diffCount_++] = static_cast<int16_t>(diff);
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
    const long got = ReadAt(fd, at - 1, buf, sizeof buf);
    if (got < 2) return 0;
    for (long i = 1; i < got; ++i) {
      const uint64_t here = at - 1 + static_cast<uint64_t>(i);
      const bool afterFF = buf[i - 1] == 0xFF;
      if (!restarts && !afterFF) return here;
      if (restarts && afterFF && buf[i] >= 0xD0 && buf[i] <= 0xD7) {
        *restartNumber = buf[i] - 0xD0;
        return here + 1;
      }
    }
    at += static_cast<uint64_t>(got) - 1;
  }
  return 0;
}
