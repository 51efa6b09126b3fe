#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include "common/thread.h"

namespace kvref {

namespace {

#ifdef __GLIBC__
cpu_set_t CoresOfThisThread() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  EXPECT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  return cores;
}

// The thread starts on another core but must then be free to run on every
// core its creator may, no more: a creator held to some cores (as by
// taskset) keeps its threads there.
TEST(ThreadPosix, RunsOnItsCreatorsCores) {
  const cpu_set_t all = CoresOfThisThread();
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    cpu_set_t creator = all, seen;
    CPU_ZERO(&seen);
    // The creator's cores are changed on a thread of the test's own.
    Thread outer([&] {
      if (restricted) {
        CPU_ZERO(&creator);
        CPU_SET(sched_getcpu(), &creator);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof creator, &creator), 0);
      }
      Thread inner([&] { seen = CoresOfThisThread(); });
    });
    outer.join();
    EXPECT_TRUE(CPU_EQUAL(&seen, &creator));
  }
}
#endif

}  // namespace

}  // namespace kvref
