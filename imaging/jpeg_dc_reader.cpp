#include "imaging/jpeg_dc_reader.h"

#include <algorithm>
#include <cstring>

#include "imaging/cancel.h"
#include "imaging/cmyk.h"
#include "imaging/jpeg_loader.h"
#include "imaging/picture.h"
#include "imaging/target.h"

// Every check below that fails makes the reader decline the file; libjpeg
// then decodes it as before, with its own warnings and errors. So the
// reader is strict wherever libjpeg would warn, fail or guess: a file it
// takes is one libjpeg reads silently, and the two agree on its picture.

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kMaxDimension = 65500;  // libjpeg's limit
constexpr int kMaxBlocksInMcu = 10;        // libjpeg's limit
constexpr int kLookBits = 9;

// The file's bytes, a chunk at a time, only as far as they are asked for.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd), buf_(kChunk) {}

  // The next byte, or -1 at the end of the file or when reading fails.
  int Next() {
    if (pos_ == len_ && !Fill()) return -1;
    return buf_[pos_++];
  }

  bool Skip(uint64_t n) {
    const size_t here = len_ - pos_;
    if (n <= here) {
      pos_ += static_cast<size_t>(n);
      return true;
    }
    offset_ += n - here;
    pos_ = len_ = 0;
    return true;
  }

 private:
  bool Fill() {
    long got = ReadAt(fd_, offset_, buf_.data(), kChunk);
    if (got <= 0) return false;
    offset_ += static_cast<uint64_t>(got);
    pos_ = 0;
    len_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  uint64_t offset_ = 0;  // of the byte after the buffer
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
};

// A DC Huffman table as a DHT segment gives it.
struct HuffTable {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t values[256] = {};
};

// A table ready for decoding, built as libjpeg builds it.
struct HuffDecoder {
  int32_t maxCode[18];
  int32_t valOffset[18];
  uint8_t values[256];
  uint8_t lookLen[1 << kLookBits];  // 0: the code is longer
  uint8_t lookVal[1 << kLookBits];
};

bool BuildDecoder(const HuffTable& table, bool dc, HuffDecoder* d) {
  if (!table.defined) return false;
  uint8_t size[257];
  int n = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < table.counts[l]; ++i) size[n++] = static_cast<uint8_t>(l);
  size[n] = 0;
  // A DC table whose symbols cannot be magnitudes is refused by libjpeg.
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
  for (int p = 0; p < n && size[p] <= kLookBits; ++p) {
    const int spare = kLookBits - size[p];
    const uint32_t first = code[p] << spare;
    for (uint32_t k = 0; k < (1u << spare); ++k) {
      d->lookLen[first + k] = size[p];
      d->lookVal[first + k] = table.values[p];
    }
  }
  return true;
}

}  // namespace

// Parses the markers and decodes the DC scans into a JpegDcPicture.
class DcScanDecoder {
 public:
  DcScanDecoder(ByteReader& in, JpegDcPicture& pic) : in_(in), pic_(pic) {}

  bool Run(const JpegDcPicture::Accept& accept);

 private:
  struct Component {
    int id = 0;
    int tq = 0;
    int q0 = -1;  // the DC quantizer, fixed by the component's first scan
    bool done = false;
    int al = 0;  // the DC's bits left for later
  };

  int NextMarker();
  bool ReadBytes(uint8_t* out, size_t n);
  bool ReadSegment(std::vector<uint8_t>* body);
  bool ReadApp(int marker);
  bool ReadDqt();
  bool ReadDht();
  bool ReadDri();
  bool ReadSof();
  bool ReadScan(bool* complete);
  bool NextScanIsSound();
  bool Settle();

  // Entropy-coded data.
  void FillBits();
  bool DecodeDc(const HuffDecoder& table, int* diff);
  bool Restart(int expect);

  ByteReader& in_;
  JpegDcPicture& pic_;
  const std::atomic<bool>* cancel_ = nullptr;
  const JpegDcPicture::Accept* accept_ = nullptr;

  int pendingMarker_ = -1;  // a marker the bit reader ran into
  bool ended_ = false;      // the file ended inside entropy-coded data
  uint64_t acc_ = 0;        // unread bits, the next at the top
  int bits_ = 0;

  bool sawFrame_ = false;
  bool sawScan_ = false;
  bool jfif_ = false;
  bool adobe_ = false;
  int adobeTransform_ = 0;
  int restartInterval_ = 0;
  int quant_[4] = {-1, -1, -1, -1};  // DC quantizer of each table
  HuffTable dcTables_[4];
  HuffTable acTables_[4];
  std::vector<Component> comps_;
};

