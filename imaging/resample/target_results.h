// The sink a decoder feeds: it fans each decoded row out to every target's
// own result, scaled or copied.
#ifndef KVREF_IMAGING_RESAMPLE_TARGET_RESULTS_H_
#define KVREF_IMAGING_RESAMPLE_TARGET_RESULTS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/colour/colour.h"
#include "imaging/image/cancel.h"
#include "imaging/image/image.h"
#include "imaging/resample/row_sink.h"
#include "imaging/resample/target.h"

namespace kvref::imaging {

// Makes every target's result from one decoded picture: `cols` x `rows`
// pixels holding a picture of pictureW x pictureH reduced by `reduction`
// (1 when decoded at full size). The last column (row) may cover only part
// of a reduced unit, as when a JPEG decoded at 1/8 ends in a partial block.
// A target with `rows` set has its rows handed on as they are finished,
// converted by `colour` (what the rows' colours are as decoded; the held
// results are converted afterwards, by DecodePicture).
class TargetResults : public RowSink {
 public:
  TargetResults(const std::vector<Target>& targets, uint32_t pictureW, uint32_t pictureH,
                int cols, int rows, int reduction, const ColourTag& colour = ColourTag());
  ~TargetResults() override;

  void AddRow(int y, const uint8_t* rgb) override {
    StopIfCancelled(cancel_);
    fan_.AddRow(y, rgb);
  }
  void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) override {
    StopIfCancelled(cancel_);
    fan_.AddSparseRow(y, firstX, stepX, count, rgb);
  }

  // One picture per target, in the targets' order.
  std::vector<Image> Finish();

  class Result;  // one target's sink and picture
  class ColouredRows;  // a streamed target's rows on their way out

 private:
  std::unique_ptr<ColourTransform> rowColour_;
  std::vector<std::unique_ptr<ColouredRows>> coloured_;
  std::vector<std::unique_ptr<Result>> results_;
  FanOut fan_;
  const std::atomic<bool>* cancel_ = nullptr;
};

// The targets without their `rows`: for a decoder that must finish the
// results before they are final (see HandOnHeldResults).
std::vector<Target> TargetsHeld(std::vector<Target> targets);

// Hands each result whose target has `rows` to it, top row first, and
// leaves that result empty; `results` come in the targets' order.
void HandOnHeldResults(const std::vector<Target>& targets, std::vector<Image>* results);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_TARGET_RESULTS_H_
