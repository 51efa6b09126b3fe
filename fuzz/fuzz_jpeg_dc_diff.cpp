// The DC-scan reader against libjpeg on the same bytes: when both give a
// thumbnail, they must agree within one level per value. And the reader on
// two threads against itself on one: the same picture, or none from both.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "fuzz/jpeg_dc_checks.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("kvref-fuzz-jpeg-dc-diff", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    if (DcAndLibjpegDifference(path) > 1) __builtin_trap();
    if (!SplitAgreesWithOneThread(path)) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