int DcScanDecoder::NextMarker() {
  if (pendingMarker_ >= 0) {
    int m = pendingMarker_;
    pendingMarker_ = -1;
    return m;
  }
  if (in_.Next() != 0xFF) return -1;  // anything else between segments
  int c;
  do c = in_.Next();
  while (c == 0xFF);
  return c > 0 ? c : -1;
}

bool DcScanDecoder::ReadBytes(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int b = in_.Next();
    if (b < 0) return false;
    out[i] = static_cast<uint8_t>(b);
  }
  return true;
}

bool DcScanDecoder::ReadSegment(std::vector<uint8_t>* body) {
  uint8_t len[2];
  if (!ReadBytes(len, 2)) return false;
  const int length = len[0] << 8 | len[1];
  if (length < 2) return false;
  body->resize(static_cast<size_t>(length - 2));
  return ReadBytes(body->data(), body->size());
}

// APP0 and APP14 tell the colour model, as libjpeg reads them: only their
// first bytes are looked at. Other segments are skipped unread.
bool DcScanDecoder::ReadApp(int marker) {
  uint8_t len[2];
  if (!ReadBytes(len, 2)) return false;
  const int length = (len[0] << 8 | len[1]) - 2;
  if (length < 0) return false;
  int looked = 0;
  if (marker == 0xE0 || marker == 0xE2 || marker == 0xEE) {
    uint8_t b[14];
    looked = std::min(length, 14);
    if (!ReadBytes(b, static_cast<size_t>(looked))) return false;
    if (marker == 0xE0 && looked >= 14 && std::memcmp(b, "JFIF", 5) == 0) {
      if (b[5] != 1) return false;  // libjpeg warns about the version
      jfif_ = true;
    }
    // A colour profile is read, and applied, by the libjpeg path.
    if (marker == 0xE2 && looked >= 12 && std::memcmp(b, "ICC_PROFILE", 12) == 0) return false;
    if (marker == 0xEE && looked >= 12 && std::memcmp(b, "Adobe", 5) == 0) {
      adobe_ = true;
      adobeTransform_ = b[11];
    }
  }
  return in_.Skip(static_cast<uint64_t>(length - looked));
}

bool DcScanDecoder::ReadDqt() {
  std::vector<uint8_t> s;
  if (!ReadSegment(&s)) return false;
  for (size_t at = 0; at < s.size();) {
    const int precision = s[at] >> 4, id = s[at] & 15;
    if (precision > 1 || id > 3) return false;
    const size_t size = 1 + 64 * static_cast<size_t>(precision + 1);
    if (s.size() - at < size) return false;
    quant_[id] = precision ? (s[at + 1] << 8 | s[at + 2]) : s[at + 1];
    at += size;
  }
  return true;
}

bool DcScanDecoder::ReadDht() {
  std::vector<uint8_t> s;
  if (!ReadSegment(&s)) return false;
  for (size_t at = 0; at < s.size();) {
    if (s.size() - at < 17) return false;
    const int cls = s[at] >> 4, id = s[at] & 15;
    if (cls > 1 || id > 3) return false;
    int count = 0;
    for (int l = 1; l <= 16; ++l) count += s[at + l];
    if (count > 256 || s.size() - at - 17 < static_cast<size_t>(count)) return false;
    {
      HuffTable& t = cls == 0 ? dcTables_[id] : acTables_[id];
      t = HuffTable();
      t.defined = true;
      for (int l = 1; l <= 16; ++l) t.counts[l] = s[at + l];
      std::memcpy(t.values, &s[at + 17], static_cast<size_t>(count));
    }
    at += 17 + static_cast<size_t>(count);
  }
  return true;
}

bool DcScanDecoder::ReadDri() {
  std::vector<uint8_t> s;
  if (!ReadSegment(&s) || s.size() != 2) return false;
  restartInterval_ = s[0] << 8 | s[1];
  return true;
}

