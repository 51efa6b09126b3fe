// What only POSIX systems can show of file_io: a run killed while it
// writes an unnamed file (O_TMPFILE) leaves nothing; a gathered write cut
// short by the file size limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "tests/helpers/test_util.h"

namespace kvref {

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

// A write the system takes only in part (here up to the file size limit,
// inside a piece) goes on from there, and its error is the one reported:
// what reached the file is the start of the pieces, in order.
TEST(PlatformPosix, GatheredWriteGoesOnFromAPartialWrite) {
  TempDir dir;
  std::string whole;
  std::vector<std::string> parts;
  for (int i = 0; i < 40; ++i) parts.push_back(std::string(1000 + i * 311, char('A' + i % 26)));
  std::vector<platform::Piece> pieces;
  for (const std::string& part : parts) {
    pieces.push_back({part.data(), part.size()});
    whole += part;
  }
  const std::string path = dir / "cut";
  constexpr long kLimit = 30001;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = kLimit;
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(2);
    _exit(platform::WriteAllGathered(fd, pieces.data(), pieces.size()) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(path), whole.substr(0, kLimit));
}

}  // namespace

}  // namespace kvref
