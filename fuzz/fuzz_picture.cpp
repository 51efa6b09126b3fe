// Picture loading and thumbnail making from arbitrary bytes: JPEG, PNG and
// BMP are reached by content, so one target covers all three readers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The readers work on files; an in-memory one keeps the fuzzer off the disk.
  static int fd = memfd_create("kvref-fuzz-picture", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The last byte picks the thumbnail's shape, as the letters do.
  const bool tall = size > 0 && (data[size - 1] & 1);
  try {
    InputFile file(path, "picture");
    Image image = ScalePicture(file, tall ? 60 : 80, tall ? 80 : 60);
    if (image.width != (tall ? 60 : 80) || image.rgb.size() != 4800u * 3) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}
