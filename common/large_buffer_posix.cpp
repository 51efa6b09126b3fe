#include "common/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kvref {

namespace {

// The large page size of x86-64 and most 64-bit ARM Linux systems.
constexpr size_t kLargePage = size_t{2} << 20;
// From half a large page up the buffer takes whole large pages. Below it,
// the heap's memory, whose pages the system fills in all at once where it
// can (a fraction of the cost of a trap for each on first touch) from
// kSmall up: the heap, unlike a mapping of its own, gives the same pages
// again to the next buffer of a run that makes many.
constexpr size_t kHalfLargePage = kLargePage / 2;
[[maybe_unused]] constexpr size_t kSmall = size_t{16} << 10;  // where MADV_POPULATE_WRITE is

}  // namespace

LargeBuffer::LargeBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  if (bytes < kHalfLargePage) {
    mapped_ = data_ = std::calloc(bytes, 1);
    if (!data_) throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
    if (bytes >= kSmall) {
      // The whole pages the buffer touches, which are the heap's: only a
      // request, which pages already there pass at once and systems
      // without it refuse.
      const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
      const uintptr_t from = reinterpret_cast<uintptr_t>(data_) / page * page;
      const uintptr_t to = (reinterpret_cast<uintptr_t>(data_) + bytes + page - 1) / page * page;
      madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
    return;
  }
  // Whole large pages, aligned, so that the system can back every one.
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  mappedSize_ = rounded + kLargePage;
  void* p = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mapped_ = p;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) / kLargePage * kLargePage;
  data_ = reinterpret_cast<void*>(at);
#ifdef MADV_HUGEPAGE
  // Only a request: without it the pages are small, as before.
  madvise(data_, rounded, MADV_HUGEPAGE);
#endif
}

LargeBuffer::~LargeBuffer() {
  // Nothing mapped: the memory came from the heap.
  if (mapped_ && mappedSize_ == 0) std::free(mapped_);
  else if (mapped_) munmap(mapped_, mappedSize_);
}

}  // namespace kvref
