#include "common/large_buffer.h"

#include <cstdlib>
#include <new>

namespace kvref {

// Large pages need a privilege ordinary users lack: ordinary memory.
LargeBuffer::LargeBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  mapped_ = data_ = std::calloc(bytes, 1);
  if (!data_) throw std::bad_alloc();
}

LargeBuffer::~LargeBuffer() { std::free(mapped_); }

}  // namespace kvref
