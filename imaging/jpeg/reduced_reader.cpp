#include "imaging/jpeg/reduced_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/thread.h"
#include "imaging/image/cancel.h"
#include "imaging/jpeg/colour_rows.h"
#include "imaging/jpeg/huffman.h"
#include "imaging/jpeg/markers.h"
#include "imaging/jpeg/reduced_idct.h"
#include "imaging/jpeg/scale.h"
#include "imaging/resample/target.h"
#include "imaging/resample/target_results.h"

namespace kvref::jpeg {

namespace {

using Transform = bool (*)(const int16_t*, const int32_t*, uint8_t*, size_t);

// One component as the scan decodes it and libjpeg reduces it.
struct Component {
  size_t index = 0;      // of the frame's components
  int bw = 1, bh = 1;    // its blocks in an MCU
  int size = 8;          // samples per block side after the transform
  int widen = 1;         // 2: libjpeg's 2:1 horizontal upsampling follows
  long samplesW = 0;     // its samples per row (libjpeg's downsampled width)
  const HuffDecoder* dc = nullptr;
  const AcSkipper* ac = nullptr;
  int32_t quant[64] = {};  // natural order
  Transform transform = nullptr;
  int64_t pred = 0;
  size_t firstBlock = 0;  // in an MCU
  size_t stride = 0;      // of its samples in an MCU row
  // With two threads, transformed by the decoding one while the other is
  // behind (see DecodeRows), rather than by the other: every component
  // but the first.
  bool early = false;
};

// One MCU row's coefficients, every block in the order the scan gives them,
// and each component's samples once transformed.
struct McuRow {
  LargeBuffer coef;
  long my = 0;
  bool earlyDone = false;  // its early components are transformed
  std::vector<std::vector<uint8_t>> samples;
  McuRow(size_t blocks, const std::vector<Component>& comps)
      : coef(blocks * 64 * sizeof(int16_t)) {
    std::memset(coef.data(), 0, blocks * 64 * sizeof(int16_t));
    for (const Component& c : comps) samples.emplace_back(c.stride * c.bh * c.size);
  }
  int16_t* block(size_t i) { return static_cast<int16_t*>(coef.data()) + 64 * i; }
};

class ReducedDecoder {
 public:
  ReducedDecoder(JpegByteReader& in, const JpegReducedRows& how)
      : in_(in), how_(how), markers_(in, frame_), entropy_(in) {}
  bool Run();

 private:
  bool ReadScan();
  bool SetUp(const JpegScanHeader& scan, int reduction);
  bool DecodeRows();
  bool DecodeRow(McuRow& row, long my, int& nextRestart, long& mcu);
  // Transforms the components `early` says (true: those marked early) of
  // a decoded MCU row; false where libjpeg's picture could differ. Zeroes
  // their coefficients for the next use.
  bool Transform(McuRow& row, bool early);
  // The transforms not yet made, and the rows of the MCU row.
  bool FinishRow(McuRow& row);

