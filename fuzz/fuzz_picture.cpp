// Picture loading and thumbnail making from arbitrary bytes: JPEG, PNG,
// BMP and HEIF are reached by content, so one target covers every reader.
// The last byte picks how the picture is fitted and whether a second,
// fitted result shares the decode, as `make --max-size` asks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/resample/fit.h"
#include "imaging/thumbnail.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The readers work on files; an in-memory one keeps the fuzzer off the disk.
  static int fd = memfd_create("kvref-fuzz-picture", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  const char letter = "clr"[(last & 3) % 3];
  const imaging::Fit fit = static_cast<imaging::Fit>((last >> 2) % 3);
  const bool reference = last & 0x10;
  imaging::Size fitted;
  try {
    InputFile file(path, "picture");
    imaging::DecodedPicture d = imaging::DecodePicture(file, [&](const imaging::PictureInfo& info) {
      std::vector<imaging::Target> targets{
          imaging::ThumbnailTarget(letter, fit, info.width, info.height)};
      if (reference) {
        fitted = imaging::FitInside(info.width, info.height, 64, 48);
        targets.push_back(imaging::WholeTo(fitted.width, fitted.height));
      }
      return targets;
    });
    const imaging::Image thumbnail = FinishThumbnail(std::move(d.results.at(0)), letter, fit);
    if (thumbnail.width != imaging::kThumbWidth ||
        thumbnail.rgb.size() != 3u * imaging::kThumbWidth * imaging::kThumbHeight)
      __builtin_trap();
    if (reference && (d.results.size() != 2 || d.results[1].width != fitted.width ||
                      d.results[1].height != fitted.height))
      __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
