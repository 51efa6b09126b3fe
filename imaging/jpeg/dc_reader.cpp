#include "imaging/jpeg/dc_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/thread.h"
#include "imaging/image/cancel.h"
#include "imaging/jpeg/colour_rows.h"
#include "imaging/jpeg/huffman.h"
#include "imaging/jpeg/marker_codes.h"
#include "imaging/jpeg/scale.h"
#include "imaging/jpeg/split_scan.h"
#include "imaging/resample/plan.h"
#include "imaging/resample/target.h"
#include "imaging/resample/target_results.h"

namespace kvref::jpeg {

// Every check below that fails makes the reader decline the file; libjpeg
// then decodes it as before, with its own warnings and errors. So the
// reader is strict wherever libjpeg would warn, fail or guess: a file it
// takes is one libjpeg reads silently, and the two agree on its picture.

// Walks the markers and decodes the scans into a JpegDcPicture.
class DcScanDecoder {
 public:
  DcScanDecoder(JpegByteReader& in, JpegDcPicture& pic, const JpegSplit& split)
      : in_(in), frame_(pic.frame_), splitRead_(pic.splitRead_), markers_(in, frame_), entropy_(in),
        split_(split) {}

  bool Run(const JpegDcPicture::Accept& accept);

 private:
  struct Member {
    size_t index;
    const HuffDecoder* dc;
    const AcSkipper* ac;  // null in a progressive DC scan
    int64_t pred = 0;
    // For a component made at 2 x 2 per block: its AC table, its
    // quantizers in natural order and how its values are gathered.
    const AcSkipper* acValues = nullptr;
    int32_t quant[64] = {};
    AcFold fold = {};
  };

  bool ReadScan(bool* complete);
  // The scan's components' planes, zero-filled.
  void MakePlanes(const std::vector<Member>& in);
  bool DecodeDcScan(std::vector<Member>& in, int al);
  bool DecodeSequentialScan(std::vector<Member>& in, bool last);
  // Where each block of an MCU goes, looked up once for the scan, so that
  // placing a block reads nothing else.
  struct BlockPlace {
    uint8_t* data;  // its component's plane
    long blocksW, blocksH;
    int64_t q0;            // the DC quantizer
    long bx, by, bw, bh;   // as in McuBlock
    bool twoByTwo;         // made by a 2 x 2 inverse transform
  };
  // Gives a block (of MCU mx, my) its place once its DC predictor `pred` is
  // up to date; `twoByTwo` makes a 2 x 2 component's values from the
  // dequantized DC. False where libjpeg's picture could differ. Always
  // inlined: placing the helper's blocks through a call took twice the
  // instructions.
  template <typename TwoByTwo>
  __attribute__((always_inline)) bool PutBlock(const BlockPlace& p, int64_t pred, long mx,
                                               long my, TwoByTwo&& twoByTwo);
  // Takes the helper's blocks from MCU `mcu`, block `j` on, where the
  // helper's noted start `seen` matched: 1 when the scan is read, 0 when
  // the file is declined, -1 when the caller must read on alone.
  int TakeSecondHalf(ScanSecondHalf& half, Thread& helper, size_t seen,
                     std::vector<Member>& in, const std::vector<McuBlock>& layout, long mcu,
                     size_t j, long total, long mcusX);
  // Where the helper's blocks are being placed: its next difference and
  // part, and the MCU and block they go to.
  struct HelperCursor {
    size_t d, p;
    long mcu;
    size_t j;
  };
  // Walks the helper's blocks from `at` on, up to MCU `endMcu` or its
  // difference `dLimit`, bringing the predictors in `in` up to date and
  // moving `at` on; with `place`, gives each block its place too. False
  // where libjpeg's picture could differ.
  bool WalkHelperBlocks(const ScanSecondHalf& half, const std::vector<McuBlock>& layout,
                        std::vector<Member>& in, HelperCursor& at, long endMcu, size_t dLimit,
                        long mcusX, bool place);
  // Takes the helper's blocks from `at` to the end once it is done: 1 when
  // the scan is read, 0 when the file is declined, -1 when this thread must
  // read on alone.
  int TakeHelperRest(const ScanSecondHalf& half, std::vector<Member>& in,
                     const std::vector<McuBlock>& layout, HelperCursor at, long total,
                     long mcusX);
  bool NextScanIsSound();