bool DcScanDecoder::ReadSof() {
  std::vector<uint8_t> s;
  if (sawFrame_ || !ReadSegment(&s) || s.size() < 6) return false;
  const int precision = s[0];
  const uint32_t height = static_cast<uint32_t>(s[1] << 8 | s[2]);
  const uint32_t width = static_cast<uint32_t>(s[3] << 8 | s[4]);
  const int n = s[5];
  // Height 0 (a DNL marker later) and 12-bit samples are left to libjpeg.
  if (precision != 8 || width == 0 || height == 0 || width > kMaxDimension ||
      height > kMaxDimension)
    return false;
  if ((n != 1 && n != 3 && n != 4) || s.size() != 6 + 3 * static_cast<size_t>(n)) return false;
  comps_.assign(static_cast<size_t>(n), Component());
  pic_.planes_.assign(static_cast<size_t>(n), JpegDcPicture::Plane());
  for (int c = 0; c < n; ++c) {
    const uint8_t* p = &s[6 + 3 * static_cast<size_t>(c)];
    Component& comp = comps_[static_cast<size_t>(c)];
    JpegDcPicture::Plane& plane = pic_.planes_[static_cast<size_t>(c)];
    comp.id = p[0];
    plane.h = p[1] >> 4;
    plane.v = p[1] & 15;
    comp.tq = p[2];
    if (plane.h < 1 || plane.h > 4 || plane.v < 1 || plane.v > 4 || comp.tq > 3) return false;
    for (int k = 0; k < c; ++k)
      if (comps_[static_cast<size_t>(k)].id == comp.id) return false;
    pic_.maxH_ = std::max(pic_.maxH_, plane.h);
    pic_.maxV_ = std::max(pic_.maxV_, plane.v);
  }
  for (JpegDcPicture::Plane& plane : pic_.planes_) {
    // Each component must reach the picture's size by a whole factor.
    if (pic_.maxH_ % plane.h || pic_.maxV_ % plane.v) return false;
    plane.blocksW = static_cast<int>(
        (static_cast<uint64_t>(width) * plane.h + 8 * pic_.maxH_ - 1) / (8 * pic_.maxH_));
    plane.blocksH = static_cast<int>(
        (static_cast<uint64_t>(height) * plane.v + 8 * pic_.maxV_ - 1) / (8 * pic_.maxV_));
  }
  pic_.imageWidth_ = width;
  pic_.imageHeight_ = height;
  pic_.width_ = static_cast<int>((width + 7) / 8);
  pic_.height_ = static_cast<int>((height + 7) / 8);
  sawFrame_ = true;
  return true;
}

// Decides the colour model at the first scan, from the markers seen so far.
bool DcScanDecoder::Settle() {
  using Colour = JpegDcPicture::Colour;
  pic_.adobe_ = adobe_;
  switch (comps_.size()) {
    case 1:
      pic_.colour_ = Colour::kGrey;
      return true;
    case 3:
      if (jfif_) {
        pic_.colour_ = Colour::kYCbCr;
      } else if (adobe_) {
        if (adobeTransform_ > 1) return false;  // libjpeg warns and guesses
        pic_.colour_ = adobeTransform_ == 0 ? Colour::kRgb : Colour::kYCbCr;
      } else {
        const bool rgb = comps_[0].id == 'R' && comps_[1].id == 'G' && comps_[2].id == 'B';
        pic_.colour_ = rgb ? Colour::kRgb : Colour::kYCbCr;
      }
      return true;
    case 4:
      if (!adobe_) {
        pic_.colour_ = Colour::kCmyk;
      } else if (adobeTransform_ == 0) {
        pic_.colour_ = Colour::kCmyk;
      } else if (adobeTransform_ == 2) {
        pic_.colour_ = Colour::kYcck;
      } else {
        return false;
      }
      return true;
  }
  return false;
}

void DcScanDecoder::FillBits() {
  while (bits_ <= 56 && pendingMarker_ < 0 && !ended_) {
    int b = in_.Next();
    if (b < 0) {
      ended_ = true;
      return;
    }
    if (b == 0xFF) {
      int c;
      do c = in_.Next();
      while (c == 0xFF);
      if (c < 0) {
        ended_ = true;
        return;
      }
      if (c != 0) {
        pendingMarker_ = c;
        return;
      }
    }
    acc_ |= static_cast<uint64_t>(b) << (56 - bits_);
    bits_ += 8;
  }
}