  JpegByteReader& in_;
  const JpegReducedRows& how_;
  JpegFrame frame_;
  JpegMarkerReader markers_;
  EntropyReader entropy_;
  bool sawScan_ = false;
  HuffDecoder dcDecoders_[4];
  AcSkipper acSkippers_[4];
  std::vector<Component> comps_;
  long mcusX_ = 0, mcusY_ = 0;
  size_t blocksInMcu_ = 0;
  int rowsPerMcuRow_ = 0;
  int outW_ = 0, outH_ = 0;
  std::vector<uint8_t> widened_, rgb_;
};

// libjpeg's samples per block side for a component when the picture is
// reduced to `smallest` per block: a subsampled component gets a larger
// transform where that makes it match the others' size.
int ScaledSize(const JpegFrame& frame, const JpegPlane& plane, int smallest) {
  int s = smallest;
  while (s < 8 && (frame.maxH * smallest) % (plane.h * s * 2) == 0 &&
         (frame.maxV * smallest) % (plane.v * s * 2) == 0)
    s *= 2;
  return s;
}

bool ReducedDecoder::SetUp(const JpegScanHeader& scan, int reduction) {
  const std::vector<JpegComponent>& comps = markers_.components();
  // One scan holding every component: an interleaved one, or a grey
  // picture's only one.
  if (scan.members.size() != comps.size() || comps.size() > 4) return false;
  const bool single = comps.size() == 1;
  const int smallest = 8 / reduction;
  const uint32_t w = frame_.width, h = frame_.height;
  outW_ = static_cast<int>((w + reduction - 1) / reduction);
  outH_ = static_cast<int>((h + reduction - 1) / reduction);
  if (single) {
    const JpegPlane& plane = frame_.planes[0];
    mcusX_ = plane.blocksW;
    mcusY_ = plane.blocksH;
  } else {
    mcusX_ = static_cast<long>((w + 8u * frame_.maxH - 1) / (8u * frame_.maxH));
    mcusY_ = static_cast<long>((h + 8u * frame_.maxV - 1) / (8u * frame_.maxV));
  }
  bool builtDc[4] = {}, builtAc[4] = {};
  comps_.clear();
  blocksInMcu_ = 0;
  for (const JpegScanHeader::Member& m : scan.members) {
    if (m.td > 3 || m.ta > 3) return false;
    if (!builtDc[m.td] && !BuildHuffDecoder(markers_.dcTable(m.td), true, &dcDecoders_[m.td]))
      return false;
    builtDc[m.td] = true;
    if (!builtAc[m.ta] && !BuildAcSkipper(markers_.acTable(m.ta), &acSkippers_[m.ta]))
      return false;
    builtAc[m.ta] = true;
    const JpegPlane& plane = frame_.planes[m.index];
    Component c;
    c.index = m.index;
    c.bw = single ? 1 : plane.h;
    c.bh = single ? 1 : plane.v;
    c.size = ScaledSize(frame_, plane, smallest);
    // Rows are never repeated here (libjpeg's vertical upsampling needs the
    // rows around), and columns at most doubled.
    const int across = frame_.maxH * smallest, down = frame_.maxV * smallest;
    if (down != plane.v * c.size) return false;
    if (across == plane.h * c.size)
      c.widen = 1;
    else if (across == 2 * plane.h * c.size)
      c.widen = 2;
    else
      return false;
    c.samplesW = static_cast<long>((uint64_t{w} * plane.h * c.size + 8u * frame_.maxH - 1) /
                                   (8u * frame_.maxH));
    c.dc = &dcDecoders_[m.td];
    c.ac = &acSkippers_[m.ta];
    for (int i = 0; i < 64; ++i) {
      const int q = comps[m.index].quant[i];
      // libjpeg's transforms keep quantizers in 16 signed bits.
      if (q > 32767) return false;
      c.quant[kJpegNaturalOrder[i]] = q;
    }
    c.transform = c.size == 8 ? InverseTransform8x8
                  : c.size == 4 ? InverseTransform4x4
                                : InverseTransform2x2;
    c.firstBlock = blocksInMcu_;
    blocksInMcu_ += static_cast<size_t>(c.bw) * c.bh;
    c.stride = static_cast<size_t>(mcusX_) * c.bw * c.size;
    c.early = how_.pipelined && !comps_.empty();
    comps_.push_back(std::move(c));
  }
  rowsPerMcuRow_ = single ? comps_[0].size : frame_.maxV * smallest;
  size_t widest = 0;
  for (const Component& c : comps_) widest = std::max(widest, static_cast<size_t>(2 * c.samplesW));
  widened_.assign(widest * comps_.size(), 0);
  rgb_.assign(static_cast<size_t>(outW_) * 3, 0);
  return true;
}

bool ReducedDecoder::DecodeRow(McuRow& row, long my, int& nextRestart, long& mcu) {
  const int restartInterval = markers_.restartInterval();
  row.my = my;
  size_t block = 0;
  for (long mx = 0; mx < mcusX_; ++mx, ++mcu) {
    if (restartInterval && mcu > 0 && mcu % restartInterval == 0) {
      if (!entropy_.Restart(nextRestart++)) return false;
      for (Component& c : comps_) c.pred = 0;
    }
    for (Component& c : comps_)
      for (int b = c.bw * c.bh; b > 0; --b, ++block) {
        int diff;
        int16_t* coef = row.block(block);
        if (!entropy_.DecodeDc(*c.dc, &diff) || !entropy_.DecodeAcValues(*c.ac, coef)) return false;
        c.pred += diff;
        // libjpeg keeps the coefficient in 16 bits: values no encoder
        // writes wrap there, which is left to it.
        if (c.pred < -32768 || c.pred > 32767) return false;
        coef[0] = static_cast<int16_t>(c.pred);
      }
  }
  return true;
}

bool ReducedDecoder::Transform(McuRow& row, bool early) {
  // The blocks of MCU mx are blocksInMcu_ apart; each component's lie
  // together, row by row.
  for (size_t i = 0; i < comps_.size(); ++i) {
    const Component& c = comps_[i];
    if (c.early != early) continue;
    uint8_t* samples = row.samples[i].data();
    for (long mx = 0; mx < mcusX_; ++mx)
      for (int by = 0; by < c.bh; ++by)
        for (int bx = 0; bx < c.bw; ++bx) {
          int16_t* coef = row.block(static_cast<size_t>(mx) * blocksInMcu_ + c.firstBlock +
                                    static_cast<size_t>(by) * c.bw + bx);
          uint8_t* out = samples + static_cast<size_t>(by) * c.size * c.stride +
                         (static_cast<size_t>(mx) * c.bw + bx) * c.size;
          const bool ok = c.transform(coef, c.quant, out, c.stride);
          std::memset(coef, 0, 64 * sizeof(int16_t));
          if (!ok) return false;
        }
  }
  return true;
}

bool ReducedDecoder::FinishRow(McuRow& row) {
  if (!row.earlyDone && !Transform(row, true)) return false;
  if (!Transform(row, false)) return false;
  const int first = static_cast<int>(row.my) * rowsPerMcuRow_;
  const int count = std::min(rowsPerMcuRow_, outH_ - first);
  for (int r = 0; r < count; ++r) {
    const uint8_t* at[4] = {};
    for (size_t i = 0; i < comps_.size(); ++i) {
      const Component& c = comps_[i];
      const uint8_t* in = row.samples[i].data() + static_cast<size_t>(r) * c.stride;
      if (c.widen == 1) {
        at[c.index] = in;
        continue;
      }
      // libjpeg's 2:1 horizontal upsampling: a triangle filter whose
      // rounding alternates, or plain doubling for a row of two or fewer.
      const long n = c.samplesW;
      uint8_t* out = widened_.data() + i * static_cast<size_t>(2 * n);
      if (n <= 2) {
        for (long x = 0; x < n; ++x) out[2 * x] = out[2 * x + 1] = in[x];
      } else {
        out[0] = in[0];
        out[1] = static_cast<uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
        for (long x = 1; x < n - 1; ++x) {
          const int v = in[x] * 3;
          out[2 * x] = static_cast<uint8_t>((v + in[x - 1] + 1) >> 2);
          out[2 * x + 1] = static_cast<uint8_t>((v + in[x + 1] + 2) >> 2);
        }
        out[2 * n - 2] = static_cast<uint8_t>((in[n - 1] * 3 + in[n - 2] + 1) >> 2);
        out[2 * n - 1] = in[n - 1];
      }
      at[c.index] = out;
    }
    JpegRowToRgb(frame_.colour, frame_.adobe, at, outW_, rgb_.data());
    how_.row(first + r, outW_, rgb_.data());
  }
  return true;
}

// Rows handed from the decoding thread to the one that transforms them: a
// few MCU rows in a ring.
class RowRing {
 public:
  RowRing(size_t blocks, const std::vector<Component>& comps) {
    for (int i = 0; i < kRows; ++i) rows_.emplace_back(new McuRow(blocks, comps));
  }
  static constexpr int kRows = 3;
  // The next free row to decode into; null once the other side stopped.
  McuRow* Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || filled_ - finished_ < kRows; });
    return stopped_ ? nullptr : rows_[filled_ % kRows].get();
  }
  void Filled() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
    changed_.notify_all();
  }
  // The next decoded row; null once there is none and none will come.
  McuRow* Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || done_ || finished_ < filled_; });
    if (finished_ < filled_) return rows_[finished_ % kRows].get();
    return nullptr;
  }
  // The other side has a row waiting beside the one it works on: it is
  // behind, and the next Free would wait.
  bool Behind() {
    std::lock_guard<std::mutex> lock(mutex_);
    return filled_ - finished_ >= kRows - 1;
  }
  void Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    changed_.notify_all();
  }
  // No more rows will be filled.
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  // Either side gives up: the other stops waiting.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  std::vector<std::unique_ptr<McuRow>> rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long filled_ = 0, finished_ = 0;
  bool done_ = false, stopped_ = false;
};