  JpegByteReader& in_;
  JpegFrame& frame_;
  bool& splitRead_;
  JpegMarkerReader markers_;
  EntropyReader entropy_;
  const JpegSplit& split_;
  const std::atomic<bool>* cancel_ = nullptr;
  const JpegDcPicture::Accept* accept_ = nullptr;
  bool sawScan_ = false;
  // Tables built for the current scan, kept so that the next scan with the
  // same tables need not build them again.
  HuffDecoder dcDecoders_[4];
  AcSkipper acSkippers_[4];
  // The current sequential scan's block places, one for each block of an
  // MCU.
  std::vector<BlockPlace> places_;
};

namespace {

// libjpeg's scale for a component at 1/8, as it chooses it: a subsampled
// component is made larger by its inverse transform, rather than by
// repeating its values, where that makes it match the others' size.
int ScaleAtOneEighth(const JpegFrame& frame, const JpegPlane& plane) {
  int s = 1;
  while (s < 8 && frame.maxH % (plane.h * s * 2) == 0 && frame.maxV % (plane.v * s * 2) == 0) s *= 2;
  return s;
}

bool SameFold(const AcFold& a, const AcFold& b) {
  return std::equal(a.slot, a.slot + 64, b.slot) && std::equal(a.weight, a.weight + 64, b.weight) &&
         std::equal(a.limit, a.limit + 64, b.limit);
}

}  // namespace

bool DcScanDecoder::ReadScan(bool* complete) {
  JpegScanHeader scan;
  if (!markers_.ReadScanHeader(&scan)) return false;
  std::vector<JpegComponent>& comps = markers_.components();
  if (frame_.progressive) {
    // Until every component has its DC, only first DC scans are taken.
    if (scan.ss != 0 || scan.se != 0 || scan.ah != 0 || scan.al > 13) return false;
  } else {
    // libjpeg warns about any other spectral selection in a sequential scan.
    if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) return false;
  }
  // The caller is asked where libjpeg's header reading ends, at the first
  // scan, so that both paths fail in the same order.
  if (!sawScan_ &&
      (!markers_.Settle() || !(*accept_)(frame_.width, frame_.height, &cancel_)))
    return false;
  sawScan_ = true;
  if (!markers_.LatchQuantizers(scan)) return false;

  std::vector<Member> in;
  bool builtDc[4] = {}, builtAc[4] = {};
  for (const JpegScanHeader::Member& m : scan.members) {
    if (comps[m.index].done || m.td > 3) return false;
    if (!builtDc[m.td] && !BuildHuffDecoder(markers_.dcTable(m.td), true, &dcDecoders_[m.td]))
      return false;
    builtDc[m.td] = true;
    const AcSkipper* ac = nullptr;
    if (!frame_.progressive) {
      if (m.ta > 3) return false;
      if (!builtAc[m.ta] && !BuildAcSkipper(markers_.acTable(m.ta), &acSkippers_[m.ta]))
        return false;
      builtAc[m.ta] = true;
      ac = &acSkippers_[m.ta];
    }
    in.push_back({m.index, &dcDecoders_[m.td], ac});
    JpegPlane& plane = frame_.planes[m.index];
    if (!frame_.progressive) {
      // A progressive file's DC scans give the same 2 x 2 as one value.
      plane.scale = ScaleAtOneEighth(frame_, plane);
      if (plane.scale > 2) return false;
    }
    if (plane.scale == 2) {
      Member& added = in.back();
      added.acValues = &acSkippers_[m.ta];
      for (int i = 0; i < 64; ++i) {
        const int q = comps[m.index].quant[i];
        // libjpeg's transform keeps quantizers in 16 signed bits.
        if (q > 32767) return false;
        added.quant[kJpegNaturalOrder[i]] = q;
      }
      Fold2x2(added.quant, &added.fold);
    }
  }
  bool last = true;
  for (size_t c = 0; c < comps.size(); ++c)
    last = last && (comps[c].done ||
                    std::any_of(in.begin(), in.end(), [&](const Member& m) { return m.index == c; }));
  if (!(frame_.progressive ? DecodeDcScan(in, scan.al) : DecodeSequentialScan(in, last))) return false;
  if (!entropy_.Finish()) return false;
  for (Member& m : in) {
    comps[m.index].done = true;
    comps[m.index].al = scan.al;
  }
  *complete = std::all_of(comps.begin(), comps.end(), [](const JpegComponent& c) { return c.done; });
  return true;
}

