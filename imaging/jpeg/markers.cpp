/*
 * Reads a JPEG file in chunks and turns its marker segments into tables, a frame, a colour model
 * and scan headers, declining whatever falls outside a narrow set of forms. A caller takes codes
 * from NextMarker and passes table and application segments to ReadMisc as they come. ReadSof must
 * succeed before ReadScanHeader can find components, and ReadScanHeader fills the members
 * LatchQuantizers works on. Table, frame and scan segments are read whole into the shared
 * segment_, so its bytes last only until the next one.
 */
#include "imaging/jpeg/markers.h"

#include <algorithm>
#include <cstring>

#include "common/platform.h"
#include "imaging/jpeg/marker_codes.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kMaxDimension = 65500;  // libjpeg's limit

}  // namespace

JpegByteReader::JpegByteReader(int fd, uint64_t offset) : fd_(fd), offset_(offset), buf_(kChunk) {
  cur_ = end_ = data();
}

// Overwrites the chunk, so it may run only when no bytes are in hand. offset_ ends up past the
// chunk, which Offset() relies on; after a failure the pointers stay equal and the next call tries
// again.
bool JpegByteReader::Fill() {
  long got = platform::ReadAt(fd_, offset_, data(), kChunk);
  if (got <= 0) return false;
  offset_ += static_cast<uint64_t>(got);
  cur_ = data();
  end_ = cur_ + got;
  return true;
}

// A long skip reads nothing: with 100 bytes in hand, skipping 1000 moves offset_ on by 900 and
// empties the chunk, so the next read starts there.
void JpegByteReader::Skip(uint64_t n) {
  const size_t here = InHand();
  if (n <= here) {
    cur_ += n;
    return;
  }
  offset_ += n - here;
  cur_ = end_ = data();
}

int JpegByteReader::NextMarker() {
  if (pendingMarker >= 0) {
    int m = pendingMarker;
    pendingMarker = -1;
    return m;
  }
  if (Next() != 0xFF) return -1;  // anything else between segments
  int c;
  do c = Next();
  while (c == 0xFF);
  // Rejects both the end of the file (-1) and 0, which follows a 0xFF that is data rather than a
  // marker.
  return c > 0 ? c : -1;
}

bool JpegMarkerReader::ReadBytes(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int b = in_.Next();
    if (b < 0) return false;
    out[i] = static_cast<uint8_t>(b);
  }
  return true;
}

bool JpegMarkerReader::ReadSegment(std::vector<uint8_t>* body) {
  uint8_t len[2];
  if (!ReadBytes(len, 2)) return false;
  // The length counts its own two bytes: 0x00 0x43 is 67, leaving a body of 65, one 8-bit
  // quantization table. A length of 2 gives an empty body.
  const int length = len[0] << 8 | len[1];
  if (length < 2) return false;
  body->resize(static_cast<size_t>(length - 2));
  return ReadBytes(body->data(), body->size());
}

bool JpegMarkerReader::ReadMisc(int marker) {
  switch (marker) {
    case JpegMarker::DHT:
      return ReadDht();
    case JpegMarker::DQT:
      return ReadDqt();
    case JpegMarker::DRI:
      return ReadDri();
    default:
      return ReadApp(marker);
  }
}

// APP0 and APP14 tell the colour model, as libjpeg reads them: only their
// first bytes are looked at. Other segments are skipped unread.
bool JpegMarkerReader::ReadApp(int marker) {
  uint8_t len[2];
  if (!ReadBytes(len, 2)) return false;
  const int length = (len[0] << 8 | len[1]) - 2;
  if (length < 0) return false;
  int looked = 0;
  if (marker == JpegMarker::APP0 || marker == JpegMarker::APP2 || marker == JpegMarker::APP14) {
    uint8_t b[14];
    looked = std::min(length, 14);
    if (!ReadBytes(b, static_cast<size_t>(looked))) return false;
    // Five bytes take in the zero that ends the name. `looked` is tested first because a short
    // segment fills only part of b.
    if (marker == JpegMarker::APP0 && looked >= 14 && std::memcmp(b, "JFIF", 5) == 0) {
      if (b[5] != 1) return false;  // libjpeg warns about the version
      jfif_ = true;
    }
    // A colour profile is read, and applied, by the libjpeg path.
    if (marker == JpegMarker::APP2 && looked >= 12 && std::memcmp(b, "ICC_PROFILE", 12) == 0) return false;
    if (marker == JpegMarker::APP14 && looked >= 12 && std::memcmp(b, "Adobe", 5) == 0) {
      adobe_ = true;
      adobeTransform_ = b[11];
    }
  }
  in_.Skip(static_cast<uint64_t>(length - looked));
  return true;
}

