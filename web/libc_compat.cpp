/*
 * Fails every renameat2 call, whatever its arguments.
 */
#include "web/libc_compat.h"

#include <cerrno>

extern "C" int renameat2(int, const char*, int, const char*, unsigned) {
  // Returning -1 alone would leave errno stale.
  errno = ENOSYS;
  return -1;
}