void DcScanDecoder::MakePlanes(const std::vector<Member>& in) {
  for (const Member& m : in) {
    JpegPlane& plane = frame_.planes[m.index];
    plane.value.reset(new LargeBuffer(static_cast<size_t>(plane.blocksW) * plane.blocksH *
                                      plane.scale * plane.scale));
  }
}

bool DcScanDecoder::DecodeDcScan(std::vector<Member>& in, int al) {
  MakePlanes(in);
  const std::vector<JpegComponent>& comps = markers_.components();
  // A scan of one component walks its blocks; an interleaved one walks
  // MCUs, each holding h x v blocks of every component, and covers the
  // picture rounded up to whole MCUs.
  const bool single = in.size() == 1;
  int mcusX, mcusY;
  if (single) {
    const JpegPlane& plane = frame_.planes[in[0].index];
    mcusX = plane.blocksW;
    mcusY = plane.blocksH;
  } else {
    mcusX = static_cast<int>((frame_.width + 8u * frame_.maxH - 1) / (8u * frame_.maxH));
    mcusY = static_cast<int>((frame_.height + 8u * frame_.maxV - 1) / (8u * frame_.maxV));
  }
  const int restartInterval = markers_.restartInterval();
  entropy_.Start();
  long mcu = 0;
  int nextRestart = 0;
  for (int my = 0; my < mcusY; ++my) {
    imaging::StopIfCancelled(cancel_);
    for (int mx = 0; mx < mcusX; ++mx, ++mcu) {
      if (restartInterval && mcu > 0 && mcu % restartInterval == 0) {
        if (!entropy_.Restart(nextRestart++)) return false;
        for (Member& m : in) m.pred = 0;
      }
      for (Member& m : in) {
        JpegPlane& plane = frame_.planes[m.index];
        const int q = comps[m.index].q0;
        const int bw = single ? 1 : plane.h, bh = single ? 1 : plane.v;
        for (int by = 0; by < bh; ++by)
          for (int bx = 0; bx < bw; ++bx) {
            int diff;
            if (!entropy_.DecodeDc(*m.dc, &diff)) return false;
            m.pred += diff;
            // libjpeg keeps the coefficient in 16 bits and its 1/8 inverse
            // transform wraps outside +-512: values no encoder writes, left
            // to it.
            const int64_t coef = m.pred * (int64_t{1} << al);
            if (coef < -32768 || coef > 32767) return false;
            const int64_t dq = coef * q;
            if (dq < -4096 || dq > 4087) return false;
            const int x = mx * bw + bx, y = my * bh + by;
            if (x >= plane.blocksW || y >= plane.blocksH) continue;
            const int value = static_cast<int>((dq + 4) >> 3) + 128;
            plane.data()[static_cast<size_t>(y) * plane.blocksW + x] =
                static_cast<uint8_t>(std::clamp(value, 0, 255));
          }
      }
    }
  }
  return true;
}