bool ReducedDecoder::DecodeRows() {
  entropy_.Start();
  int nextRestart = 0;
  long mcu = 0;
  const size_t blocks = static_cast<size_t>(mcusX_) * blocksInMcu_;
  if (how_.pipelined) {
    RowRing ring(blocks, comps_);
    bool finishedAll = true;
    std::exception_ptr failure;
    auto finish = [&] {
      try {
        while (McuRow* row = ring.Next()) {
          if (!FinishRow(*row)) {
            finishedAll = false;
            break;
          }
          ring.Finished();
        }
      } catch (...) {
        failure = std::current_exception();
        finishedAll = false;
      }
      if (!finishedAll) ring.Stop();
    };
    Thread other;
    try {
      other = Thread(finish);
    } catch (const std::system_error&) {
      other = Thread();
    }
    if (other.joinable()) {
      bool decoded = true;
      try {
        for (long my = 0; my < mcusY_ && decoded; ++my) {
          McuRow* row = ring.Free();
          if (!row) break;
          decoded = DecodeRow(*row, my, nextRestart, mcu);
          // The work both sides could do goes to this one when the other
          // is behind, so that the two share it however the picture
          // divides their work.
          row->earlyDone = decoded && ring.Behind();
          if (row->earlyDone) decoded = Transform(*row, true);
          if (decoded) ring.Filled();
        }
      } catch (...) {
        ring.Stop();  // the other thread must not wait for rows for ever
        other.join();
        throw;
      }
      if (decoded)
        ring.Done();
      else
        ring.Stop();
      other.join();
      if (failure) std::rethrow_exception(failure);
      return decoded && finishedAll && !ring.stopped();
    }
  }
  McuRow row(blocks, comps_);
  for (long my = 0; my < mcusY_; ++my)
    if (!DecodeRow(row, my, nextRestart, mcu) || !FinishRow(row)) return false;
  return true;
}