// One DC difference. Fails where libjpeg would warn: a code that is in no
// table, or data that ends (at a marker or the file's end) inside it.
bool DcScanDecoder::DecodeDc(const HuffDecoder& t, int* diff) {
  if (bits_ < 32) FillBits();
  int len = t.lookLen[acc_ >> (64 - kLookBits)];
  int symbol;
  if (len) {
    symbol = t.lookVal[acc_ >> (64 - kLookBits)];
  } else {
    for (len = kLookBits + 1; len <= 16; ++len)
      if (static_cast<int32_t>(acc_ >> (64 - len)) <= t.maxCode[len]) break;
    if (len > 16) return false;
    symbol = t.values[(static_cast<int32_t>(acc_ >> (64 - len)) + t.valOffset[len]) & 0xFF];
  }
  if (len + symbol > bits_) return false;
  acc_ <<= len;
  bits_ -= len;
  *diff = 0;
  if (symbol) {
    int v = static_cast<int>(acc_ >> (64 - symbol));
    acc_ <<= symbol;
    bits_ -= symbol;
    if (v < (1 << (symbol - 1))) v -= (1 << symbol) - 1;
    *diff = v;
  }
  return true;
}

// At a restart marker: what is left of the last byte is padding, and the
// marker must follow at once with the expected number.
bool DcScanDecoder::Restart(int expect) {
  if (bits_ >= 8) return false;
  acc_ = 0;
  bits_ = 0;
  return NextMarker() == 0xD0 + (expect & 7);
}

bool DcScanDecoder::ReadScan(bool* complete) {
  std::vector<uint8_t> s;
  if (!sawFrame_ || !ReadSegment(&s) || s.empty()) return false;
  const int ns = s[0];
  if (ns < 1 || ns > 4 || s.size() != 4 + 2 * static_cast<size_t>(ns)) return false;
  const int ss = s[1 + 2 * ns], se = s[2 + 2 * ns];
  const int ah = s[3 + 2 * ns] >> 4, al = s[3 + 2 * ns] & 15;
  // Until every component has its DC, only first DC scans are taken.
  if (ss != 0 || se != 0 || ah != 0 || al > 13) return false;
  // The caller is asked where libjpeg's header reading ends, at the first
  // scan, so that both paths fail in the same order.
  if (!sawScan_ && (!Settle() || !(*accept_)(pic_.imageWidth_, pic_.imageHeight_, &cancel_)))
    return false;
  sawScan_ = true;

  struct InScan {
    size_t index;
    HuffDecoder table;
    int64_t pred = 0;
  };
  std::vector<InScan> in(static_cast<size_t>(ns));
  int blocksInMcu = 0;
  for (int k = 0; k < ns; ++k) {
    const int id = s[1 + 2 * k], td = s[2 + 2 * k] >> 4;
    size_t c = 0;
    while (c < comps_.size() && comps_[c].id != id) ++c;
    if (c == comps_.size() || comps_[c].done || td > 3) return false;
    for (int j = 0; j < k; ++j)
      if (in[static_cast<size_t>(j)].index == c) return false;
    Component& comp = comps_[c];
    if (comp.q0 < 0) comp.q0 = quant_[comp.tq];
    if (comp.q0 < 0 || !BuildDecoder(dcTables_[td], true, &in[static_cast<size_t>(k)].table))
      return false;
    in[static_cast<size_t>(k)].index = c;
    const JpegDcPicture::Plane& plane = pic_.planes_[c];
    blocksInMcu += plane.h * plane.v;
  }
  if (ns > 1 && blocksInMcu > kMaxBlocksInMcu) return false;

  // A scan of one component walks its blocks; an interleaved one walks
  // MCUs, each holding h x v blocks of every component, and covers the
  // picture rounded up to whole MCUs.
  int mcusX, mcusY;
  if (ns == 1) {
    const JpegDcPicture::Plane& plane = pic_.planes_[in[0].index];
    mcusX = plane.blocksW;
    mcusY = plane.blocksH;
  } else {
    mcusX = static_cast<int>((pic_.imageWidth_ + 8u * pic_.maxH_ - 1) / (8u * pic_.maxH_));
    mcusY = static_cast<int>((pic_.imageHeight_ + 8u * pic_.maxV_ - 1) / (8u * pic_.maxV_));
  }
  for (InScan& i : in) {
    JpegDcPicture::Plane& plane = pic_.planes_[i.index];
    plane.value.assign(static_cast<size_t>(plane.blocksW) * plane.blocksH, 0);
  }

  acc_ = 0;
  bits_ = 0;
  long mcu = 0;
  int nextRestart = 0;
  for (int my = 0; my < mcusY; ++my) {
    StopIfCancelled(cancel_);
    for (int mx = 0; mx < mcusX; ++mx, ++mcu) {
      if (restartInterval_ && mcu > 0 && mcu % restartInterval_ == 0) {
        if (!Restart(nextRestart++)) return false;
        for (InScan& i : in) i.pred = 0;
      }
      for (InScan& i : in) {
        JpegDcPicture::Plane& plane = pic_.planes_[i.index];
        const int q = comps_[i.index].q0;
        const int bw = ns == 1 ? 1 : plane.h, bh = ns == 1 ? 1 : plane.v;
        for (int by = 0; by < bh; ++by)
          for (int bx = 0; bx < bw; ++bx) {
            int diff;
            if (!DecodeDc(i.table, &diff)) return false;
            i.pred += diff;
            // libjpeg keeps the coefficient in 16 bits and its 1/8 inverse
            // transform wraps outside +-512: values no encoder writes, left
            // to it.
            const int64_t coef = i.pred * (int64_t{1} << al);
            if (coef < -32768 || coef > 32767) return false;
            const int64_t dq = coef * q;
            if (dq < -4096 || dq > 4087) return false;
            const int x = mx * bw + bx, y = my * bh + by;
            if (x >= plane.blocksW || y >= plane.blocksH) continue;
            const int value = static_cast<int>((dq + 4) >> 3) + 128;
            plane.value[static_cast<size_t>(y) * plane.blocksW + x] =
                static_cast<uint8_t>(std::clamp(value, 0, 255));
          }
      }
    }
  }
  // The scan must end cleanly, at a marker: libjpeg reads ahead and warns
  // about the end of the file or stray bytes there, even after the last
  // scan it needs.
  if (ended_ || bits_ >= 8) return false;
  if (pendingMarker_ < 0) {
    int b = in_.Next();
    if (b != 0xFF) return false;
    int c;
    do c = in_.Next();
    while (c == 0xFF);
    if (c <= 0) return false;
    pendingMarker_ = c;
  }
  for (InScan& i : in) {
    comps_[i.index].done = true;
    comps_[i.index].al = al;
  }
  *complete = std::all_of(comps_.begin(), comps_.end(), [](const Component& c) { return c.done; });
  return true;
}