template <typename TwoByTwo>
inline bool DcScanDecoder::PutBlock(const BlockPlace& p, int64_t pred, long mx, long my,
                                    TwoByTwo&& twoByTwo) {
  // libjpeg keeps the coefficient in 16 bits and its 1/8 inverse transform
  // wraps outside +-512: values no encoder writes, left to it.
  if (pred < -32768 || pred > 32767) return false;
  const int64_t dq = pred * p.q0;
  if (dq < -4096 || dq > 4087) return false;
  const long x = mx * p.bw + p.bx, y = my * p.bh + p.by;
  if (x >= p.blocksW || y >= p.blocksH) return true;
  if (p.twoByTwo) {
    uint8_t out[4];
    if (!twoByTwo(dq, out)) return false;
    const size_t stride = static_cast<size_t>(p.blocksW) * 2;
    uint8_t* at = p.data + static_cast<size_t>(y) * 2 * stride + static_cast<size_t>(x) * 2;
    at[0] = out[0];
    at[1] = out[1];
    at[stride] = out[2];
    at[stride + 1] = out[3];
    return true;
  }
  const int value = static_cast<int>((dq + 4) >> 3) + 128;
  p.data[static_cast<size_t>(y) * p.blocksW + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  return true;
}

namespace {

// The helper thread and its half: asked to stop and waited for however
// the scan ends.
struct Helper {
  std::unique_ptr<ScanSecondHalf> half;
  Thread thread;
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~Helper() {
    if (half) half->Stop();
    Join();
  }
};

}  // namespace

bool DcScanDecoder::DecodeSequentialScan(std::vector<Member>& in, bool last) {
  // A scan of one component walks its blocks; an interleaved one walks
  // MCUs, each holding h x v blocks of every component, and covers the
  // picture rounded up to whole MCUs.
  const bool single = in.size() == 1;
  long mcusX, mcusY;
  if (single) {
    const JpegPlane& plane = frame_.planes[in[0].index];
    mcusX = plane.blocksW;
    mcusY = plane.blocksH;
  } else {
    mcusX = static_cast<long>((frame_.width + 8u * frame_.maxH - 1) / (8u * frame_.maxH));
    mcusY = static_cast<long>((frame_.height + 8u * frame_.maxV - 1) / (8u * frame_.maxV));
  }
  std::vector<McuBlock> layout;
  for (size_t i = 0; i < in.size(); ++i) {
    const Member& m = in[i];
    const JpegPlane& plane = frame_.planes[m.index];
    const int bw = single ? 1 : plane.h, bh = single ? 1 : plane.v;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx)
        layout.push_back(McuBlock{static_cast<int>(i), bx, by, bw, bh, m.dc, m.ac, m.acValues,
                                  m.acValues ? &m.fold : nullptr});
  }
  const size_t n = layout.size();
  const long total = mcusX * mcusY;
  const int restartInterval = markers_.restartInterval();
  entropy_.Start();

  // The second half of the last scan (which runs to about the end of the
  // file) on a helper thread, where that is wanted and worth it.
  Helper helper;
  const uint64_t scanStart = in_.Offset();
  if (split_.enabled && last && split_.fileSize > scanStart &&
      split_.fileSize - scanStart >= split_.minBytes) {
    int number = 0;
    const uint64_t origin =
        SplitOrigin(in_.fd(), scanStart, split_.fileSize, restartInterval != 0, &number);
    if (origin) {
      helper.half.reset(new ScanSecondHalf(in_.fd(), origin, layout, restartInterval, number,
                                           static_cast<size_t>(total) * n, cancel_));
      try {
        ScanSecondHalf* half = helper.half.get();
        helper.thread = Thread([half] { half->Run(); });
        entropy_.SetOrigin(origin);
      } catch (const std::system_error&) {
        helper.half.reset();  // one thread reads it all
      }
    }
  }
  // Made once the helper is under way: fresh memory costs time.
  MakePlanes(in);
  places_.clear();
  for (const McuBlock& b : layout) {
    const Member& m = in[static_cast<size_t>(b.member)];
    JpegPlane& plane = frame_.planes[m.index];
    places_.push_back(BlockPlace{plane.data(), plane.blocksW, plane.blocksH,
                                 markers_.components()[m.index].q0, b.bx, b.by, b.bw, b.bh,
                                 b.acValues != nullptr});
  }
  // Shifts of the MCU's blocks under which every block's codes are read
  // alike (as when all components share their tables): a helper that took
  // one block for another then never finds out. Its DC differences are
  // right all the same; its 2 x 2 parts only where those components match
  // too.
  std::vector<bool> sameCodes(n), alike(n);
  for (size_t d = 0; d < n; ++d) {
    sameCodes[d] = alike[d] = true;
    for (size_t k = 0; k < n; ++k) {
      const McuBlock &a = layout[k], &b = layout[(k + d) % n];
      sameCodes[d] = sameCodes[d] && a.dc == b.dc && a.ac == b.ac;
      alike[d] = alike[d] && a.acValues == b.acValues &&
                 (!a.acValues || SameFold(*a.fold, *b.fold));
    }
    alike[d] = alike[d] && sameCodes[d];
  }
  uint64_t watchFrom = helper.half ? 8 * helper.half->origin() : UINT64_MAX;
  bool watching = false;
  size_t seen = 0;

  alignas(64) int64_t sums[AcFold::kSlots];
  bool outside = false;
  long mcu = 0, mx = 0, my = 0;
  int nextRestart = 0;
  size_t j = 0;
  while (mcu < total) {
    if (j == 0) {
      if (mx == 0) imaging::StopIfCancelled(cancel_);
      if (restartInterval && mcu > 0 && mcu % restartInterval == 0) {
        if (!entropy_.Restart(nextRestart++)) return false;
        for (Member& m : in) m.pred = 0;
      }
      if (!watching && entropy_.Position() >= watchFrom) watching = true;
    }
    while (watching) {
      // Once past the helper's origin: is this block one it has read?
      ScanSecondHalf& half = *helper.half;
      const bool finished = half.finished();
      const size_t published = half.published();
      const uint64_t here = entropy_.Position();
      const ScanSecondHalf::Start* starts = half.starts();
      while (seen < published && starts[seen].position < here) ++seen;
      const size_t shift = seen < published ? (j + n - starts[seen].inMcu) % n : 0;
      if (seen < published && starts[seen].position == here && alike[shift]) {
        const int taken = TakeSecondHalf(half, helper.thread, seen, in, layout, mcu, j, total, mcusX);
        if (taken >= 0) return taken == 1;
        watching = false;
        watchFrom = UINT64_MAX;
      } else if (seen < published && starts[seen].position == here && sameCodes[shift]) {
        helper.half->Stop();  // the helper will stay a block or more out
        watching = false;
        watchFrom = UINT64_MAX;
      } else if (seen == published && (finished || published == ScanSecondHalf::kStarts)) {
        helper.half->Stop();  // nothing to meet: this thread reads on alone
        watching = false;
        watchFrom = UINT64_MAX;
      } else if (seen == published && split_.waitForHelper) {
        std::this_thread::yield();
        continue;
      }
      break;
    }
    const McuBlock& b = layout[j];
    Member& m = in[b.member];
    int diff;
    if (!entropy_.DecodeDc(*b.dc, &diff)) return false;
    if (b.acValues) {
      std::fill(sums, sums + AcFold::kSlots, 0);
      outside = false;
      if (!entropy_.DecodeAc(*b.acValues, *b.fold, sums, &outside)) return false;
    } else if (!entropy_.SkipAc(*b.ac)) {
      return false;
    }
    m.pred += diff;
    if (!PutBlock(places_[j], m.pred, mx, my,
                  [&](int64_t dq, uint8_t* out) { return Idct2x2(sums, outside, dq, out); }))
      return false;
    if (++j == n) {
      j = 0;
      ++mcu;
      if (++mx == mcusX) {
        mx = 0;
        ++my;
      }
    }
  }
  return true;
}

