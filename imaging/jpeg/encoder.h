// Encodes pictures as the JPEG a small viewer shows best: baseline (not
// progressive), Huffman tables optimized for the picture, colour sampled
// 4:2:0, with a JFIF header and no other marker.
#ifndef KVREF_IMAGING_JPEG_ENCODER_H_
#define KVREF_IMAGING_JPEG_ENCODER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/image/image.h"
#include "imaging/resample/row_sink.h"

namespace kvref::jpeg {

constexpr int kDefaultJpegQuality = 85;

// `image` as a JPEG file at `quality` (1 to 100, libjpeg's scale).
std::string EncodeBaselineJpeg(const imaging::Image& image, int quality);

// The same JPEG for a picture of width x height that arrives a row at a
// time, top row first, so that its pixels are never held. What is held
// instead is the encoder's coefficients of the whole picture, from which
// the Huffman tables are made at the end: 3 bytes a pixel at 4:2:0.
class BaselineJpegWriter : public imaging::ResultRows {
 public:
  // Throws Error for a size JPEG cannot hold.
  BaselineJpegWriter(int width, int height, int quality);
  ~BaselineJpegWriter() override;
  BaselineJpegWriter(const BaselineJpegWriter&) = delete;
  BaselineJpegWriter& operator=(const BaselineJpegWriter&) = delete;

  // Row `y` (width pixels of red, green, blue); rows come in order.
  void TakeRow(int y, const uint8_t* rgb) override;
  // The JPEG file, once every row has come.
  std::string Finish();

  struct Compression;

 private:
  std::unique_ptr<Compression> job_;
  int height_;
  int next_ = 0;
};

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_ENCODER_H_
