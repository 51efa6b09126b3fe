#include "app/device_reference.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/usage.h"
#include "common/file_io.h"
#include "imaging/image/budget.h"
#include "imaging/picture.h"
#include "imaging/resample/turn.h"
#include "imaging/thumbnail.h"

namespace kvref::app {

namespace {

// JPEG's own limit on a side.
constexpr long kMaxJpegSide = 65500;

// The encoder holds the coefficients of the whole picture, from which it
// makes Huffman tables for it: three bytes a pixel at 4:2:0. A reference
// that streams (upright or mirrored: its rows go to the encoder as the
// scaler finishes them) holds nothing more; one that must be turned is
// held whole first, three bytes a pixel, then its upright copy.
constexpr uint64_t kStreamedBytesPerPixel = 3;
constexpr uint64_t kReencodeBytesPerPixel = 6;

// Whether a picture shown after `orientation` can be made upright a row at
// a time, as its rows arrive: as stored, or mirrored left to right.
bool UprightRowByRow(int orientation) { return orientation == 1 || orientation == 2; }

// The reference's rows on their way to the encoder, mirrored when the
// orientation asks for it.
class ReferenceRows : public imaging::ResultRows {
 public:
  ReferenceRows(int width, int height, int quality, bool mirror)
      : writer_(width, height, quality),
        mirror_(mirror),
        row_(mirror ? static_cast<size_t>(width) * 3 : 0) {}

  void TakeRow(int y, const uint8_t* rgb) override {
    if (!mirror_) {
      writer_.TakeRow(y, rgb);
      return;
    }
    const size_t pixels = row_.size() / 3;
    for (size_t x = 0; x < pixels; ++x) std::memcpy(&row_[3 * x], rgb + 3 * (pixels - 1 - x), 3);
    writer_.TakeRow(y, row_.data());
  }
  std::string Finish() { return writer_.Finish(); }

 private:
  jpeg::BaselineJpegWriter writer_;
  bool mirror_;
  std::vector<uint8_t> row_;
};

bool ParseNumber(const std::string& text, long lo, long hi, long* out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end || errno || n < lo || n > hi) return false;
  *out = n;
  return true;
}

}  // namespace

imaging::Size ParseMaxSize(const std::string& value) {
  const size_t x = value.find('x');
  long w = 0, h = 0;
  if (x == std::string::npos || !ParseNumber(value.substr(0, x), 1, kMaxJpegSide, &w) ||
      !ParseNumber(value.substr(x + 1), 1, kMaxJpegSide, &h))
    throw UsageError("--max-size takes WIDTHxHEIGHT, each from 1 to " +
                     std::to_string(kMaxJpegSide) + " pixels (such as 640x480), not " +
                     Quote(value));
  return imaging::Size{static_cast<int>(w), static_cast<int>(h)};
}

imaging::Fit ParseFit(const std::string& value) {
  if (value == "stretch") return imaging::Fit::kStretch;
  if (value == "crop") return imaging::Fit::kCrop;
  if (value == "pad") return imaging::Fit::kPad;
  if (value == "smart") return imaging::Fit::kSmart;
  throw UsageError("--fit takes stretch, crop, smart or pad, not " + Quote(value));
}

int ParseQuality(const std::string& value) {
  long q = 0;
  if (!ParseNumber(value, 1, 100, &q))
    throw UsageError("--quality takes a number from 1 to 100, not " + Quote(value));
  return static_cast<int>(q);
}

