// A quick look at a JPEG held in memory, for showing what it is: the
// coding process and size its frame header gives, or why none was found.
#ifndef KVREF_IMAGING_JPEG_PROBE_H_
#define KVREF_IMAGING_JPEG_PROBE_H_

#include <string>

namespace kvref::jpeg {

// What the frame header of a JPEG says.
struct JpegFrameHeader {
  bool found = false;   // a frame header was found
  std::string problem;  // when not found: why ("not a JPEG: ...", "damaged JPEG: ...")
  int width = 0;
  int height = 0;       // 0: given later by a DNL marker
  int components = 0;
  int precision = 0;    // bits per sample
  const char* process = "";  // "baseline", "progressive", ...
};

// Walks the markers of `bytes` up to the first frame header (SOFn), with
// every segment length checked against the bytes there are.
JpegFrameHeader ProbeJpegFrame(const std::string& bytes);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_PROBE_H_
