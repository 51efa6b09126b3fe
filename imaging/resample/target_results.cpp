/*
 * Builds the results of several targets from one pass over a decoded picture. The constructor
 * turns each target's window into decoded pixels, chooses a copying or a scaling result for it and
 * registers that result's sink with the fan-out, so it must run before the first row. Rows then
 * arrive through the fan-out, and Finish collects the pictures once the last row is in. Streaming
 * targets get their rows through colour-converting wrappers, which share one transform.
 */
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

// Converts each row's colours before handing it on. The conversion is the
// one DecodePicture applies to a held result, pixel for pixel.
class TargetResults::ColouredRows : public ResultRows {
 public:
  ColouredRows(ResultRows* out, const ColourTransform* colour, int width)
      : out_(out), colour_(colour), row_(width, 1) {}
  void TakeRow(int y, const uint8_t* rgb) override {
    if (!colour_) {
      out_->TakeRow(y, rgb);
      return;
    }
    // The incoming row is const and the transform works in place, so the row is converted in a
    // one-row picture that is reused for each call.
    std::memcpy(row_.rgb.data(), rgb, row_.rgb.size());
    colour_->Apply(row_);
    out_->TakeRow(y, row_.rgb.data());
  }

 private:
  ResultRows* out_;
  const ColourTransform* colour_;
  Image row_;
};

namespace {

class ScaledResult : public TargetResults::Result {
 public:
  template <typename... Args>
  explicit ScaledResult(ResultRows* out, Args&&... args)
      : scaler_(std::forward<Args>(args)...), streamed_(out != nullptr) {
    if (out) scaler_.StreamTo(out);
  }
  RowSink* sink() override { return &scaler_; }
  Image Take() override {
    if (!streamed_) return scaler_.Finish();
    // Ends the stream; the empty picture keeps this target's place in the list Finish returns.
    scaler_.FinishRows();
    return Image();
  }

 private:
  Scaler scaler_;
  bool streamed_;
};

// The decoded rows as they are, handed on in order: a row that comes
// early, or in parts, waits until the rows above it have gone.
class StreamedCopy : public TargetResults::Result, public RowSink {
 public:
  StreamedCopy(ResultRows* out, int width, int height)
      : out_(out), width_(width), held_(static_cast<size_t>(height)) {}
  RowSink* sink() override { return this; }
  Image Take() override {
    inParts_ = false;
    // Rows never delivered are black, as in a held result.
    while (next_ < static_cast<int>(held_.size())) {
      std::vector<uint8_t>& row = held_[static_cast<size_t>(next_)];
      if (row.empty()) row.assign(RowBytes(), 0);
      HandOnNext();
    }
    return Image();
  }

  void AddRow(int y, const uint8_t* rgb) override {
    // A row above next_ has gone out already and cannot be changed, so it is dropped; since next_
    // starts at 0 this turns away negative rows too.
    if (y < next_ || y >= static_cast<int>(held_.size())) return;
    // The row that is due goes straight out without being held and releases those waiting behind
    // it: with arrivals 0, 2, 1, row 2 is held until row 1 has gone.
    if (y == next_ && !inParts_) {
      out_->TakeRow(next_++, rgb);
      HandOnReady();
      return;
    }
    held_[static_cast<size_t>(y)].assign(rgb, rgb + RowBytes());
  }
  void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) override {
    if (y < next_ || y >= static_cast<int>(held_.size()) || stepX < 1 || firstX < 0) return;
    // From here on a held row may still lack pixels, and nothing tells when it is full, so even
    // complete rows are held until Take.
    inParts_ = true;
    std::vector<uint8_t>& row = held_[static_cast<size_t>(y)];
    if (row.empty()) row.assign(RowBytes(), 0);
    for (int k = 0; k < count; ++k) {
      const long x = firstX + static_cast<long>(k) * stepX;
      // With width 20, firstX 4 and stepX 8, pixels land at x 4 and 12, and 20 ends the loop.
      if (x >= width_) break;
      std::memcpy(row.data() + x * 3, rgb + static_cast<size_t>(k) * 3, 3);
    }
  }