std::optional<imaging::Size> ReferenceSize(const ReferenceOptions& options, bool isJpeg,
                                  uint32_t pictureW, uint32_t pictureH, int orientation) {
  const bool swap = imaging::SwapsAxes(orientation);
  const uint32_t shownW = swap ? pictureH : pictureW, shownH = swap ? pictureW : pictureH;
  imaging::Size size{static_cast<int>(pictureW), static_cast<int>(pictureH)};
  if (options.maxSize && (shownW > static_cast<uint32_t>(options.maxSize->width) ||
                          shownH > static_cast<uint32_t>(options.maxSize->height))) {
    // Fitted as shown, then back into the stored picture's axes.
    size = imaging::FitInside(shownW, shownH, options.maxSize->width, options.maxSize->height);
    if (swap) std::swap(size.width, size.height);
    return size;
  }
  // Within the size: a JPEG is kept as it is; any other picture must still
  // become a JPEG for the handheld to show it.
  if (options.reencode || (options.maxSize && !isJpeg)) return size;
  return std::nullopt;
}

PhotoOutputs MakePhotoOutputs(const InputFile& file, const ReferenceOptions& options,
                              char letter, imaging::Fit fit, int orientation, bool spareCore) {
  return MakePhotoOutputsAs(file, options, letter, fit, orientation,
                            UprightRowByRow(orientation), spareCore);
}

PhotoOutputs MakePhotoOutputsAs(const InputFile& file, const ReferenceOptions& options,
                                char letter, imaging::Fit fit, int orientation, bool stream,
                                bool spareCore) {
  stream = stream && UprightRowByRow(orientation);
  std::unique_ptr<ReferenceRows> streamed;
  int thumbnailAt = -1, referenceAt = -1;
  imaging::DecodedPicture decoded = imaging::DecodePicture(file, [&](const imaging::PictureInfo&
                                                                         info) {
    std::vector<imaging::Target> targets;
    if (letter) {
      thumbnailAt = static_cast<int>(targets.size());
      targets.push_back(
          imaging::ThumbnailTarget(letter, fit, info.width, info.height, orientation));
    }
    if (options.active()) {
      if (auto size = ReferenceSize(options, info.kind == imaging::PictureKind::kJpeg, info.width,
                                    info.height, orientation)) {
        // Refused before any pixel is decoded for it.
        if (size->width > kMaxJpegSide || size->height > kMaxJpegSide)
          throw Error(file.Describe() + " is " + std::to_string(info.width) + " x " +
                      std::to_string(info.height) + " pixels; a JPEG holds at most " +
                      std::to_string(kMaxJpegSide) + " a side: give --max-size");
        const uint64_t held = (stream ? kStreamedBytesPerPixel : kReencodeBytesPerPixel) *
                              static_cast<uint64_t>(size->width) *
                              static_cast<uint64_t>(size->height);
        if (held > imaging::PictureBudget(file.size()))
          throw Error(file.Describe() + " would need " + imaging::MebibytesText(held) +
                      " to re-encode at " + std::to_string(size->width) + " x " +
                      std::to_string(size->height) + " pixels, more than a file of its size " +
                      "may take (" + imaging::MebibytesText(imaging::PictureBudget(file.size())) +
                      "): give a smaller --max-size");
        referenceAt = static_cast<int>(targets.size());
        targets.push_back(imaging::WholeTo(size->width, size->height));
        if (stream) {
          streamed = std::make_unique<ReferenceRows>(size->width, size->height, options.quality,
                                                     orientation == 2);
          targets.back().rows = streamed.get();
        }
      }
    }
    for (imaging::Target& t : targets) t.spareCore = spareCore;
    return targets;
  });

  PhotoOutputs outputs;
  if (streamed) {
    outputs.referenceJpeg = streamed->Finish();
  } else if (referenceAt >= 0) {
    imaging::Image& picture = decoded.results.at(referenceAt);
    if (orientation >= 2 && orientation <= 8) picture = imaging::Orient(picture, orientation);
    outputs.referenceJpeg = jpeg::EncodeBaselineJpeg(picture, options.quality);
  }
  if (thumbnailAt >= 0)
    outputs.thumbnail = imaging::FinishThumbnail(std::move(decoded.results.at(thumbnailAt)), letter,
                                                 fit, orientation);
  return outputs;
}

}  // namespace kvref::app