bool JpegMarkerReader::ReadDqt() {
  std::vector<uint8_t>& s = segment_;
  if (!ReadSegment(&s)) return false;
  for (size_t at = 0; at < s.size();) {
    const int precision = s[at] >> 4, id = s[at] & 15;
    if (precision > 1 || id > 3) return false;
    // One byte of precision and id, then 64 values: 65 bytes for 8-bit values, 129 for 16-bit
    // ones. A segment may hold several tables, hence the loop.
    const size_t size = 1 + 64 * static_cast<size_t>(precision + 1);
    if (s.size() - at < size) return false;
    QuantTable& t = quant_[id];
    t.defined = true;
    for (int i = 0; i < 64; ++i)
      t.values[i] = static_cast<uint16_t>(precision ? s[at + 1 + 2 * i] << 8 | s[at + 2 + 2 * i] : s[at + 1 + i]);
    at += size;
  }
  return true;
}

bool JpegMarkerReader::ReadDht() {
  std::vector<uint8_t>& s = segment_;
  if (!ReadSegment(&s)) return false;
  for (size_t at = 0; at < s.size();) {
    if (s.size() - at < 17) return false;
    const int cls = s[at] >> 4, id = s[at] & 15;
    if (cls > 1 || id > 3) return false;
    int count = 0;
    for (int l = 1; l <= 16; ++l) count += s[at + l];
    // The codes may not exceed the 256 places in `values`. At least 17 bytes remain here, so the
    // subtraction can't wrap.
    if (count > 256 || s.size() - at - 17 < static_cast<size_t>(count)) return false;
    HuffTable& t = cls == 0 ? dcTables_[id] : acTables_[id];
    t = HuffTable();
    t.defined = true;
    for (int l = 1; l <= 16; ++l) t.counts[l] = s[at + l];
    std::memcpy(t.values, &s[at + 17], static_cast<size_t>(count));
    at += 17 + static_cast<size_t>(count);
  }
  return true;
}

bool JpegMarkerReader::ReadDri() {
  std::vector<uint8_t>& s = segment_;
  if (!ReadSegment(&s) || s.size() != 2) return false;
  restartInterval_ = s[0] << 8 | s[1];
  return true;
}

bool JpegMarkerReader::ReadSof(int marker) {
  std::vector<uint8_t>& s = segment_;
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
  comps_.assign(static_cast<size_t>(n), JpegComponent());
  frame_.planes.clear();
  frame_.planes.resize(static_cast<size_t>(n));
  frame_.progressive = marker == JpegMarker::SOF2;
  for (int c = 0; c < n; ++c) {
    const uint8_t* p = &s[6 + 3 * static_cast<size_t>(c)];
    JpegComponent& comp = comps_[static_cast<size_t>(c)];
    JpegPlane& plane = frame_.planes[static_cast<size_t>(c)];
    comp.id = p[0];
    plane.h = p[1] >> 4;
    plane.v = p[1] & 15;
    comp.tq = p[2];
    if (plane.h < 1 || plane.h > 4 || plane.v < 1 || plane.v > 4 || comp.tq > 3) return false;
    for (int k = 0; k < c; ++k)
      if (comps_[static_cast<size_t>(k)].id == comp.id) return false;
    frame_.maxH = std::max(frame_.maxH, plane.h);
    frame_.maxV = std::max(frame_.maxV, plane.v);
  }
  // A second pass, since the maxima are known only after all components have been read.
  for (JpegPlane& plane : frame_.planes) {
    // Each component must reach the picture's size by a whole factor.
    if (frame_.maxH % plane.h || frame_.maxV % plane.v) return false;
    // Rounds up to whole blocks: at width 100 with 4:2:0, luma has (200 + 15) / 16 = 13 and chroma
    // (100 + 15) / 16 = 7.
    plane.blocksW = static_cast<int>(
        (static_cast<uint64_t>(width) * plane.h + 8 * frame_.maxH - 1) / (8 * frame_.maxH));
    plane.blocksH = static_cast<int>(
        (static_cast<uint64_t>(height) * plane.v + 8 * frame_.maxV - 1) / (8 * frame_.maxV));
  }
  frame_.width = width;
  frame_.height = height;
  // Set last, so a frame declined halfway doesn't count as seen.
  sawFrame_ = true;
  return true;
}