 private:
  size_t RowBytes() const { return static_cast<size_t>(width_) * 3; }
  void HandOnNext() {
    std::vector<uint8_t>& row = held_[static_cast<size_t>(next_)];
    out_->TakeRow(next_++, row.data());
    // Swapping with an empty vector gives the memory back, which clear() need not do; the row's
    // pointer is thus good only during TakeRow.
    std::vector<uint8_t>().swap(row);
  }
  void HandOnReady() {
    while (next_ < static_cast<int>(held_.size()) && !held_[static_cast<size_t>(next_)].empty())
      HandOnNext();
  }

  ResultRows* out_;
  int width_;
  std::vector<std::vector<uint8_t>> held_;
  int next_ = 0;
  bool inParts_ = false;
};

class CopiedResult : public TargetResults::Result, public RowSink {
 public:
  CopiedResult(int width, int height) : image_(width, height) {}
  RowSink* sink() override { return this; }
  Image Take() override { return std::move(image_); }

  // Rows land at their own place, so they may come in any order, and a repeated row overwrites the
  // earlier one.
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
                             uint32_t pictureH, int cols, int rows, int reduction,
                             const ColourTag& colour) {
  cancel_ = CancelOf(targets);
  for (const Target& t : targets) {
    if (!t.rows || rowColour_) continue;
    // Any warning about the colours is DecodePicture's to give, once.
    WarningCollector quiet;
    rowColour_ = std::make_unique<ColourTransform>(colour, std::string());
  }
  // The reduced picture spans picture/reduction units; when that is not a
  // whole number the last column and row cover only part of one.
  double extentX = static_cast<double>(pictureW) / reduction;
  double extentY = static_cast<double>(pictureH) / reduction;
  // A picture 803 wide at reduction 4 spans 200.75 units, which fits 201 columns and is kept.
  // Against 200 columns it does not fit, so the extent becomes 200 and unitX 800/803, which
  // shrinks windows to match.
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
      // Nothing is left after clamping: at full size, x 70 in a picture 64 wide clamps to 64 and
      // leaves a width of 0.
      if (!(w.width > 0) || !(w.height > 0))
        throw Error("cannot take a window of " + std::to_string(t.window.width) + " x " +
                    std::to_string(t.window.height) + " from a picture of " +
                    std::to_string(pictureW) + " x " + std::to_string(pictureH));
    }
    ResultRows* out = nullptr;
    if (t.rows) {
      // Wrappers and results are each allocated on their own, so the pointers taken here survive
      // growth of the vectors.
      coloured_.push_back(std::make_unique<ColouredRows>(
          t.rows, rowColour_->identity() ? nullptr : rowColour_.get(), t.width));
      out = coloured_.back().get();
    }
    // A partly covered last column or row rules out copying: an extent of 200.75 against 201
    // columns goes to the scaler even when the target is 201 wide.
    const bool copied = t.window.whole() && t.width == cols && t.height == rows &&
                        extentX == cols && extentY == rows;
    if (copied && out)
      results_.push_back(std::make_unique<StreamedCopy>(out, cols, rows));
    else if (copied)
      results_.push_back(std::make_unique<CopiedResult>(cols, rows));
    else
      results_.push_back(
          std::make_unique<ScaledResult>(out, cols, rows, extentX, extentY, w, t.width, t.height));
    fan_.Add(results_.back()->sink());
  }
}

// Defined here, where Result and ColouredRows are complete, as unique_ptr needs to delete them.
TargetResults::~TargetResults() = default;

// Take moves held pictures out and completes streamed ones, so this is to be called once, after
// the last row.
std::vector<Image> TargetResults::Finish() {
  std::vector<Image> images;
  for (auto& r : results_) images.push_back(r->Take());
  return images;
}

std::vector<Target> TargetsHeld(std::vector<Target> targets) {
  for (Target& t : targets) t.rows = nullptr;
  return targets;
}

void HandOnHeldResults(const std::vector<Target>& targets, std::vector<Image>* results) {
  for (size_t i = 0; i < targets.size() && i < results->size(); ++i) {
    if (!targets[i].rows) continue;
    Image& image = (*results)[i];
    // No conversion happens here, so the pixels must already have their final colours.
    for (int y = 0; y < image.height; ++y) targets[i].rows->TakeRow(y, image.row(y));
    image = Image();
  }
}

}  // namespace kvref::imaging
