// A large working buffer from memory made ready at once. Touching a fresh
// page of memory costs a trap into the system; for a buffer of hundreds of
// kilobytes in small pages that can cost more than the work done in it,
// most of all in a virtual machine. Where the system offers large pages on
// request (Linux), a buffer of a megabyte or more asks for them, and a
// smaller one has its pages filled in by one call; elsewhere, and for a
// small buffer, it is ordinary memory.
#ifndef KVREF_COMMON_LARGE_BUFFER_H_
#define KVREF_COMMON_LARGE_BUFFER_H_

#include <cstddef>

namespace kvref {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // At least `bytes` bytes, zero-filled; throws std::bad_alloc.
  explicit LargeBuffer(size_t bytes);
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  void* mapped_ = nullptr;  // what the system gave, to give it back
  size_t mappedSize_ = 0;
};

}  // namespace kvref

#endif  // KVREF_COMMON_LARGE_BUFFER_H_