// The header of the scan after the DC scans, as libjpeg sets it up: an AC
// scan of one component with its table, or a DC refinement.
bool DcScanDecoder::NextScanIsSound() {
  std::vector<uint8_t> s;
  if (!ReadSegment(&s) || s.empty()) return false;
  const int ns = s[0];
  if (ns < 1 || ns > 4 || s.size() != 4 + 2 * static_cast<size_t>(ns)) return false;
  const int ss = s[1 + 2 * ns], se = s[2 + 2 * ns];
  const int ah = s[3 + 2 * ns] >> 4, al = s[3 + 2 * ns] & 15;
  std::vector<size_t> seen;
  int blocksInMcu = 0;
  for (int k = 0; k < ns; ++k) {
    const int id = s[1 + 2 * k], ta = s[2 + 2 * k] & 15;
    size_t c = 0;
    while (c < comps_.size() && comps_[c].id != id) ++c;
    if (c == comps_.size() || std::find(seen.begin(), seen.end(), c) != seen.end()) return false;
    seen.push_back(c);
    const JpegDcPicture::Plane& plane = pic_.planes_[c];
    blocksInMcu += plane.h * plane.v;
    if (ss == 0) {
      // A DC refinement: one bit more of what the first scan left.
      if (se != 0 || ah != comps_[c].al || al != ah - 1) return false;
    } else {
      HuffDecoder table;
      if (ns != 1 || se < ss || se > 63 || ah != 0 || al > 13 || ta > 3 ||
          !BuildDecoder(acTables_[ta], false, &table))
        return false;
    }
  }
  return ns == 1 || blocksInMcu <= kMaxBlocksInMcu;
}

bool DcScanDecoder::Run(const JpegDcPicture::Accept& accept) {
  accept_ = &accept;
  if (in_.Next() != 0xFF || in_.Next() != 0xD8) return false;
  // Once the DC scans are in, libjpeg still reads the markers up to the
  // next scan's header and sets that scan up: what it would warn about or
  // fail on there is left to it, too.
  bool dcDone = false;
  for (;;) {
    const int m = NextMarker();
    bool ok;
    if (m == 0xC2) {
      ok = ReadSof();
    } else if (m == 0xC4) {
      ok = ReadDht();
    } else if (m == 0xDB) {
      ok = ReadDqt();
    } else if (m == 0xDD) {
      ok = ReadDri();
    } else if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
      ok = ReadApp(m);
    } else if (m == 0xDA && dcDone) {
      return NextScanIsSound();
    } else if (m == 0xDA) {
      ok = ReadScan(&dcDone);
    } else if (m == 0xD9 && dcDone) {
      return true;  // a file of DC scans alone
    } else {
      return false;  // other frames, arithmetic coding, DNL, EOI, ...
    }
    if (!ok) return false;
  }
}