int DcScanDecoder::TakeSecondHalf(ScanSecondHalf& half, Thread& helper, size_t seen,
                                  std::vector<Member>& in, const std::vector<McuBlock>& layout,
                                  long mcu, size_t j, long total, long mcusX) {
  const ScanSecondHalf::Start& start = half.starts()[seen];
  HelperCursor at{start.block, start.partial, mcu, j};
  // While the helper still reads, its blocks are placed as they come
  // rather than all once it is done. Should it then turn out that they
  // cannot be taken, this thread reads on alone from here as before,
  // overwriting each of them, with the predictors it had here.
  if (!half.finished()) {
    std::vector<int64_t> preds;
    for (const Member& m : in) preds.push_back(m.pred);
    bool placed = true;
    while (placed && !half.finished()) {
      imaging::StopIfCancelled(cancel_);
      const size_t ready = half.ready();
      // A few thousand blocks at a time, so that once the helper is done
      // what is left is shared with its core.
      if (at.d < ready && at.mcu < total)
        placed = WalkHelperBlocks(half, layout, in, at, total, std::min(ready, at.d + 4096), mcusX,
                                  true);
      else
        std::this_thread::yield();
    }
    if (!placed) half.Stop();
    if (helper.joinable()) helper.join();
    const int taken = placed ? TakeHelperRest(half, in, layout, at, total, mcusX) : -1;
    if (taken < 0)
      for (size_t i = 0; i < in.size(); ++i) in[i].pred = preds[i];
    return taken;
  }
  if (helper.joinable()) helper.join();
  return TakeHelperRest(half, in, layout, at, total, mcusX);
}

