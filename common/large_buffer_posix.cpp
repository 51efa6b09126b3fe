#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// The large page size of x86-64 and most 64-bit ARM Linux systems.
constexpr size_t kLargePage = size_t{2} << 20;
// From half a large page up the buffer takes whole large pages; below it,
// small pages the system fills in all at once, at a fraction of the cost
// of a trap for each on first touch; below kSmall, what the heap has.
constexpr size_t kHalfLargePage = kLargePage / 2;
constexpr size_t kSmall = size_t{16} << 10;

}  // namespace

LargeBuffer::LargeBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  if (bytes < kSmall) {
    mapped_ = data_ = std::calloc(bytes, 1);
    if (!data_) throw std::bad_alloc();
    return;
  }
  if (bytes < kHalfLargePage) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapped_ = data_ = p;
    mappedSize_ = bytes;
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
