#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

// The large page size of x86-64 and most 64-bit ARM Linux systems.
constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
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
  if (mapped_) munmap(mapped_, mappedSize_);
}
