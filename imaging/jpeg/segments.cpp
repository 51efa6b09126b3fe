#include "imaging/jpeg/segments.h"

#include <cstring>

namespace kvref::jpeg {

namespace {

// The offset of the next marker after entropy-coded data starting at `at`:
// 0xFF followed by anything but a stuffed zero, a restart marker or more
// 0xFF fill. Returns n when there is none.
size_t SkipEntropyData(const uint8_t* data, size_t n, size_t at) {
  for (size_t i = at; i + 1 < n; ++i) {
    if (data[i] != 0xFF) continue;
    const uint8_t next = data[i + 1];
    if (next == 0x00 || IsRestart(next) || next == 0xFF) continue;
    return i;
  }
  return n;
}

}  // namespace

JpegLayout WalkJpeg(const uint8_t* data, size_t n, bool wholeFile) {
  JpegLayout layout;
  if (n < 2 || data[0] != 0xFF || data[1] != JpegMarker::SOI) return layout;
  layout.segments.push_back({JpegMarker::SOI, 0, 2});
  size_t pos = 2;
  for (;;) {
    layout.end = pos;
    // Fill bytes (0xFF) may come before a marker.
    size_t at = pos;
    while (at < n && data[at] == 0xFF && at + 1 < n && data[at + 1] == 0xFF) ++at;
    if (at + 2 > n || data[at] != 0xFF) return layout;
    const uint8_t marker = data[at + 1];
    if (marker == 0x00) return layout;
    if (StandsAlone(marker)) {
      layout.segments.push_back({marker, at, 2});
      pos = at + 2;
      if (marker == JpegMarker::EOI) {
        layout.end = pos;
        layout.reachedEnd = true;
        return layout;
      }
      continue;
    }
    if (at + 4 > n) return layout;
    const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > n - at - 2) return layout;
    layout.segments.push_back({marker, at, 2 + length});
    pos = at + 2 + length;
    if (marker == JpegMarker::SOS) {
      layout.reachedScan = true;
      if (!wholeFile) {
        layout.end = pos;
        return layout;
      }
      pos = SkipEntropyData(data, n, pos);
    }
  }
}

bool SegmentIs(const uint8_t* data, const JpegSegment& s, uint8_t marker, const char* id,
               size_t idLength) {
  return s.marker == marker && s.payloadSize() >= idLength &&
         std::memcmp(data + s.payload(), id, idLength) == 0;
}

}  // namespace kvref::jpeg
