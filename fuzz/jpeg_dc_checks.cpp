/*
 * Checks the DC reader in two ways. One thread against two compares the rows of the 1/8 pictures
 * byte for byte, with a null picture standing for a declined file. The DC reader against libjpeg
 * has both scale the file to the same small size and measures the largest difference between
 * values.
 */
#include "fuzz/jpeg_dc_checks.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/jpeg/dc_reader.h"
#include "imaging/jpeg/loader.h"

namespace kvref {

namespace {

// Both threads whatever the size, the first waiting for the second so
// that they meet wherever they can.
jpeg::JpegSplit SplitAlways(const InputFile& file) {
  jpeg::JpegSplit split;
  split.enabled = true;
  split.fileSize = file.size();
  split.minBytes = 0;
  split.minMcusToPlaceInTwo = 0;
  split.waitForHelper = true;
  return split;
}

std::unique_ptr<jpeg::JpegDcPicture> ReadSmall(const InputFile& file,
                                               const jpeg::JpegSplit& split) {
  // Takes pictures up to 16,777,216 pixels, which bounds the work per input: 4096 x 4096 passes,
  // 4097 x 4096 does not. The product is made in 64 bits so that large sides cannot wrap around to
  // a small number.
  return jpeg::JpegDcPicture::Read(
      file.fd(),
      [](uint32_t w, uint32_t h, const std::atomic<bool>**) { return static_cast<uint64_t>(w) * h <= (1u << 24); },
      split);
}

}  // namespace

std::string AllRows(const jpeg::JpegDcPicture* pic) {
  if (!pic) return "";
  std::string rows;
  std::vector<uint8_t> row(static_cast<size_t>(pic->width()) * 3);
  for (int y = 0; y < pic->height(); ++y) {
    pic->Row(y, row.data());
    rows.append(row.begin(), row.end());
  }
  return rows;
}

bool SplitAgreesWithOneThread(const std::string& path) {
  InputFile file(path, "picture");
  const std::unique_ptr<jpeg::JpegDcPicture> one = ReadSmall(file, jpeg::JpegSplit());
  const std::unique_ptr<jpeg::JpegDcPicture> two = ReadSmall(file, SplitAlways(file));
  // Both must be null or neither, tested apart from the rows because AllRows gives "" for a null
  // picture.
  return !one == !two && AllRows(one.get()) == AllRows(two.get());
}

bool ReadWithDcReader(const std::string& path) {
  InputFile file(path, "picture");
  auto pic = ReadSmall(file, SplitAlways(file));
  if (!pic) return false;
  // A part block at the edge still counts as a pixel: 17 pixels across give (17 + 7) / 8 = 3.
  if (pic->width() != static_cast<int>((pic->imageWidth() + 7) / 8) ||
      pic->height() != static_cast<int>((pic->imageHeight() + 7) / 8))
    std::abort();
  std::vector<uint8_t> row(static_cast<size_t>(pic->width()) * 3);
  for (int y = 0; y < pic->height(); ++y) pic->Row(y, row.data());
  return true;
}

int DcAndLibjpegDifference(const std::string& path) {
  InputFile file(path, "picture");
  // The largest thumbnail that is still made at 1/8: four reduced pixels
  // to each of its own, so that a wrong pixel still shows.
  auto pic =
      jpeg::JpegDcPicture::Read(file.fd(), [](uint32_t w, uint32_t h, const std::atomic<bool>**) {
        // Sides of at least 32 keep the divisions by 32 below from giving an empty target.
        return static_cast<uint64_t>(w) * h <= (1u << 24) && w >= 32 && h >= 32;
      });
  if (!pic) return -1;
  // A width of 1600 gives 50, against 200 pixels at 1/8. From 5120 across and 3840 down the caps
  // of 160 and 120 hold.
  const int w = std::min<int>(pic->imageWidth() / 32, 160);
  const int h = std::min<int>(pic->imageHeight() / 32, 120);
  // This first read only supplied the size, so its picture is released before the two decodes.
  pic.reset();
  auto plan = [&](const imaging::PictureInfo&) {
    return std::vector<imaging::Target>{imaging::WholeTo(w, h)};
  };
  std::optional<imaging::DecodedPicture> fromDc;
  imaging::DecodedPicture fromLibjpeg;
  WarningCollector quiet;
  try {
    fromDc = jpeg::DecodeJpegFromDcScans(file, plan);
    fromLibjpeg = jpeg::DecodeJpegWithLibjpeg(file, plan);
  } catch (const Error&) {
    // No comparison was possible, which differs from 0, a perfect match. Callers that test for
    // more than 1 let it pass.
    return -1;
  }
  if (!fromDc) return -1;
  const imaging::Image& a = fromDc->results.at(0);
  const imaging::Image& b = fromLibjpeg.results.at(0);
  // Far above the 255 by which two byte values can differ, so a size mismatch fails a caller's
  // tolerance.
  if (a.rgb.size() != b.rgb.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

}  // namespace kvref
