// The HEIF reader from arbitrary bytes, sniffing skipped: the grid check,
// libheif's parser and decoders within the budget, the thumbnail.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/heif_input.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader works on files; an in-memory one keeps the fuzzer off the disk.
  static int fd = memfd_create("kvref-fuzz-heif", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ExerciseHeifInput(path);
  return 0;
}

}  // namespace kvref
