#include "imaging/resample/target_results.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/error.h"
#include "imaging/resample/scaler.h"

namespace kvref::imaging {

class TargetResults::Result {
 public:
  virtual ~Result() = default;
  virtual RowSink* sink() = 0;
  virtual Image Take() = 0;
};

namespace {

class ScaledResult : public TargetResults::Result {
 public:
  template <typename... Args>
  explicit ScaledResult(Args&&... args) : scaler_(std::forward<Args>(args)...) {}
  RowSink* sink() override { return &scaler_; }
  Image Take() override { return scaler_.Finish(); }

 private:
  Scaler scaler_;
};

class CopiedResult : public TargetResults::Result, public RowSink {
 public:
  CopiedResult(int width, int height) : image_(width, height) {}
  RowSink* sink() override { return this; }
  Image Take() override { return std::move(image_); }

  void AddRow(int y, const uint8_t* rgb) override {
    if (y < 0 || y >= image_.height) return;
    std::memcpy(image_.row(y), rgb, static_cast<size_t>(image_.width) * 3);
  }
  void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) override {
    if (y < 0 || y >= image_.height || stepX < 1 || firstX < 0) return;
    for (int k = 0; k < count; ++k) {
      const long x = firstX + static_cast<long>(k) * stepX;
      if (x >= image_.width) break;
      std::memcpy(image_.row(y) + x * 3, rgb + static_cast<size_t>(k) * 3, 3);
    }
  }

 private:
  Image image_;
};

}  // namespace

TargetResults::TargetResults(const std::vector<Target>& targets, uint32_t pictureW,
                             uint32_t pictureH, int cols, int rows, int reduction) {
  cancel_ = CancelOf(targets);
  // The reduced picture spans picture/reduction units; when that is not a
  // whole number the last column and row cover only part of one.
  double extentX = static_cast<double>(pictureW) / reduction;
  double extentY = static_cast<double>(pictureH) / reduction;
  if (!(extentX > cols - 1 && extentX <= cols)) extentX = cols;
  if (!(extentY > rows - 1 && extentY <= rows)) extentY = rows;
  const double unitX = extentX * reduction / pictureW, unitY = extentY * reduction / pictureH;

  for (const Target& t : targets) {
    Window w{0, 0, extentX, extentY};
    if (!t.window.whole()) {
      // Into decoded units, kept inside the picture.
      w.x = std::clamp(t.window.x / reduction * unitX, 0.0, extentX);
      w.y = std::clamp(t.window.y / reduction * unitY, 0.0, extentY);
      w.width = std::min(t.window.width / reduction * unitX, extentX - w.x);
      w.height = std::min(t.window.height / reduction * unitY, extentY - w.y);
      if (!(w.width > 0) || !(w.height > 0))
        throw Error("cannot take a window of " + std::to_string(t.window.width) + " x " +
                    std::to_string(t.window.height) + " from a picture of " +
                    std::to_string(pictureW) + " x " + std::to_string(pictureH));
    }
    if (t.window.whole() && t.width == cols && t.height == rows && extentX == cols &&
        extentY == rows)
      results_.push_back(std::make_unique<CopiedResult>(cols, rows));
    else
      results_.push_back(
          std::make_unique<ScaledResult>(cols, rows, extentX, extentY, w, t.width, t.height));
    fan_.Add(results_.back()->sink());
  }
}

TargetResults::~TargetResults() = default;

std::vector<Image> TargetResults::Finish() {
  std::vector<Image> images;
  for (auto& r : results_) images.push_back(r->Take());
  return images;
}

}  // namespace kvref::imaging
