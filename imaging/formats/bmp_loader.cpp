/*
 * Turns a bitmap file into one scaled result per target, passing rows from the reader to the
 * scaler one at a time. The file is read whole, the reader checks its headers, and the plan is
 * then asked for targets, since it is given the picture's size. Rows go in from the top, and the
 * results are collected after the last one.
 */
#include "imaging/formats/bmp_loader.h"

#include <errno.h>

#include <string>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/icc_profile.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/resample/target_results.h"

namespace kvref::imaging {

namespace {

// Bitmaps are read whole; larger files are refused.
constexpr uint64_t kMaxBmpFileBytes = 256ull << 20;

}  // namespace

bool IsBmp(const uint8_t* head, size_t n) { return n >= 2 && head[0] == 'B' && head[1] == 'M'; }

DecodedPicture DecodeBmp(const InputFile& file, const TargetPlanner& plan) {
  // InputFile::ReadAll reads from the current position; a fresh read of the
  // whole file by offset keeps this independent of earlier reads.
  if (file.size() > kMaxBmpFileBytes)
    throw Error(file.Describe() + " is too large (" + std::to_string(file.size()) +
                " bytes; bitmaps of at most " + std::to_string(kMaxBmpFileBytes) +
                " bytes are read)");
  std::string bytes(static_cast<size_t>(file.size()), '\0');
  long got = platform::ReadAt(file.fd(), 0, bytes.data(), bytes.size());
  if (got < 0) throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno));
  // After a short read the unread tail must go: left as zeros it would count as pixel data, and
  // the reader would not report the bitmap as truncated.
  bytes.resize(static_cast<size_t>(got));

  BmpReader reader(bytes, file.Describe());
  DecodedPicture decoded;
  decoded.info = PictureInfo{PictureKind::kBmp, static_cast<uint32_t>(reader.width()),
                             static_cast<uint32_t>(reader.height())};
  std::string problem;
  // A profile that cannot be read does not stop the decoding; the problem is passed on with the
  // picture.
  if (!BmpEmbeddedProfile(bytes, &decoded.colour.icc, &problem)) {
    decoded.colour.kind = ColourTag::Kind::kDamaged;
    decoded.colour.problem = problem;
  } else if (!decoded.colour.icc.empty()) {
    decoded.colour.kind = ColourTag::Kind::kIcc;
  }
  const std::vector<Target> targets = plan(decoded.info);
  // With no targets the caller still gets the size and colour tag, and no row is decoded.
  if (targets.empty()) return decoded;
  TargetResults sinks(targets, decoded.info.width, decoded.info.height, reader.width(),
                      reader.height(), 1, decoded.colour);
  std::vector<uint8_t> row(static_cast<size_t>(reader.width()) * 3);
  for (int y = 0; y < reader.height(); ++y) {
    reader.ReadRow(y, row.data());
    sinks.AddRow(y, row.data());
  }
  if (reader.truncated())
    Warn(file.Describe() + " ends before its last pixel; what is missing shows as " +
         reader.missingShowsAs());
  decoded.results = sinks.Finish();
  return decoded;
}

}  // namespace kvref::imaging
