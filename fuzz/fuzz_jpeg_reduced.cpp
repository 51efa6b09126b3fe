// The reduced JPEG reader on any bytes, at 1/4 and 1/2, on one thread and
// on two: it must take or decline the file without a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "fuzz/jpeg_reduced_checks.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("kvref-fuzz-jpeg-reduced", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    for (int reduction : {4, 2}) {
      ReducedRows(path, reduction, false);
      ReducedRows(path, reduction, true);
    }
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
