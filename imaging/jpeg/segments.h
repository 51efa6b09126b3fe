// The marker segments of a JPEG held in memory, found by walking the file
// from its start: every length is checked against the bytes there are.
#ifndef KVREF_IMAGING_JPEG_SEGMENTS_H_
#define KVREF_IMAGING_JPEG_SEGMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/jpeg/marker_codes.h"

namespace kvref::jpeg {

struct JpegSegment {
  uint8_t marker = 0;  // the byte after 0xFF
  size_t start = 0;    // offset of the 0xFF
  size_t size = 0;     // bytes from start, through the end of the payload
  // The payload after the two length bytes; empty for markers without one.
  size_t payload() const { return size > 2 ? start + 4 : start + 2; }
  size_t payloadSize() const { return size > 2 ? size - 4 : 0; }
};

struct JpegLayout {
  // SOI first, then each segment in file order. Entropy-coded data is
  // skipped, not listed.
  std::vector<JpegSegment> segments;
  bool reachedScan = false;  // a start-of-scan segment was found
  size_t end = 0;            // offset just after EOI, or where the walk stopped
  bool reachedEnd = false;   // an EOI was found: bytes from `end` on are trailing data
};

// Walks the JPEG in data[0, n). With `wholeFile` false it stops after the
// first start-of-scan segment (what headers need); else it skips each
// scan's entropy-coded data and goes on to EOI. Bytes that are not a JPEG
// give an empty layout; damage stops the walk where it is found.
JpegLayout WalkJpeg(const uint8_t* data, size_t n, bool wholeFile);

// True when segment `s` of `data` is an application segment `marker` whose
// payload starts with the `idLength` bytes at `id`.
bool SegmentIs(const uint8_t* data, const JpegSegment& s, uint8_t marker, const char* id,
               size_t idLength);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_SEGMENTS_H_
