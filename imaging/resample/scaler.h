// Resizes a picture that arrives one row at a time to an exact size, keeping
// only one accumulator per target pixel. Each axis is handled on its own: an
// axis that shrinks (or stays) is box-filtered with exact fractional
// coverage, so every source pixel counts by the area it shares with a target
// pixel; an axis that grows is interpolated linearly between pixel centres.
#ifndef KVREF_IMAGING_RESAMPLE_SCALER_H_
#define KVREF_IMAGING_RESAMPLE_SCALER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "common/large_buffer.h"
#include "imaging/image/image.h"
#include "imaging/resample/row_sink.h"
#include "imaging/resample/target.h"

namespace kvref::imaging {

class Scaler : public RowSink {
 public:
  // The source has `srcCols` x `srcRows` pixels that cover `extentX` x
  // `extentY` units of picture: the last column (row) may cover only part of
  // a unit, as when a JPEG decoded at 1/8 ends in a partial block, so
  // srcCols - 1 < extentX <= srcCols. The result is `dstW` x `dstH`.
  Scaler(int srcCols, int srcRows, double extentX, double extentY, int dstW, int dstH)
      : Scaler(srcCols, srcRows, extentX, extentY, Window{0, 0, extentX, extentY}, dstW, dstH) {}
  // Only `window` of the source (in the same units as the extent, inside
  // it) becomes the result; the rest of each row is never read.
  Scaler(int srcCols, int srcRows, double extentX, double extentY, const Window& window,
         int dstW, int dstH);
  // A source whose pixels all cover a whole unit.
  Scaler(int srcCols, int srcRows, int dstW, int dstH)
      : Scaler(srcCols, srcRows, srcCols, srcRows, dstW, dstH) {}

  // Adds source row `y` (0 at the top): srcCols pixels of red, green, blue.
  // Rows may come in any order; each should come once.
  void AddRow(int y, const uint8_t* rgb) override;
  // Adds the pixels x = firstX + k * stepX (k < count) of row `y`, as an
  // interlaced picture delivers them; `rgb` holds `count` pixels.
  void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) override;

  // The scaled picture, each value rounded to the nearest integer.
  Image Finish() const;

  // Hands each row of the scaled picture to `out` (rounded as Finish
  // rounds) as soon as every source row it is made from has come, top row
  // first, and holds only the rows not yet handed on. Called before the
  // first row. Rows that come in parts (AddSparseRow) are held until
  // FinishRows. FinishRows then hands on what is left; Finish is not used.
  void StreamTo(ResultRows* out);
  void FinishRows();

  // A pixel's red, green and blue, and a fourth lane, as the machine's
  // vector operations take them (SSE2, WebAssembly's 128-bit ones).
  typedef float Lanes __attribute__((vector_size(16)));

  int srcCols() const { return srcCols_; }
  int srcRows() const { return srcRows_; }

  // One target pixel's share of a run of source pixels along one axis.
  struct Taps {
    int first = 0;             // first source index
    std::vector<float> weight; // weights of first, first + 1, ...; they sum to 1
  };
  // The taps of every target index along an axis of `srcCount` pixels
  // covering `extent` units, scaled to `dstCount`.
  static std::vector<Taps> AxisTaps(int srcCount, double extent, int dstCount) {
    return AxisTaps(srcCount, extent, 0, extent, dstCount);
  }
  // The same for the part of the axis from `offset` to `offset + span`.
  static std::vector<Taps> AxisTaps(int srcCount, double extent, double offset, double span,
                                    int dstCount);

 private:
  int srcCols_, srcRows_, dstW_, dstH_;
  // Horizontal: per target column, a run of source columns.
  std::vector<int> colFirst_, colCount_, colWeightAt_;
  std::vector<float> colWeights_;
  // Vertical: per source row, the target rows it feeds and with what weight.
  std::vector<int> rowTapAt_;  // srcRows + 1 offsets into rowTapDst_/rowTapWeight_
  std::vector<int> rowTapDst_;
  std::vector<float> rowTapWeight_;

  // dstW * dstH * 3, filled in at once: for a thumbnail, faulting its
  // pages in one by one took longer than all the rows it gathers.
  std::unique_ptr<LargeBuffer> accStore_;
  float* acc_ = nullptr;
  size_t accSize_ = 0;
  std::vector<float> scaledRow_;   // dstW * 3, and a spare value
  // The source row's values the taps read, [spanBegin_, spanEnd_), as
  // floats, and a spare value.
  std::vector<float> floatRow_;
  size_t spanBegin_ = 0, spanEnd_ = 0;
  std::vector<uint8_t> sparse_;    // srcCols * 3, for AddSparseRow

  // Streaming (StreamTo): each target row's accumulator, made when first
  // fed and dropped once handed on, and how many source rows it still
  // waits for.
  ResultRows* out_ = nullptr;
  std::vector<std::vector<float>> rowAcc_;
  std::vector<int> waiting_;
  int nextOut_ = 0;
  bool inParts_ = false;  // a row came in parts: nothing goes before FinishRows
  std::vector<uint8_t> outRow_;
  float* AccumulatorRow(int d);
  void HandOn(int d);
};

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_SCALER_H_