int DcScanDecoder::TakeHelperRest(const ScanSecondHalf& half, std::vector<Member>& in,
                                  const std::vector<McuBlock>& layout, HelperCursor at, long total,
                                  long mcusX) {
  const size_t n = layout.size();
  const size_t need = at.mcu < total ? static_cast<size_t>(total - at.mcu) * n - at.j : 0;
  // The helper must have read every block to the end, and the scan may end
  // only where it had fewer than 8 bits in hand.
  if (half.diffCount() < at.d + need) return -1;
  const EntropyReader::State* end = half.StateAfter(at.d + need);
  if (!end) return -1;
  // The blocks are placed from here to `middle` on this thread and from
  // there to the end on another, as the helper's thread is then done: the
  // predictors at `middle` are the sums of the differences before it.
  const long middle = total - at.mcu >= std::max(2L, split_.minMcusToPlaceInTwo)
                         ? at.mcu + (total - at.mcu) / 2
                         : total;
  std::vector<Member> later = in;
  HelperCursor second = at;
  WalkHelperBlocks(half, layout, later, second, middle, SIZE_MAX, mcusX, /*place=*/false);
  size_t partsPerMcu = 0;
  for (const McuBlock& b : layout) partsPerMcu += b.acValues != nullptr;
  if (second.p + static_cast<size_t>(total - middle) * partsPerMcu > half.partCount()) return -1;

  bool secondOk = true;
  Thread other;
  if (middle < total) {
    auto placeSecond = [&] {
      secondOk = WalkHelperBlocks(half, layout, later, second, total, SIZE_MAX, mcusX, true);
    };
    try {
      other = Thread(placeSecond);
    } catch (const std::system_error&) {
      placeSecond();
    }
  }
  const bool firstOk = WalkHelperBlocks(half, layout, in, at, middle, SIZE_MAX, mcusX, true);
  if (other.joinable()) other.join();
  if (!firstOk || !secondOk) return 0;
  entropy_.Restore(*end);
  splitRead_ = true;
  return 1;
}

bool DcScanDecoder::WalkHelperBlocks(const ScanSecondHalf& half, const std::vector<McuBlock>& layout,
                                     std::vector<Member>& in, HelperCursor& at, long endMcu,
                                     size_t dLimit, long mcusX, bool place) {
  const size_t n = layout.size();
  const int restartInterval = markers_.restartInterval();
  const int16_t* diffs = half.diffs();
  const Ac2x2* parts = half.parts();
  // Each block's predictor among `in`, looked up once.
  int64_t* preds[kJpegMaxBlocksInMcu];
  if (n > kJpegMaxBlocksInMcu) return false;
  for (size_t j = 0; j < n; ++j) preds[j] = &in[static_cast<size_t>(layout[j].member)].pred;
  long mx = at.mcu % mcusX, my = at.mcu / mcusX;
  while (at.mcu < endMcu && at.d < dLimit) {
    const BlockPlace& p = places_[at.j];
    const int64_t pred = *preds[at.j] += diffs[at.d++];
    const Ac2x2* part = p.twoByTwo ? &parts[at.p++] : nullptr;
    if (place && !PutBlock(p, pred, mx, my,
                           [&](int64_t dq, uint8_t* out) { return Idct2x2Finish(*part, dq, out); }))
      return false;
    if (++at.j == n) {
      at.j = 0;
      ++at.mcu;
      if (++mx == mcusX) {
        mx = 0;
        ++my;
      }
      if (restartInterval && at.mcu % restartInterval == 0)
        for (Member& each : in) each.pred = 0;
    }
  }
  return true;
}

// The header of the scan after a progressive file's DC scans, as libjpeg
// sets it up: an AC scan of one component with its table, or a DC
// refinement.
bool DcScanDecoder::NextScanIsSound() {
  JpegScanHeader scan;
  if (!markers_.ReadScanHeader(&scan)) return false;
  const std::vector<JpegComponent>& comps = markers_.components();
  for (const JpegScanHeader::Member& m : scan.members) {
    if (scan.ss == 0) {
      // A DC refinement: one bit more of what the first scan left.
      if (scan.se != 0 || scan.ah != comps[m.index].al || scan.al != scan.ah - 1) return false;
    } else {
      HuffDecoder table;
      if (scan.members.size() != 1 || scan.se < scan.ss || scan.se > 63 || scan.ah != 0 ||
          scan.al > 13 || m.ta > 3 || !BuildHuffDecoder(markers_.acTable(m.ta), false, &table))
        return false;
    }
  }
  return true;
}

