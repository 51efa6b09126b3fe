// What the program's own 1/8 JPEG readers share below the entropy-coded
// data: the file's bytes a chunk at a time, the marker segments (tables,
// frame, restart interval, the markers that tell the colour model) and the
// frame they describe.
//
// Every check here that fails makes the reader decline the file; libjpeg
// then decodes it as before, with its own warnings and errors. So the
// parsing is strict wherever libjpeg would warn, fail or guess.
#ifndef KVREF_IMAGING_JPEG_MARKERS_H_
#define KVREF_IMAGING_JPEG_MARKERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/large_buffer.h"
#include "imaging/jpeg/marker_codes.h"

namespace kvref::jpeg {

// The file's bytes, a chunk at a time, only as far as they are asked for.
class JpegByteReader {
 public:
  explicit JpegByteReader(int fd, uint64_t offset = 0);

  // The next byte, or -1 at the end of the file or when reading fails.
  int Next() {
    if (cur_ == end_ && !Fill()) return -1;
    return *cur_++;
  }
  void Skip(uint64_t n);

  // The bytes in hand, for reading several at once; Take(n) moves past n
  // of them. Refill() fetches more once they are used up.
  const uint8_t* Here() const { return cur_; }
  size_t InHand() const { return static_cast<size_t>(end_ - cur_); }
  void Take(size_t n) { cur_ += n; }

  int fd() const { return fd_; }
  // The offset in the file of the next byte; SeekTo goes on from another.
  uint64_t Offset() const { return offset_ - InHand(); }
  void SeekTo(uint64_t offset) {
    offset_ = offset;
    cur_ = end_ = data();
  }

  // The next marker's code: one the entropy decoder ran into first, or the
  // one that follows now (after any fill bytes). -1 when anything else
  // comes first.
  int NextMarker();
  // A marker found inside entropy-coded data, for NextMarker.
  int pendingMarker = -1;

 private:
  bool Fill();

  int fd_;
  uint64_t offset_ = 0;  // of the byte after the chunk
  LargeBuffer buf_;
  uint8_t* data() const { return static_cast<uint8_t*>(buf_.data()); }
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
};

// A Huffman table as a DHT segment gives it.
struct HuffTable {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t values[256] = {};
};

// Colour models, as libjpeg tells them from the markers.
enum class JpegColourModel { kGrey, kYCbCr, kRgb, kCmyk, kYcck };

// One component of the picture at one value per 8 x 8 block.
struct JpegPlane {
  int h = 1, v = 1;  // sampling factors
  int blocksW = 0, blocksH = 0;
  // Samples per block along each axis: 1, the block's mean; or 2, when
  // libjpeg makes a subsampled component's 1/8 from a 2 x 2 inverse
  // transform rather than by repeating its means (4:2:0 and the like).
  int scale = 1;
  // blocksW * scale wide, blocksH * scale high, zero-filled when made.
  std::unique_ptr<LargeBuffer> value;
  uint8_t* data() const { return static_cast<uint8_t*>(value->data()); }
};

struct JpegFrame {
  uint32_t width = 0, height = 0;
  bool progressive = false;
  int maxH = 1, maxV = 1;
  JpegColourModel colour = JpegColourModel::kYCbCr;
  bool adobe = false;  // CMYK and YCCK are then stored inverted
  std::vector<JpegPlane> planes;
};

struct JpegComponent {
  int id = 0;
  int tq = 0;
  // The quantizers in zigzag order, fixed by the component's first scan as
  // libjpeg fixes them; q0 < 0 until then.
  int q0 = -1;
  uint16_t quant[64] = {};
  bool done = false;
  int al = 0;  // the DC's bits left for later
};

struct JpegScanHeader {
  struct Member {
    size_t index;  // into the frame's components
    int td, ta;    // DC and AC table
  };
  std::vector<Member> members;
  int ss = 0, se = 0, ah = 0, al = 0;
  int blocksInMcu = 0;
};

// libjpeg's limit on the blocks of one MCU.
constexpr int kJpegMaxBlocksInMcu = 10;

class JpegMarkerReader {
 public:
  JpegMarkerReader(JpegByteReader& in, JpegFrame& frame) : in_(in), frame_(frame) {}

  // Whether `marker` is a table, restart interval, application or comment
  // segment, which ReadMisc reads.
  static bool IsMisc(int marker) {
    return marker == JpegMarker::DHT || marker == JpegMarker::DQT || marker == JpegMarker::DRI ||
           IsApplication(static_cast<uint8_t>(marker)) || marker == JpegMarker::COM;
  }
  bool ReadMisc(int marker);
  // A start of frame: SOF0 and SOF1 (sequential) or SOF2 (progressive).
  bool ReadSof(int marker);
  // The colour model, decided at the first scan from the markers so far.
  bool Settle();
  // A scan's header: its components found in the frame, each once.
  bool ReadScanHeader(JpegScanHeader* scan);
  // The DC quantizer of each member, fixed at the component's first scan.
  bool LatchQuantizers(const JpegScanHeader& scan);

  bool sawFrame() const { return sawFrame_; }
  int restartInterval() const { return restartInterval_; }
  const HuffTable& dcTable(int i) const { return dcTables_[i]; }
  const HuffTable& acTable(int i) const { return acTables_[i]; }
  std::vector<JpegComponent>& components() { return comps_; }

 private:
  bool ReadBytes(uint8_t* out, size_t n);
  bool ReadSegment(std::vector<uint8_t>* body);
  bool ReadApp(int marker);
  bool ReadDqt();
  bool ReadDht();
  bool ReadDri();

  JpegByteReader& in_;
  JpegFrame& frame_;
  bool sawFrame_ = false;
  bool jfif_ = false;
  bool adobe_ = false;
  int adobeTransform_ = 0;
  int restartInterval_ = 0;
  struct QuantTable {
    bool defined = false;
    uint16_t values[64] = {};  // in zigzag order
  };
  QuantTable quant_[4];
  HuffTable dcTables_[4];
  HuffTable acTables_[4];
  std::vector<JpegComponent> comps_;
  std::vector<uint8_t> segment_;
};

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_MARKERS_H_
