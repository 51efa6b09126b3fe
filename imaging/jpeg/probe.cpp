/*
 * Finds a JPEG's first frame header by hopping from marker to marker, and reports its fields or a
 * sentence saying why there is none. Each turn of the loop skips fill bytes, reads one marker and
 * checks its segment's length against the bytes left before using or skipping the contents.
 * Failures leave through Problem, so found stays false and the numeric fields stay 0.
 * Entropy-coded data is never walked, because a scan before the frame header ends the search.
 */
#include "imaging/jpeg/probe.h"

#include <cstddef>
#include <cstdint>

#include "imaging/jpeg/marker_codes.h"

namespace kvref::jpeg {

namespace {

// The coding process of each start-of-frame marker, SOF0 to SOF15; DHT,
// JPG and DAC share the range and are no frame headers.
const char* ProcessName(unsigned marker) {
  static const char* const kProcesses[16] = {
      "baseline", "extended sequential", "progressive", "lossless",
      nullptr, "differential sequential", "differential progressive", "differential lossless",
      nullptr, "extended sequential, arithmetic", "progressive, arithmetic", "lossless, arithmetic",
      nullptr, "differential sequential, arithmetic", "differential progressive, arithmetic",
      "differential lossless, arithmetic"};
  // A null result makes the caller skip the segment by its length, as it does for tables and
  // application data.
  return IsStartOfFrame(static_cast<uint8_t>(marker)) ? kProcesses[marker - JpegMarker::SOF0] : nullptr;
}

JpegFrameHeader Problem(const std::string& why) {
  JpegFrameHeader frame;
  frame.problem = why;
  return frame;
}

}  // namespace

JpegFrameHeader ProbeJpegFrame(const std::string& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 2 || b[0] != 0xFF || b[1] != JpegMarker::SOI)
    return Problem("not a JPEG (it does not start with the bytes FF D8)");
  const auto at = [](size_t pos) { return "at byte " + std::to_string(pos); };
  size_t pos = 2;
  for (;;) {
    if (pos >= size) return Problem("damaged JPEG: it ends before its frame header");
    if (b[pos] != 0xFF) return Problem("damaged JPEG: no marker " + at(pos));
    // Error messages give the position of the first FF, before any fill bytes.
    const size_t markerAt = pos;
    while (pos < size && b[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return Problem("damaged JPEG: it ends before its frame header");
    const unsigned marker = b[pos++];
    if (marker == JpegMarker::EOI) return Problem("damaged JPEG: it ends (EOI) before any frame header");
    if (marker == JpegMarker::SOS) return Problem("damaged JPEG: its scan starts before any frame header");
    if (marker == 0x00 || marker == JpegMarker::SOI)
      return Problem("damaged JPEG: an unexpected marker " + at(markerAt));
    if (marker == JpegMarker::TEM || IsRestart(static_cast<uint8_t>(marker))) continue;  // no length

    if (size - pos < 2) return Problem("damaged JPEG: it ends inside the segment " + at(markerAt));
    const size_t length = (size_t{b[pos]} << 8) | b[pos + 1];
    if (length < 2)
      return Problem("damaged JPEG: the segment " + at(markerAt) + " gives the length " +
                     std::to_string(length));
    // Comparing with the remainder avoids a sum, and pos never exceeds size here, so the
    // subtraction cannot wrap. Passing this check also keeps pos within size after the skip below.
    if (size - pos < length)
      return Problem("damaged JPEG: it ends inside the segment " + at(markerAt));
    if (const char* process = ProcessName(marker)) {
      // Precision (1), height (2), width (2), component count (1).
      if (length < 8)
        return Problem("damaged JPEG: the frame header " + at(markerAt) + " is cut short");
      JpegFrameHeader frame;
      frame.found = true;
      frame.process = process;
      // Offsets count from the length field, so the contents start at pos + 2. The bytes 00 11 08
      // 01 E0 02 80 03 give length 17, precision 8, height 480, width 640 and 3 components.
      frame.precision = b[pos + 2];
      frame.height = (b[pos + 3] << 8) | b[pos + 4];
      frame.width = (b[pos + 5] << 8) | b[pos + 6];
      frame.components = b[pos + 7];
      if (frame.width == 0)
        return Problem("damaged JPEG: the frame header " + at(markerAt) + " gives a width of 0");
      return frame;
    }
    // The length includes its own two bytes, so this lands exactly on the next marker.
    pos += length;
  }
}

}  // namespace kvref::jpeg
