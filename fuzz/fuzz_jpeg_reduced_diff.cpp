// The reduced JPEG reader against libjpeg's scaled decode on the same
// bytes: wherever the reader takes a file, at 1/4 and at 1/2, the two
// pictures agree within one level per value, and the reader on two threads
// gives the same picture as on one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "fuzz/jpeg_reduced_checks.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("kvref-fuzz-jpeg-reduced-diff", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    if (ReducedAndLibjpegDifference(path) > 1) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
