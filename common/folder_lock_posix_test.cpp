// What POSIX systems show of the folder lock and of interruptions: a wait
// for a lock that another process keeps ends, naming that process; an
// interruption during steps that belong together waits for their end.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/folder_lock.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

TEST(FolderLock, WaitingForAnotherProcessEndsAndNamesIt) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FolderLock lock;
    const char taken = lock.TryLock(dir.path()) ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  FolderLock lock;
  EXPECT_FALSE(lock.TryLock(dir.path()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.Lock(dir.path(), 1));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  const std::string holder = FolderLock::Holder(dir.path());
  if (PathExists("/proc/locks")) {
    EXPECT_EQ(holder.rfind("another process (pid " + std::to_string(child) + ", ", 0), 0u) << holder;
  } else {
    EXPECT_EQ(holder, "another process");
  }

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(lock.Lock(dir.path(), 1));
  close(ready[0]);
  close(ready[1]);
}

// A child interrupted by SIGTERM while it writes a file in two steps,
// with or without deferring: what it wrote, and how it ended.
TEST(InterruptsDeferred, AnInterruptionWaitsForTheStepsToEnd) {
  struct Case {
    bool deferred;
    bool secondStep;  // done after the interruption arrived
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deferred ? "deferred" : "not deferred");
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTemporaryFilesOnSignals();
      {
        std::optional<InterruptsDeferred> whole;
        if (c.deferred) whole.emplace();
        WriteFileBytes(dir / "first", "1");
        raise(SIGTERM);
        WriteFileBytes(dir / "second", "2");
      }
      WriteFileBytes(dir / "after", "3");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(PathExists(dir / "first"));
    EXPECT_EQ(PathExists(dir / "second"), c.secondStep);
    EXPECT_FALSE(PathExists(dir / "after"));
  }
}

}  // namespace

}  // namespace kvref
