// A sequential scan read by two threads: the caller decodes from the start
// while a helper decodes from the middle of the scan's data, and the two
// are joined where the caller reaches a block the helper has already read.
//
// The helper starts at a byte, not at a block it knows: just past a restart
// marker (which fixes its state exactly but for which MCU it is), or, with
// no restart markers, anywhere, in a guessed state. Huffman codes find
// their own boundaries again within a few codes, so its blocks soon are
// the scan's blocks; it notes where each of its first blocks starts (the
// bit, and which block of an MCU it took it for), and the caller, once past
// the middle, looks for a block start of its own among them. From there on
// the helper's blocks are the caller's, but for the DC predictors, which
// the caller knows: the helper keeps each block's DC difference and, for a
// component made at 2 x 2, the part of its transform the AC values decide.
// Where no block matches, or anything the helper did may differ from what
// the caller would do, the caller reads on alone: the picture is always
// the one reading from the start gives.
#ifndef KVREF_IMAGING_JPEG_SPLIT_SCAN_H_
#define KVREF_IMAGING_JPEG_SPLIT_SCAN_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/large_buffer.h"
#include "imaging/jpeg/huffman.h"

namespace kvref::jpeg {

// One block of an MCU: its component and how it is decoded.
struct McuBlock {
  int member = 0;  // of the scan's components
  int bx = 0, by = 0, bw = 1, bh = 1;  // its place in the MCU, of bw x bh
  const HuffDecoder* dc = nullptr;
  const AcSkipper* ac = nullptr;
  // For a component made at 2 x 2: its AC table and how its values are
  // gathered for the transform (see Fold2x2); null otherwise.
  const AcSkipper* acValues = nullptr;
  const AcFold* fold = nullptr;
};

// The part of a block's 2 x 2 inverse transform that its AC values decide
// alone; the DC then finishes it. Small, as the helper keeps one for every
// such block it reads.
struct Ac2x2 {
  int32_t t0 = 0, t1 = 0;  // each output row's odd part
  int16_t a = 0, b = 0;    // the DC-less first column, rows 0 and 1
};

// How EntropyReader::DecodeAc gathers a block's AC values for the 2 x 2
// transform, given the quantizers in natural order: the only sums it needs
// are, for each column that reaches the output (0, 1, 3, 5 and 7), its
// dequantized row 0 and its rows 1, 3, 5 and 7 times their multipliers.
void Fold2x2(const int32_t* quant, AcFold* fold);

// libjpeg's 2 x 2 inverse transform of a block in its integer arithmetic,
// from the AC sums Fold2x2 asks for (`outside` where a value was past its
// limit) and the dequantized DC; fails where its C and SIMD forms could
// disagree (see the definition).
bool Idct2x2(const int64_t* sums, bool outside, int64_t dq0, uint8_t out[4]);
// The same in two steps. The first fails wherever Idct2x2 fails for any
// DC, and also where whether it fails would depend on the DC or where its
// first column is past what Ac2x2 holds (no encoder writes either); the second,
// given a dequantized DC of at most 4096 either way, then gives exactly
// what Idct2x2 gives, failing where it fails.
bool Idct2x2Ac(const int64_t* sums, bool outside, Ac2x2* part);
inline bool Idct2x2Finish(const Ac2x2& part, int64_t dq0, uint8_t out[4]);
// Both from a whole block of coefficients and quantizers in natural order.
bool Idct2x2(const int16_t* coef, const int32_t* quant, uint8_t out[4]);
bool Idct2x2Ac(const int16_t* coef, const int32_t* quant, Ac2x2* part);

// The helper's half. Made, then Run on the helper thread; the caller reads
// starts(), and the differences and parts of the first ready() blocks,
// while it runs, and the rest once it has returned.
class ScanSecondHalf {
 public:
  struct Start {
    uint64_t position;  // as EntropyReader::Position, from the origin
    uint32_t block;     // the helper's count of blocks before it
    uint32_t partial;   // and of Ac2x2 parts
    uint32_t inMcu;     // which block of an MCU the helper took it for
  };
  // Only the first blocks are noted: the codes find their boundaries long
  // before, or (for a stream that does not) never.
  static constexpr size_t kStarts = 4096;

  // Starts at `origin` (the byte before it not 0xFF). With restart markers
  // the origin is just past one, numbered `restartNumber`, and the helper
  // checks every later one; `maxBlocks` bounds the blocks it reads. It
  // stops soon once `cancel` (when not null) is set.
  ScanSecondHalf(int fd, uint64_t origin, const std::vector<McuBlock>& layout, int restartInterval,
                 int restartNumber, size_t maxBlocks, const std::atomic<bool>* cancel);

  void Run();
  // Asks Run to return soon; its results are then not used.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }

  uint64_t origin() const { return origin_; }
  // The starts noted so far, and whether Run has returned (after which no
  // more come).
  const Start* starts() const { return starts_; }
  size_t published() const { return published_.load(std::memory_order_acquire); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  // How many blocks have their DC difference and part stored so far: their
  // values may be read while Run goes on.
  size_t ready() const { return ready_.load(std::memory_order_acquire); }
  // Each block's DC difference, and each 2 x 2 component block's part.
  const int16_t* diffs() const { return diffs_; }
  size_t diffCount() const { return diffCount_; }
  const Ac2x2* parts() const { return parts_; }
  size_t partCount() const { return partCount_; }
  // The reader's state after the helper's first `blocks` blocks, when it
  // had fewer than 8 bits in hand then and was among the last it kept;
  // null otherwise.
  const EntropyReader::State* StateAfter(size_t blocks) const;

 private:
  int fd_;
  uint64_t origin_;
  const std::vector<McuBlock>& layout_;
  int restartInterval_;
  int restartNumber_;
  size_t maxBlocks_;
  const std::atomic<bool>* cancel_;
  LargeBuffer startStore_;
  Start* starts_;
  std::atomic<size_t> published_{0};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stop_{false};
  std::atomic<size_t> ready_{0};
  void Read();
  // Room for the blocks of three quarters of the scan, in one buffer: the
  // helper starts about half way.
  std::unique_ptr<LargeBuffer> store_;
  int16_t* diffs_ = nullptr;
  size_t diffCount_ = 0, diffRoom_ = 0;
  Ac2x2* parts_ = nullptr;
  size_t partCount_ = 0, partRoom_ = 0;
  static constexpr size_t kEnds = 64;
  struct End {
    size_t blocks = SIZE_MAX;
    EntropyReader::State state;
  };
  End ends_[kEnds];
};

// Where the helper could start in the scan data from `scanStart` to the
// file's `fileSize`: past its middle, at a byte after one that is not
// 0xFF, or (with restart markers) just past the first restart marker after
// the middle, whose number goes to `restartNumber`. 0 when none is found.
uint64_t SplitOrigin(int fd, uint64_t scanStart, uint64_t fileSize, bool restarts,
                     int* restartNumber);

// Defined here as it runs once for each of the helper's 2 x 2 blocks as
// they are placed.
inline bool Idct2x2Finish(const Ac2x2& part, int64_t dq0, uint8_t out[4]) {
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

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_SPLIT_SCAN_H_
