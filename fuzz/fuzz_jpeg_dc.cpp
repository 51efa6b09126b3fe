// The DC-scan reader on arbitrary bytes: it must decline or read, never
// crash or read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "fuzz/jpeg_dc_checks.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("kvref-fuzz-jpeg-dc", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    ReadWithDcReader(path);
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