std::unique_ptr<JpegDcPicture> JpegDcPicture::Read(int fd, const Accept& accept) {
  std::unique_ptr<JpegDcPicture> pic(new JpegDcPicture());
  ByteReader in(fd);
  DcScanDecoder decoder(in, *pic);
  if (!decoder.Run(accept)) return nullptr;
  return pic;
}

void JpegDcPicture::Row(int y, uint8_t* rgb) const {
  const uint8_t* row[4] = {};
  for (size_t c = 0; c < planes_.size(); ++c) {
    const Plane& p = planes_[c];
    const int by = static_cast<int>(static_cast<int64_t>(y) * p.v / maxV_);
    row[c] = p.value.data() + static_cast<size_t>(by) * p.blocksW;
  }
  auto at = [&](int c, int x) { return row[c][x * planes_[c].h / maxH_]; };
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  // libjpeg's fixed-point YCbCr to RGB, 16 fraction bits.
  auto ycc = [&](int x, int out[3]) {
    const int luma = at(0, x), cb = at(1, x) - 128, cr = at(2, x) - 128;
    out[0] = luma + ((91881 * cr + 32768) >> 16);
    out[1] = luma + ((-46802 * cr - 22554 * cb + 32768) >> 16);
    out[2] = luma + ((116130 * cb + 32768) >> 16);
  };
  for (int x = 0; x < width_; ++x, rgb += 3) {
    switch (colour_) {
      case Colour::kGrey:
        rgb[0] = rgb[1] = rgb[2] = at(0, x);
        break;
      case Colour::kRgb:
        for (int c = 0; c < 3; ++c) rgb[c] = at(c, x);
        break;
      case Colour::kYCbCr: {
        int v[3];
        ycc(x, v);
        for (int c = 0; c < 3; ++c) rgb[c] = clamp(v[c]);
        break;
      }
      case Colour::kCmyk:
      case Colour::kYcck: {
        uint8_t cmyk[4];
        if (colour_ == Colour::kCmyk) {
          for (int c = 0; c < 4; ++c) cmyk[c] = at(c, x);
        } else {
          int v[3];
          ycc(x, v);
          for (int c = 0; c < 3; ++c) cmyk[c] = clamp(255 - v[c]);
          cmyk[3] = at(3, x);
        }
        CmykToRgb(cmyk, 1, adobe_, rgb);
        break;
      }
    }
  }
}

std::optional<DecodedPicture> DecodeJpegFromDcScans(const InputFile& file,
                                                    const TargetPlanner& plan) {
  // Sizes the libjpeg path refuses stay with it, so that it says why.
  std::vector<Target> targets;
  auto accept = [&](uint32_t w, uint32_t h, const std::atomic<bool>** cancel) {
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (pixels > kMaxPicturePixels || pixels > kMaxJpegPixelsPerByte * file.size()) return false;
    targets = plan(PictureInfo{PictureKind::kJpeg, w, h});
    if (targets.empty()) return false;
    for (const Target& t : targets)
      if (JpegReduction(WindowWidth(t, w), WindowHeight(t, h), t.width, t.height) != 8) return false;
    *cancel = CancelOf(targets);
    return true;
  };
  std::unique_ptr<JpegDcPicture> pic = JpegDcPicture::Read(file.fd(), accept);
  if (!pic) return std::nullopt;

  DecodedPicture decoded;
  decoded.info = PictureInfo{PictureKind::kJpeg, pic->imageWidth(), pic->imageHeight()};
  // As the libjpeg path tags a picture without a profile.
  if (pic->grey()) decoded.colour.layout = PixelLayout::kGrey;
  TargetResults sinks(targets, pic->imageWidth(), pic->imageHeight(), pic->width(), pic->height(), 8);
  std::vector<uint8_t> row(static_cast<size_t>(pic->width()) * 3);
  for (int y = 0; y < pic->height(); ++y) {
    pic->Row(y, row.data());
    sinks.AddRow(y, row.data());
  }
  decoded.results = sinks.Finish();
  return decoded;
}
