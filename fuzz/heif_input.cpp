/*
 * Opens the file once, runs the grid check, then decodes it into two results in a single pass and
 * compares their sizes with what was asked for.
 */
#include "fuzz/heif_input.h"

#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/formats/heif_grid.h"
#include "imaging/formats/heif_loader.h"
#include "imaging/resample/fit.h"
#include "imaging/thumbnail.h"

namespace kvref {

void ExerciseHeifInput(const std::string& path) {
  try {
    InputFile file(path, "picture");
    // The grid check alone first: it must end, whatever it finds.
    imaging::HeifGridProblem(file.fd(), file.size());
    // Set inside the callback, once the picture's size is known, and kept out here for the check
    // after decoding.
    imaging::Size fitted;
    imaging::DecodedPicture d = imaging::DecodeHeif(file, [&](const imaging::PictureInfo& info) {
      fitted = imaging::FitInside(info.width, info.height, 64, 48);
      return std::vector<imaging::Target>{
          imaging::ThumbnailTarget('c', imaging::Fit::kStretch, info.width, info.height),
          imaging::WholeTo(fitted.width, fitted.height)};
    });
    if (d.results.size() != 2 || d.results[1].width != fitted.width ||
        d.results[1].height != fitted.height)
      __builtin_trap();
    // The letter and fit must be those given to ThumbnailTarget above, because this call finishes
    // the result made for that target.
    const imaging::Image thumbnail =
        FinishThumbnail(std::move(d.results[0]), 'c', imaging::Fit::kStretch);
    if (thumbnail.width != imaging::kThumbWidth || thumbnail.height != imaging::kThumbHeight)
      __builtin_trap();
  } catch (const Error&) {
  }
}

}  // namespace kvref
