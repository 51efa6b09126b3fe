#include "common/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace kvref {

namespace {

TEST(Thread, RunsItsBodyAndIsWaitedForHoweverItEnds) {
  std::atomic<int> runs{0};
  {
    Thread joined([&] { ++runs; });
    EXPECT_TRUE(joined.joinable());
    joined.join();
    EXPECT_FALSE(joined.joinable());
    EXPECT_EQ(runs, 1);

    // Moved: the moved-from one owns nothing; assigning over a running
    // thread waits for it first; the destructor waits for the last.
    Thread first([&] { ++runs; });
    Thread moved(std::move(first));
    EXPECT_FALSE(first.joinable());
    EXPECT_TRUE(moved.joinable());
    moved = Thread([&] { ++runs; });
    EXPECT_GE(runs, 2);
  }
  EXPECT_EQ(runs, 3);
}

}  // namespace

}  // namespace kvref
