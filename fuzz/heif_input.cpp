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
    HeifGridProblem(file.fd(), file.size());
    Size fitted;
    DecodedPicture d = DecodeHeif(file, [&](const PictureInfo& info) {
      fitted = FitInside(info.width, info.height, 64, 48);
      return std::vector<Target>{ThumbnailTarget('c', Fit::kStretch, info.width, info.height),
                                 WholeTo(fitted.width, fitted.height)};
    });
    if (d.results.size() != 2 || d.results[1].width != fitted.width ||
        d.results[1].height != fitted.height)
      __builtin_trap();
    const Image thumbnail = FinishThumbnail(std::move(d.results[0]), 'c', Fit::kStretch);
    if (thumbnail.width != kThumbWidth || thumbnail.height != kThumbHeight) __builtin_trap();
  } catch (const Error&) {
  }
}

}  // namespace kvref
