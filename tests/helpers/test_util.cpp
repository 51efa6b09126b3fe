#include "tests/helpers/test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvref-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  DIR* d = opendir(path_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

namespace {
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

RunResult RunKvref(const std::string& dir, const std::string& input, const RunOptions& options) {
  return RunKvrefSteps(dir, {InputStep{"", nullptr, input}}, options);
}

RunResult RunMake(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = {"make"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.closeStdin = true;
  return RunKvref(dir.path(), "", options);
}

RunResult RunKvrefSteps(const std::string& dir, const std::vector<InputStep>& steps,
                        const RunOptions& options) {
  // Close-on-exec, so that a run started at the same time from another
  // thread does not inherit this run's pipe ends and keep them open.
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.closeStdin) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      dup2(inPipe[0], 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KVREF_BINARY));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KVREF_BINARY, argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  SetNonBlocking(inPipe[1]);
  SetNonBlocking(outPipe[0]);
  SetNonBlocking(errPipe[0]);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t step = 0, written = 0;
  bool stepStarted = false;
  bool inOpen = !options.closeStdin, outOpen = true, errOpen = true;
  if (!inOpen) close(inPipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  while (outOpen || errOpen) {
    // Move to the next step whose output has arrived; close stdin after the last.
    while (inOpen && !stepStarted) {
      if (step == steps.size()) {
        close(inPipe[1]);
        inOpen = false;
        break;
      }
      if (!endsWith(result.out, steps[step].waitFor) ||
          !endsWith(result.err, steps[step].errWaitFor))
        break;
      if (steps[step].before) steps[step].before();
      if (steps[step].signal) kill(pid, steps[step].signal);
      stepStarted = true;
      written = 0;
      if (steps[step].text.empty()) {
        stepStarted = false;
        ++step;
      }
    }
    std::vector<pollfd> fds;
    if (inOpen && stepStarted) fds.push_back({inPipe[1], POLLOUT, 0});
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) == 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == inPipe[1]) {
        const std::string& text = steps[step].text;
        ssize_t n = write(inPipe[1], text.data() + written, text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0) {
          close(inPipe[1]);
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
          close(p.fd);
          (p.fd == outPipe[0] ? outOpen : errOpen) = false;
        }
      }
    }
  }
  if (inOpen) close(inPipe[1]);
  if (outOpen) close(outPipe[0]);
  if (errOpen) close(errPipe[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  result.maxRssKb = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string MakeBmp32(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  auto le32 = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto le16 = [](std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
  };
  const uint32_t dataSize = static_cast<uint32_t>(width) * height * 4;
  std::string b = "BM";
  le32(&b, 54 + dataSize);
  le32(&b, 0);
  le32(&b, 54);
  le32(&b, 40);
  le32(&b, static_cast<uint32_t>(width));
  le32(&b, static_cast<uint32_t>(height));
  le16(&b, 1);
  le16(&b, 32);
  le32(&b, 0);
  le32(&b, dataSize);
  le32(&b, 0);
  le32(&b, 0);
  le32(&b, 0);
  le32(&b, 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    int y = height - 1 - fileRow;
    for (int x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>((c >> 8) & 0xFF));
      b.push_back(static_cast<char>((c >> 16) & 0xFF));
      b.push_back(static_cast<char>(0xFF));
    }
  }
  return b;
}

std::string PseudoRandomBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}