bool DcScanDecoder::Run(const JpegDcPicture::Accept& accept) {
  accept_ = &accept;
  if (in_.Next() != 0xFF || in_.Next() != JpegMarker::SOI) return false;
  // Once a progressive file's DC scans are in, libjpeg still reads the
  // markers up to the next scan's header and sets that scan up: what it
  // would warn about or fail on there is left to it, too. A sequential
  // file is read to its end-of-image marker, as libjpeg reads it.
  bool complete = false;
  for (;;) {
    const int m = in_.NextMarker();
    bool ok;
    if (JpegMarkerReader::IsMisc(m)) {
      ok = markers_.ReadMisc(m);
    } else if ((m == JpegMarker::SOF0 || m == JpegMarker::SOF1 || m == JpegMarker::SOF2) && !markers_.sawFrame()) {
      ok = markers_.ReadSof(m);
    } else if (m == JpegMarker::SOS && complete) {
      // A sequential file has no scan after its last component's.
      return frame_.progressive && NextScanIsSound();
    } else if (m == JpegMarker::SOS) {
      ok = ReadScan(&complete);
    } else if (m == JpegMarker::EOI && complete) {
      return true;  // the end of the file, or of a file of DC scans alone
    } else {
      return false;  // other frames, arithmetic coding, DNL, EOI, ...
    }
    if (!ok) return false;
  }
}

std::unique_ptr<JpegDcPicture> JpegDcPicture::Read(int fd, const Accept& accept,
                                                   const JpegSplit& split) {
  std::unique_ptr<JpegDcPicture> pic(new JpegDcPicture());
  JpegByteReader in(fd);
  std::unique_ptr<DcScanDecoder> decoder(new DcScanDecoder(in, *pic, split));
  if (!decoder->Run(accept)) return nullptr;
  return pic;
}

void JpegDcPicture::Row(int y, uint8_t* rgb) const {
  const int w = width();
  // Each component's values for the row, one per pixel: a subsampled
  // component's are repeated, as libjpeg repeats them at this scale.
  const uint8_t* at[4] = {};
  scratch_.resize(static_cast<size_t>(w) * frame_.planes.size());
  for (size_t c = 0; c < frame_.planes.size(); ++c) {
    const JpegPlane& p = frame_.planes[c];
    const int sy = static_cast<int>(static_cast<int64_t>(y) * p.v * p.scale / frame_.maxV);
    const uint8_t* src = p.data() + static_cast<size_t>(sy) * p.blocksW * p.scale;
    const int f = frame_.maxH / (p.h * p.scale);
    if (f == 1) {
      at[c] = src;
      continue;
    }
    uint8_t* out = scratch_.data() + c * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) out[x] = src[x / f];
    at[c] = out;
  }
  JpegRowToRgb(frame_.colour, frame_.adobe, at, w, rgb);
}

std::optional<imaging::DecodedPicture> DecodeJpegFromDcScans(const InputFile& file,
                                                    const imaging::TargetPlanner& plan) {
  // Sizes the libjpeg path refuses stay with it, so that it says why.
  std::vector<imaging::Target> targets;
  JpegSplit split;
  split.fileSize = file.size();
  auto accept = [&](uint32_t w, uint32_t h, const std::atomic<bool>** cancel) {
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (pixels > imaging::kMaxPicturePixels || pixels > kMaxJpegPixelsPerByte * file.size())
      return false;
    targets = plan(imaging::PictureInfo{imaging::PictureKind::kJpeg, w, h});
    if (targets.empty()) return false;
    for (const imaging::Target& t : targets)
      if (JpegReduction(imaging::WindowWidth(t, w), imaging::WindowHeight(t, h), t.width,
                        t.height) != 8)
        return false;
    *cancel = imaging::CancelOf(targets);
    for (const imaging::Target& t : targets) split.enabled = split.enabled || t.spareCore;
    return true;
  };
  std::unique_ptr<JpegDcPicture> pic = JpegDcPicture::Read(file.fd(), accept, split);
  if (!pic) return std::nullopt;

  imaging::DecodedPicture decoded;
  decoded.info =
      imaging::PictureInfo{imaging::PictureKind::kJpeg, pic->imageWidth(), pic->imageHeight()};
  // As the libjpeg path tags a picture without a profile.
  if (pic->grey()) decoded.colour.layout = imaging::PixelLayout::kGrey;
  imaging::TargetResults sinks(targets, pic->imageWidth(), pic->imageHeight(), pic->width(),
                               pic->height(), 8, decoded.colour);
  std::vector<uint8_t> row(static_cast<size_t>(pic->width()) * 3);
  for (int y = 0; y < pic->height(); ++y) {
    pic->Row(y, row.data());
    sinks.AddRow(y, row.data());
  }
  decoded.results = sinks.Finish();
  return decoded;
}

}  // namespace kvref::jpeg
