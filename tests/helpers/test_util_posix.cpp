// The test helpers that differ between systems, on POSIX: processes by
// fork and exec, fed and read through pipes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/helpers/test_util.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kvref {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvref-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // Tests may take permissions away from folders; rm could not empty those, so chmod gives them
  // back first.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::vector<std::string> TempDir::List() const { return ListFolder(path_); }

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  // A folder that cannot be opened looks the same as an empty one.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as present.
  return lstat(path.c_str(), &st) == 0;
}

namespace {
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

// Standard error is not captured and the exit status is ignored, so a failing command still
// returns what it printed.
std::string CommandOutput(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// After the fork, the parent loops: it starts each step whose awaited output has arrived, then
// polls the pipes to feed input and collect output. The loop ends when both outputs are closed or
// time runs out, and only then is the child reaped. Failures to set up the run throw; failures
// inside the child show as its exit status.
RunResult RunKvrefSteps(const std::string& dir, const std::vector<InputStep>& steps,
                        const RunOptions& options) {
  // Close-on-exec, so that a run started at the same time from another
  // thread does not inherit this run's pipe ends and keep them open.
  // The child's environment, made before fork: the child only calls
  // async-signal-safe functions.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const char* v : kCharsetVariables) dropped |= name == v;
    // Dropping inherited variables that are also set in the options leaves one entry per name:
    // with LANG set there, an inherited "LANG=C" goes and the new one is added below.
    for (const auto& set : options.environment) dropped |= name == set.first;
    if (!dropped) variables.push_back(entry);
  }
  for (const auto& set : options.environment) variables.push_back(set.first + "=" + set.second);
  std::vector<char*> envp;
  // These pointers lead into `variables`, which must not change from here until execve.
  for (std::string& v : variables) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // A terminal for standard input: its controller takes the place of the
  // pipe's writing end, held open until the program ends.
  int terminal = -1;
  if (options.stdinTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) || unlockpt(terminal))
      throw std::runtime_error("no pseudo-terminal");
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (side < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios modes;
    tcgetattr(side, &modes);
    // Nobody reads the controller's side, so echoed input would only pile up there.
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    tcsetattr(side, TCSANOW, &modes);
    // The terminal takes over the descriptor number of the pipe's reading end, so the code below
    // handles both kinds of input alike. dup3 keeps close-on-exec, which dup2 would clear.
    dup3(side, inPipe[0], O_CLOEXEC);
    close(side);
    close(inPipe[1]);
    // From here both names mean one descriptor. The parent therefore skips closing inPipe[1] when
    // there is a terminal, and closes it once at the end.
    inPipe[1] = terminal;
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.closeStdin) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      // The copies dup2 makes lack close-on-exec, so descriptors 0 to 2 survive execve.
      dup2(inPipe[0], 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // Status 126 means the folder could not be entered, 127 that the program could not be started.
    // _exit keeps the child from flushing the parent's buffers or running its exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit >= 0) {
      // An ignored signal stays ignored across execve, so a write beyond the limit fails with an
      // error instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KVREF_BINARY));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(KVREF_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held its own copies of the writing ends, reading would never reach the end of
  // the output.
  close(outPipe[1]);
  close(errPipe[1]);
  // Without blocking, a long text goes in as far as it fits while output is still drained;
  // otherwise both sides could wait on each other for good.
  SetNonBlocking(inPipe[1]);
  SetNonBlocking(outPipe[0]);
  SetNonBlocking(errPipe[0]);
  // Writing to a program that has already exited then returns an error instead of killing the
  // tests.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t step = 0, written = 0;
  bool stepStarted = false;
  bool inOpen = !options.closeStdin, outOpen = true, errOpen = true;
  if (!inOpen) close(inPipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // The tail must close everything received so far: "Name? " matches "? " only until more output
  // follows. An empty tail matches at once.
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  while (outOpen || errOpen) {
    // Move to the next step whose output has arrived; close stdin after the last.
    while (inOpen && !stepStarted) {
      if (step == steps.size()) {
        // A terminal ends input by Ctrl-D at the start of a line.
        if (terminal >= 0 ? write(terminal, "\x04", 1) < 0 : close(inPipe[1]) != 0) {
        }
        inOpen = false;
        break;
      }
      // Not there yet: leave the inner loop and let poll wait for more output.
      if (!endsWith(result.out, steps[step].waitFor) ||
          !endsWith(result.err, steps[step].errWaitFor))
        break;
      if (steps[step].before) steps[step].before();
      if (steps[step].signal) kill(pid, steps[step].signal);
      stepStarted = true;
      written = 0;
      // A step without text, such as one that only sends a signal, is finished here, and the next
      // is tried without polling.
      if (steps[step].text.empty()) {
        stepStarted = false;
        ++step;
      }
    }
    std::vector<pollfd> fds;
    // Polled only while text is pending. An idle pipe is nearly always writable, so poll would
    // return at once and the loop would spin.
    if (inOpen && stepStarted) fds.push_back({inPipe[1], POLLOUT, 0});
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // A poll result of 0 means the remaining time ran out. A result of -1, as after an
    // interrupting signal, leaves revents at zero and the loop goes round again.
    if (left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) == 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    for (auto& p : fds) {
      // A hang-up sets revents too, so the read below gets to see the end of the stream.
      if (!p.revents) continue;
      if (p.fd == inPipe[1]) {
        const std::string& text = steps[step].text;
        ssize_t n = write(inPipe[1], text.data() + written, text.size() - written);
        // A write may take only part of the text; the rest follows on later rounds from this
        // position.
        if (n > 0) written += static_cast<size_t>(n);
        // The program no longer takes input, so the remaining steps are dropped while its output
        // is still collected.
        if (n < 0) {
          if (terminal < 0) close(inPipe[1]);
          inOpen = false;
        } else if (written == text.size()) {
          stepStarted = false;
          ++step;
        }
      } else {
        char buf[65536];
        ssize_t n = read(p.fd, buf, sizeof buf);
        if (n > 0) {
          (p.fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
          // Zero bytes mean the end of the stream; EAGAIN only means nothing is there yet, so the
          // pipe stays open.
          close(p.fd);
          (p.fd == outPipe[0] ? outOpen : errOpen) = false;
        }
      }
    }
  }
  // Closed before waiting, since a program still reading its input might otherwise never exit.
  if (inOpen && terminal < 0) close(inPipe[1]);
  if (outOpen) close(outPipe[0]);
  if (errOpen) close(errPipe[0]);
  int status = 0;
  struct rusage usage;
  // wait4 reports the usage of this one child, not the sum over all children so far.
  wait4(pid, &status, 0, &usage);
  if (terminal >= 0) close(terminal);
  result.maxRssKb = usage.ru_maxrss;
  // Exit code 3 gives 3; a run killed for its time gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool OnWindows() { return false; }

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool MakeSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeHardLink(const std::string& target, const std::string& link) {
  // The parameter hides the system call's name, hence the `::`.
  return ::link(target.c_str(), link.c_str()) == 0;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t ChangeTime(const std::string& path) {
  struct stat st;
  // Unlike IsLink, this follows a symbolic link to its target.
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool SetFileSize(const std::string& path, uint64_t size) {
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// The child sends the result back through a pipe. Anything else `work` changes in memory, test
// failures included, stays in the child.
std::string InChildProcess(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    close(fds[0]);
    const std::string out = work();
    size_t done = 0;
    while (done < out.size()) {
      // write may take less than asked, so the loop goes on until all is sent.
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(out.empty() ? 1 : 0);
  }
  // With this copy left open, the read loop would never see the end.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  // Reading to the end comes before waitpid: a child with more to send than the pipe holds would
  // block, and waiting for it first would never finish. Interrupted reads are tried again.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output from a child that failed or was killed is thrown away, even if part of it arrived.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

}  // namespace kvref
