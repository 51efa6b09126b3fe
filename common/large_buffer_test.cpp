#include "common/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace kvref {

namespace {

// Each size takes one of the buffer's ways to memory (the heap, pages
// filled in at once, large pages) or sits at a boundary between them; each
// must come zero-filled, be writable to its last byte and go back whole
// (the sanitizers check the last).
TEST(LargeBuffer, EverySizeIsZeroFilledAndWritable) {
  for (size_t bytes : {size_t{1}, size_t{4095}, (size_t{16} << 10) - 1, size_t{16} << 10,
                       (size_t{64} << 10) - 1, size_t{64} << 10,
                       size_t{300} << 10, (size_t{1} << 20) - 1, size_t{1} << 20,
                       (size_t{3} << 20) + 5}) {
    SCOPED_TRACE(bytes);
    LargeBuffer buffer(bytes);
    ASSERT_NE(buffer.data(), nullptr);
    ASSERT_EQ(buffer.size(), bytes);
    uint8_t* p = static_cast<uint8_t*>(buffer.data());
    EXPECT_TRUE(std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }));
    std::fill(p, p + bytes, 0xA5);
    EXPECT_EQ(p[bytes - 1], 0xA5);
  }
  LargeBuffer empty(0);
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace

}  // namespace kvref
