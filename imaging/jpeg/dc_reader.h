// Makes a Huffman-coded JPEG's picture at 1/8 scale from its blocks' DC
// coefficients alone, which is all that scale needs: each pixel is one
// block's DC. A progressive file is read only as far as its first DC scans,
// so most of it is never read; a sequential one is read whole, but its AC
// codes are skipped, several at a time, without forming a coefficient. No
// coefficient buffer for the whole picture is needed either way.
//
// The reader is narrow on purpose: it takes only files it can decode
// exactly as libjpeg does at this scale (within one level per channel), and
// declines everything else, from arithmetic coding to a damaged scan, so
// that the caller decodes those with libjpeg as before.
#ifndef KVREF_IMAGING_JPEG_DC_READER_H_
#define KVREF_IMAGING_JPEG_DC_READER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/file_io.h"
#include "imaging/image/image.h"
#include "imaging/jpeg/markers.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

// Whether a sequential file's last scan may be read by two threads, the
// second from the middle of its data on (see jpeg_split_scan.h): worth it
// where a core would otherwise be idle and the scan is large. The picture
// is the same either way.
struct JpegSplit {
  bool enabled = false;
  uint64_t fileSize = 0;
  uint64_t minBytes = uint64_t{1} << 20;  // of scan data
  // Once the two meet, the second thread's blocks are placed by two
  // threads where at least this many MCUs are left.
  long minMcusToPlaceInTwo = 2048;
  // The first thread waits for the second where it has caught up with it,
  // rather than reading on alone: for tests, which must see the two meet.
  bool waitForHelper = false;
};

class JpegDcPicture {
 public:
  // Asked once the headers up to the first scan are read, with the
  // picture's width and height: whether to go on, and (in `cancel`, null
  // by default) a flag that stops the reading with an Error once set.
  using Accept = std::function<bool(uint32_t, uint32_t, const std::atomic<bool>** cancel)>;

  // Reads the file open as `fd`: a progressive one up to the end of its
  // first DC scans, a sequential one whole, its AC codes skipped. Returns
  // nothing when the file is not one this reader takes whole, or when
  // `accept` says no.
  static std::unique_ptr<JpegDcPicture> Read(int fd, const Accept& accept,
                                              const JpegSplit& split = JpegSplit());

  uint32_t imageWidth() const { return frame_.width; }
  uint32_t imageHeight() const { return frame_.height; }
  bool progressive() const { return frame_.progressive; }
  // The picture at 1/8: one pixel per 8 x 8 block of the full picture.
  int width() const { return static_cast<int>((frame_.width + 7) / 8); }
  int height() const { return static_cast<int>((frame_.height + 7) / 8); }
  // Row `y` of the 1/8 picture as red, green, blue: width() * 3 bytes.
  void Row(int y, uint8_t* rgb) const;
  bool grey() const { return frame_.colour == Colour::kGrey; }
  // Whether a second thread read part of the picture (see JpegSplit).
  bool splitRead() const { return splitRead_; }

  using Colour = JpegColourModel;
  using Plane = JpegPlane;

 private:
  JpegDcPicture() = default;
  friend class DcScanDecoder;

  JpegFrame frame_;
  bool splitRead_ = false;
  mutable std::vector<uint8_t> scratch_;  // Row's repeated values
};

// Makes the targets `plan` asks for from the DC coefficients of `file` when
// the decoder would work at 1/8 for all of them anyway (see JpegReduction)
// and the reader takes the file; nothing otherwise. Stops with an Error once a
// target's cancel flag is set.
std::optional<imaging::DecodedPicture> DecodeJpegFromDcScans(const InputFile& file,
                                                    const imaging::TargetPlanner& plan);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_DC_READER_H_
