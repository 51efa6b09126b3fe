// What only POSIX systems can show of file_io: a run killed while it
// writes an unnamed file (O_TMPFILE) leaves nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "tests/helpers/test_util.h"

namespace {

TEST(AtomicOutput, KillNineWhileWritingLeavesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "old", "old");
  {
    AtomicOutput probe(dir / "probe");
    if (!probe.unnamed()) GTEST_SKIP() << "no O_TMPFILE here";
  }
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      AtomicOutput out(dir / name);
      out.Write(std::string(100000, 'x'));
      if (write(ready[1], "w", 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"old"});
    EXPECT_EQ(ReadFileBytes(dir / "old"), "old");
  }
}

}  // namespace
