// What decoders feed: a picture arriving one row at a time. A decoder does
// not know how many results are made from its rows, nor how large.
#ifndef KVREF_IMAGING_RESAMPLE_ROW_SINK_H_
#define KVREF_IMAGING_RESAMPLE_ROW_SINK_H_

#include <cstdint>
#include <vector>

namespace kvref::imaging {

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Source row `y` (0 at the top): one pixel of red, green, blue for every
  // column. Rows may come in any order; each should come once.
  virtual void AddRow(int y, const uint8_t* rgb) = 0;
  // The pixels x = firstX + k * stepX (k < count) of row `y`, as an
  // interlaced picture delivers them; `rgb` holds `count` pixels.
  virtual void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) = 0;
};

// What takes a result's rows as they are finished, in place of the whole
// result being held: rows 0, 1, 2, ... in turn, each once, with its final
// colours.
class ResultRows {
 public:
  virtual ~ResultRows() = default;
  virtual void TakeRow(int y, const uint8_t* rgb) = 0;
};

// Hands every row to each of several sinks, in the order they were added.
class FanOut : public RowSink {
 public:
  void Add(RowSink* sink) { sinks_.push_back(sink); }
  void AddRow(int y, const uint8_t* rgb) override {
    for (RowSink* s : sinks_) s->AddRow(y, rgb);
  }
  void AddSparseRow(int y, int firstX, int stepX, int count, const uint8_t* rgb) override {
    for (RowSink* s : sinks_) s->AddSparseRow(y, firstX, stepX, count, rgb);
  }

 private:
  std::vector<RowSink*> sinks_;
};

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_RESAMPLE_ROW_SINK_H_