bool ReducedDecoder::ReadScan() {
  JpegScanHeader scan;
  if (!markers_.ReadScanHeader(&scan)) return false;
  if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) return false;
  // Asked where libjpeg's header reading ends, at the first scan, so that
  // both paths fail in the same order.
  if (!markers_.Settle()) return false;
  const int reduction =
      how_.choose(frame_.width, frame_.height, frame_.colour == JpegColourModel::kGrey);
  if (reduction != 2 && reduction != 4) return false;
  if (!markers_.LatchQuantizers(scan) || !SetUp(scan, reduction)) return false;
  return DecodeRows() && entropy_.Finish();
}

bool ReducedDecoder::Run() {
  if (in_.Next() != 0xFF || in_.Next() != JpegMarker::SOI) return false;
  for (;;) {
    const int m = in_.NextMarker();
    bool ok;
    if (JpegMarkerReader::IsMisc(m)) {
      ok = markers_.ReadMisc(m);
    } else if ((m == JpegMarker::SOF0 || m == JpegMarker::SOF1) && !markers_.sawFrame()) {
      ok = markers_.ReadSof(m);
    } else if (m == JpegMarker::SOS && !sawScan_) {
      sawScan_ = true;
      ok = ReadScan();
    } else if (m == JpegMarker::EOI && sawScan_) {
      return true;
    } else {
      return false;  // progressive and other frames, a second scan, DNL, ...
    }
    if (!ok) return false;
  }
}

}  // namespace

bool ReadJpegReduced(int fd, const JpegReducedRows& how) {
  JpegByteReader in(fd);
  std::unique_ptr<ReducedDecoder> decoder(new ReducedDecoder(in, how));
  return decoder->Run();
}

std::optional<imaging::DecodedPicture> DecodeJpegReduced(const InputFile& file,
                                                         const imaging::TargetPlanner& plan) {
  std::vector<imaging::Target> targets;
  std::unique_ptr<imaging::TargetResults> sinks;
  imaging::DecodedPicture decoded;
  int reduction = 0;
  JpegReducedRows how;
  how.choose = [&](uint32_t w, uint32_t h, bool grey) {
    // Sizes the libjpeg path refuses stay with it, so that it says why.
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (pixels > imaging::kMaxPicturePixels || pixels > kMaxJpegPixelsPerByte * file.size())
      return 0;
    targets = plan(imaging::PictureInfo{imaging::PictureKind::kJpeg, w, h});
    if (targets.empty()) return 0;
    reduction = 8;
    for (const imaging::Target& t : targets)
      reduction = std::min(reduction, JpegReduction(imaging::WindowWidth(t, w),
                                                    imaging::WindowHeight(t, h), t.width,
                                                    t.height));
    if (reduction != 4 && reduction != 2) return 0;
    for (const imaging::Target& t : targets) how.pipelined = how.pipelined || t.spareCore;
    decoded.info = imaging::PictureInfo{imaging::PictureKind::kJpeg, w, h};
    // As the libjpeg path tags a picture without a profile.
    if (grey) decoded.colour.layout = imaging::PixelLayout::kGrey;
    // Held, not handed on, until the whole picture is read.
    sinks.reset(new imaging::TargetResults(imaging::TargetsHeld(targets), w, h,
                                           static_cast<int>((w + reduction - 1) / reduction),
                                           static_cast<int>((h + reduction - 1) / reduction),
                                           reduction, decoded.colour));
    return reduction;
  };
  how.row = [&](int y, int, const uint8_t* rgb) { sinks->AddRow(y, rgb); };
  if (!ReadJpegReduced(file.fd(), how)) return std::nullopt;
  decoded.results = sinks->Finish();
  imaging::HandOnHeldResults(targets, &decoded.results);
  return decoded;
}

}  // namespace kvref::jpeg
