// Reads a progressive Huffman-coded JPEG only as far as its first DC scans
// and makes the picture at 1/8 scale from them: there each pixel is its
// block's DC coefficient alone, so the rest of the file (most of it) is
// never read and no coefficient buffer for the whole picture is needed.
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
#include "imaging/image.h"
#include "imaging/picture.h"

class JpegDcPicture {
 public:
  // Asked once the headers up to the first scan are read, with the
  // picture's width and height: whether to go on, and (in `cancel`, null
  // by default) a flag that stops the reading with an Error once set.
  using Accept = std::function<bool(uint32_t, uint32_t, const std::atomic<bool>** cancel)>;

  // Reads the file open as `fd` up to the end of its first DC scans.
  // Returns nothing when the file is not a progressive Huffman JPEG this
  // reader takes whole, or when `accept` says no.
  static std::unique_ptr<JpegDcPicture> Read(int fd, const Accept& accept);

  uint32_t imageWidth() const { return imageWidth_; }
  uint32_t imageHeight() const { return imageHeight_; }
  // The picture at 1/8: one pixel per 8 x 8 block of the full picture.
  int width() const { return width_; }
  int height() const { return height_; }
  // Row `y` of the 1/8 picture as red, green, blue: width() * 3 bytes.
  void Row(int y, uint8_t* rgb) const;
  bool grey() const { return colour_ == Colour::kGrey; }

  // Colour models, as libjpeg tells them from the markers.
  enum class Colour { kGrey, kYCbCr, kRgb, kCmyk, kYcck };

  struct Plane {
    int h = 1, v = 1;          // sampling factors
    int blocksW = 0, blocksH = 0;
    std::vector<uint8_t> value;  // per block, the block's mean sample
  };

 private:
  JpegDcPicture() = default;
  friend class DcScanDecoder;

  uint32_t imageWidth_ = 0, imageHeight_ = 0;
  int width_ = 0, height_ = 0;
  int maxH_ = 1, maxV_ = 1;
  Colour colour_ = Colour::kYCbCr;
  bool adobe_ = false;  // CMYK and YCCK are then stored inverted
  std::vector<Plane> planes_;
};

// Makes the targets `plan` asks for from the DC scans of `file` when the
// decoder would work at 1/8 for all of them anyway (see JpegReduction) and
// the reader takes the file; nothing otherwise. Stops with an Error once a
// target's cancel flag is set.
std::optional<DecodedPicture> DecodeJpegFromDcScans(const InputFile& file,
                                                    const TargetPlanner& plan);

#endif  // KVREF_IMAGING_JPEG_DC_READER_H_