bool JpegMarkerReader::Settle() {
  using Colour = JpegColourModel;
  frame_.adobe = adobe_;
  switch (comps_.size()) {
    case 1:
      frame_.colour = Colour::kGrey;
      return true;
    case 3:
      // JFIF outranks Adobe, and the component ids decide only when neither marker came.
      if (jfif_) {
        frame_.colour = Colour::kYCbCr;
      } else if (adobe_) {
        if (adobeTransform_ > 1) return false;  // libjpeg warns and guesses
        frame_.colour = adobeTransform_ == 0 ? Colour::kRgb : Colour::kYCbCr;
      } else {
        const bool rgb = comps_[0].id == 'R' && comps_[1].id == 'G' && comps_[2].id == 'B';
        frame_.colour = rgb ? Colour::kRgb : Colour::kYCbCr;
      }
      return true;
    case 4:
      if (!adobe_ || adobeTransform_ == 0) {
        frame_.colour = Colour::kCmyk;
      } else if (adobeTransform_ == 2) {
        frame_.colour = Colour::kYcck;
      } else {
        return false;
      }
      return true;
  }
  return false;
}

bool JpegMarkerReader::ReadScanHeader(JpegScanHeader* scan) {
  std::vector<uint8_t>& s = segment_;
  if (!sawFrame_ || !ReadSegment(&s) || s.empty()) return false;
  const int ns = s[0];
  if (ns < 1 || ns > 4 || s.size() != 4 + 2 * static_cast<size_t>(ns)) return false;
  // The body is the count, two bytes per component and three closing bytes: with three components
  // it has 10 bytes, and these fields start at index 7.
  scan->ss = s[1 + 2 * ns];
  scan->se = s[2 + 2 * ns];
  scan->ah = s[3 + 2 * ns] >> 4;
  scan->al = s[3 + 2 * ns] & 15;
  scan->members.clear();
  scan->blocksInMcu = 0;
  for (int k = 0; k < ns; ++k) {
    const int id = s[1 + 2 * k];
    size_t c = 0;
    while (c < comps_.size() && comps_[c].id != id) ++c;
    if (c == comps_.size()) return false;
    for (const JpegScanHeader::Member& m : scan->members)
      if (m.index == c) return false;
    scan->members.push_back({c, s[2 + 2 * k] >> 4, s[2 + 2 * k] & 15});
    const JpegPlane& plane = frame_.planes[c];
    scan->blocksInMcu += plane.h * plane.v;
  }
  // A scan of one component isn't interleaved, so its MCU is a single block and the limit doesn't
  // apply, even when 4 x 4 sampling makes the sum 16. Interleaved 4:2:0 gives 4 + 1 + 1 = 6.
  return ns == 1 || scan->blocksInMcu <= kJpegMaxBlocksInMcu;
}

bool JpegMarkerReader::LatchQuantizers(const JpegScanHeader& scan) {
  for (const JpegScanHeader::Member& m : scan.members) {
    JpegComponent& comp = comps_[m.index];
    // Already fixed: a later DQT that redefines the slot must not change a component whose first
    // scan has come. A quantizer of 0 counts as fixed too.
    if (comp.q0 >= 0) continue;
    const QuantTable& t = quant_[comp.tq];
    if (!t.defined) return false;
    std::memcpy(comp.quant, t.values, sizeof comp.quant);
    comp.q0 = t.values[0];
  }
  return true;
}

}  // namespace kvref::jpeg
