#include "imaging/resample/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/error.h"

namespace kvref::imaging {

std::vector<Scaler::Taps> Scaler::AxisTaps(int srcCount, double extent, double offset,
                                           double span, int dstCount) {
  std::vector<Taps> taps(static_cast<size_t>(dstCount));
  if (span >= dstCount) {
    // Shrinking: target pixel i covers offset + [i, i + 1) * step of the
    // source; each source pixel j covers [j, j + 1), the last one only up
    // to `extent`.
    const double step = span / dstCount;
    for (int i = 0; i < dstCount; ++i) {
      const double lo = offset + i * step;
      const double hi = (i + 1 == dstCount) ? offset + span : offset + (i + 1) * step;
      int first = std::min(static_cast<int>(std::floor(lo)), srcCount - 1);
      int last = std::min(static_cast<int>(std::ceil(hi)) - 1, srcCount - 1);
      if (last < first) last = first;
      Taps& t = taps[static_cast<size_t>(i)];
      t.first = first;
      double sum = 0;
      std::vector<double> w;
      for (int j = first; j <= last; ++j) {
        double overlap = std::min({hi, j + 1.0, extent}) - std::max(lo, static_cast<double>(j));
        if (overlap < 0) overlap = 0;
        w.push_back(overlap);
        sum += overlap;
      }
      // Trailing slivers thinner than rounding noise are dropped.
      while (w.size() > 1 && w.back() < 1e-9 * step) {
        sum -= w.back();
        w.pop_back();
      }
      while (w.size() > 1 && w.front() < 1e-9 * step) {
        sum -= w.front();
        w.erase(w.begin());
        ++t.first;
      }
      for (double v : w) t.weight.push_back(static_cast<float>(sum > 0 ? v / sum : 1.0 / w.size()));
    }
  } else {
    // Growing: sample between the two nearest pixel centres (j + 0.5),
    // holding the edge pixels' values beyond the outermost centres.
    const double step = span / dstCount;
    for (int i = 0; i < dstCount; ++i) {
      double u = offset + (i + 0.5) * step - 0.5;
      Taps& t = taps[static_cast<size_t>(i)];
      if (u <= 0) {
        t.first = 0;
        t.weight = {1.0f};
      } else if (u >= srcCount - 1) {
        t.first = srcCount - 1;
        t.weight = {1.0f};
      } else {
        int j = static_cast<int>(std::floor(u));
        double f = u - j;
        t.first = j;
        t.weight = {static_cast<float>(1 - f), static_cast<float>(f)};
      }
    }
  }
  return taps;
}

Scaler::Scaler(int srcCols, int srcRows, double extentX, double extentY, const Window& window,
               int dstW, int dstH)
    : srcCols_(srcCols), srcRows_(srcRows), dstW_(dstW), dstH_(dstH) {
  if (srcCols < 1 || srcRows < 1 || dstW < 1 || dstH < 1 || !(extentX > srcCols - 1) ||
      !(extentX <= srcCols) || !(extentY > srcRows - 1) || !(extentY <= srcRows) ||
      !(window.x >= 0) || !(window.y >= 0) || !(window.width > 0) || !(window.height > 0) ||
      !(window.x + window.width <= extentX * (1 + 1e-9)) ||
      !(window.y + window.height <= extentY * (1 + 1e-9)))
    throw Error("cannot scale a picture of " + std::to_string(srcCols) + " x " +
                std::to_string(srcRows) + " pixels to " + std::to_string(dstW) + " x " +
                std::to_string(dstH));

  for (const Taps& t : AxisTaps(srcCols, extentX, window.x, window.width, dstW)) {
    colFirst_.push_back(t.first);
    colCount_.push_back(static_cast<int>(t.weight.size()));
    colWeightAt_.push_back(static_cast<int>(colWeights_.size()));
    colWeights_.insert(colWeights_.end(), t.weight.begin(), t.weight.end());
  }

  // Turn the per-target-row taps around so that each arriving source row
  // knows which accumulator rows it feeds.
  std::vector<Taps> rows = AxisTaps(srcRows, extentY, window.y, window.height, dstH);
  std::vector<int> count(static_cast<size_t>(srcRows) + 1, 0);
  for (const Taps& t : rows)
    for (size_t k = 0; k < t.weight.size(); ++k) ++count[static_cast<size_t>(t.first) + k];
  rowTapAt_.assign(static_cast<size_t>(srcRows) + 1, 0);
  for (int y = 0; y < srcRows; ++y) rowTapAt_[y + 1] = rowTapAt_[y] + count[y];
  rowTapDst_.resize(static_cast<size_t>(rowTapAt_[srcRows]));
  rowTapWeight_.resize(rowTapDst_.size());
  std::vector<int> fill(rowTapAt_.begin(), rowTapAt_.end() - 1);
  for (int d = 0; d < dstH; ++d) {
    const Taps& t = rows[static_cast<size_t>(d)];
    for (size_t k = 0; k < t.weight.size(); ++k) {
      int at = fill[static_cast<size_t>(t.first) + k]++;
      rowTapDst_[at] = d;
      rowTapWeight_[at] = t.weight[k];
    }
  }

  accSize_ = static_cast<size_t>(dstW) * dstH * 3;
  accStore_.reset(new LargeBuffer(accSize_ * sizeof(float)));  // zeros are 0.0f
  acc_ = static_cast<float*>(accStore_->data());
  scaledRow_.assign(static_cast<size_t>(dstW) * 3 + 1, 0.0f);
  // The source columns the taps reach, and one value past them for the
  // fourth lane of the last pixel's vector.
  spanBegin_ = SIZE_MAX;
  for (int i = 0; i < dstW; ++i) {
    spanBegin_ = std::min(spanBegin_, static_cast<size_t>(colFirst_[i]) * 3);
    spanEnd_ = std::max(spanEnd_, static_cast<size_t>(colFirst_[i] + colCount_[i]) * 3);
  }
  floatRow_.assign(spanEnd_ + 1, 0.0f);
}

namespace {

inline Scaler::Lanes LoadLanes(const float* p) {
  Scaler::Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void Scaler::AddRow(int y, const uint8_t* rgb) {
  if (y < 0 || y >= srcRows_) return;
  const int tapBegin = rowTapAt_[y], tapEnd = rowTapAt_[y + 1];
  if (tapBegin == tapEnd) return;  // no target row samples this one

  // The columns the taps read, as floats, once: then each tap is one
  // multiply and one add of a vector holding a pixel's red, green and blue
  // (and the next pixel's red, which lands in a lane nobody reads). Each
  // channel is summed in the same order as one at a time would sum it, so
  // the sums are the same to the last bit.
  float* const columns = floatRow_.data();
  for (size_t k = spanBegin_; k < spanEnd_; ++k) columns[k] = rgb[k];
  // Four target pixels at a time, their sums side by side, so that one
  // pixel's additions need not wait for each other's.
  constexpr int kAtOnce = 4;
  float* out = scaledRow_.data();
  for (int i = 0; i < dstW_; i += kAtOnce) {
    const int count = std::min(kAtOnce, dstW_ - i);
    const float* p[kAtOnce];
    const float* w[kAtOnce];
    int n[kAtOnce];
    Lanes sum[kAtOnce] = {};
    int common = INT32_MAX;
    for (int j = 0; j < count; ++j) {
      p[j] = columns + static_cast<size_t>(colFirst_[i + j]) * 3;
      w[j] = colWeights_.data() + colWeightAt_[i + j];
      n[j] = colCount_[i + j];
      common = std::min(common, n[j]);
    }
    if (count == kAtOnce) {
      for (int k = 0; k < common; ++k)
        for (int j = 0; j < kAtOnce; ++j) sum[j] += w[j][k] * LoadLanes(p[j] + 3 * k);
    } else {
      common = 0;
    }
    for (int j = 0; j < count; ++j) {
      for (int k = common; k < n[j]; ++k) sum[j] += w[j][k] * LoadLanes(p[j] + 3 * k);
      // The row has a spare value at its end for the last one's fourth lane.
      std::memcpy(out + 3 * (i + j), &sum[j], sizeof sum[j]);
    }
  }

  const size_t rowValues = static_cast<size_t>(dstW_) * 3;
  for (int t = tapBegin; t < tapEnd; ++t) {
    float* a = AccumulatorRow(rowTapDst_[t]);
    const float w = rowTapWeight_[t];
    for (size_t k = 0; k < rowValues; ++k) a[k] += w * out[k];
  }
  if (!out_) return;
  for (int t = tapBegin; t < tapEnd; ++t) --waiting_[rowTapDst_[t]];
  if (inParts_) return;
  while (nextOut_ < dstH_ && waiting_[nextOut_] <= 0) HandOn(nextOut_++);
}

float* Scaler::AccumulatorRow(int d) {
  const size_t rowValues = static_cast<size_t>(dstW_) * 3;
  if (!out_) return acc_ + static_cast<size_t>(d) * rowValues;
  std::vector<float>& row = rowAcc_[static_cast<size_t>(d)];
  if (row.empty()) row.assign(rowValues, 0.0f);
  return row.data();
}

void Scaler::HandOn(int d) {
  std::vector<float>& row = rowAcc_[static_cast<size_t>(d)];
  outRow_.assign(static_cast<size_t>(dstW_) * 3, 0);
  for (size_t k = 0; k < row.size(); ++k) {
    const float v = std::floor(row[k] + 0.5f);
    outRow_[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  std::vector<float>().swap(row);
  out_->TakeRow(d, outRow_.data());
}

void Scaler::StreamTo(ResultRows* out) {
  out_ = out;
  accStore_.reset();
  acc_ = nullptr;
  accSize_ = 0;
  rowAcc_.assign(static_cast<size_t>(dstH_), std::vector<float>());
  waiting_.assign(static_cast<size_t>(dstH_), 0);
  for (int d : rowTapDst_) ++waiting_[d];
}

void Scaler::FinishRows() {
  // Rows a decoder never delivered count as black, as in Finish.
  while (nextOut_ < dstH_) HandOn(nextOut_++);
}

void Scaler::AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) {
  if (y < 0 || y >= srcRows_ || stepX < 1 || firstX < 0) return;
  inParts_ = true;
  // The filter is linear, so the pixels missing from this row add nothing
  // when they stand as zeros; they arrive with another pass.
  sparse_.assign(static_cast<size_t>(srcCols_) * 3, 0);
  for (int k = 0; k < count; ++k) {
    long x = firstX + static_cast<long>(k) * stepX;
    if (x >= srcCols_) break;
    std::memcpy(&sparse_[static_cast<size_t>(x) * 3], rgb + static_cast<size_t>(k) * 3, 3);
  }
  AddRow(y, sparse_.data());
}

Image Scaler::Finish() const {
  Image out(dstW_, dstH_);
  for (size_t k = 0; k < accSize_; ++k) {
    float v = std::floor(acc_[k] + 0.5f);
    out.rgb[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return out;
}

}  // namespace kvref::imaging
