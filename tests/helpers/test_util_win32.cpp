// The test helpers that differ between systems, on Windows: processes by
// CreateProcessW, fed through a pipe and read by a thread per stream.
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// The first call only measures and the second fills the string. The length is passed, so no
// terminating null is counted: "abc" gives n = 3. An empty text returns early because the
// conversion call fails on a length of zero.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr,
                      nullptr);
  return text;
}

// kvref.exe beside the folder of the test program (build/tests/..).
std::wstring KvrefProgram() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // The first cut drops the file name and the second its folder: C:\b\tests\t.exe becomes
  // C:\b\tests, then C:\b.
  for (int up = 0; up < 2; ++up) path = path.substr(0, path.find_last_of(L"\\/"));
  return path + L"\\kvref.exe";
}

// One argument as the C runtime splits a command line back into them.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
  *line += L'"';
  // Backslashes are held back until the next character shows how they must be written: as they are
  // before an ordinary character, doubled before a quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash and the
    // third escapes the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Results are not
// checked, so a file still in use stays behind, and its folders with it, without an error.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      // DeleteFileW refuses a read-only file, so the attribute is cleared first. The folder test
      // below still uses the attributes as they were found.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(find, &entry));
    // The search must end before the folder is removed, because its handle keeps the folder open.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  std::wstring root(base, n);
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  // CreateDirectoryW fails on a name that exists, so success means the folder is new and belongs
  // to this object alone. Two objects made within the same tick get the same first name; the later
  // one moves on by 7919 at each attempt.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring dir = root + L"\\kvref-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount() + attempt * 7919u);
    if (CreateDirectoryW(dir.c_str(), nullptr)) {
      path_ = Utf8(dir);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() { RemoveTree(Wide(path_)); }

std::vector<std::string> TempDir::List() const { return ListFolder(path_); }

// Folders are listed along with files. A folder that cannot be read gives the same empty list as
// an empty one. The order is by byte, so capitals come first: "KVREF_TN.bmp" before "photo.jpg".
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((Wide(path) + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // The narrow fopen takes names in the ANSI code page, not UTF-8.
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OnWindows() { return true; }

bool MakeFolder(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

// No link is tried on this system; a caller has to take false as "not available".
bool MakeSymlink(const std::string&, const std::string&) { return false; }

bool MakeHardLink(const std::string& target, const std::string& link) {
  // CreateHardLinkW wants the new name first, the reverse of this function's own order.
  return CreateHardLinkW(Wide(link).c_str(), Wide(target).c_str(), nullptr) != 0;
}

// Junctions are reparse points too and count as links. A missing path gives false.
bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The time is that of the last write; -1 means the file could not be asked.
int64_t ChangeTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // Counted in 100 ns from 1601, which in nanoseconds would overflow: from
  // 1970 instead, as elsewhere.
  const int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
  // Subtracting before multiplying keeps the value in range. One second after the start of 1970
  // leaves 10,000,000 ticks, so 1,000,000,000 ns.
  return (ticks - 116444736000000000) * 100;
}

// Cuts or extends a file that exists already; OPEN_EXISTING makes a missing one fail rather than
// be created.
bool SetFileSize(const std::string& path, uint64_t size) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

// The work runs in the test's own process here, so what it changes or throws reaches the caller
// directly.
std::string InChildProcess(const std::function<std::string()>& work) { return work(); }

namespace {

// What the two reading threads have gathered, guarded by `mutex`.
struct Gathered {
  std::mutex mutex;
  std::condition_variable changed;
  std::string out, err;
  // Both start as true, so a wait that begins before the reading threads run does not take the
  // streams for ended.
  bool outOpen = true, errOpen = true;
};

void ReadAll(HANDLE pipe, Gathered* gathered, bool isOut) {
  char buf[65536];
  DWORD got;
  // The read blocks without holding the mutex, so the other stream and the waiting test can go on.
  // It fails once the last writing handle of the pipe is closed, which ends the loop.
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> hold(gathered->mutex);
    (isOut ? gathered->out : gathered->err).append(buf, got);
    gathered->changed.notify_all();
  }
  CloseHandle(pipe);
  // The flag falls only after the last bytes were appended, so whoever sees a stream closed sees
  // its whole output.
  std::lock_guard<std::mutex> hold(gathered->mutex);
  (isOut ? gathered->outOpen : gathered->errOpen) = false;
  gathered->changed.notify_all();
}

// An empty tail matches at once, so a step that names no prompt does not wait.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// TRUE tells the system the event is dealt with, so the default handler, which would end the
// tests, is not called.
BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

// Gives the tests a console of their own, so that a Ctrl-C sent to it
// reaches only the programs they start there (and this one, which ignores
// it).
void UseOwnConsole() {
  static std::once_flag once;
  // If the console cannot be made, the exception leaves the flag unset and the next call tries
  // again.
  std::call_once(once, [] {
    FreeConsole();
    if (!AllocConsole()) throw std::runtime_error("cannot make a console");
    SetConsoleCtrlHandler(KeepRunning, TRUE);
  });
}

}  // namespace

RunResult RunKvrefSteps(const std::string& dir, const std::vector<InputStep>& steps,
                        const RunOptions& options) {
  // Only the child's ends are inherited; runs started at once from other
  // threads must not inherit this run's pipes, so they are made one at a
  // time.
  static std::mutex starting;
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr,
         errRead = nullptr, errWrite = nullptr;
  PROCESS_INFORMATION process{};
  // A step's Ctrl-C goes to the console the program shares with the tests.
  for (const InputStep& step : steps)
    if (step.signal) UseOwnConsole();
  {
    // Held until the child's ends are closed again, so neither another run's handles nor its
    // changed variables can leak into this child.
    std::lock_guard<std::mutex> hold(starting);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (options.closeStdin) {
      // Reading NUL gives end of file at once. inWrite stays null, and further down that skips the
      // steps altogether.
      inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    } else if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
      throw std::runtime_error("CreatePipe failed");
    // If the child inherited inWrite, closing it here would not end the child's input.
    for (HANDLE mine : {inWrite, outRead, errRead})
      if (mine) SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = KvrefProgram();
    std::wstring line;
    AppendQuoted(&line, program);
    for (const std::string& arg : options.args) {
      line += L' ';
      AppendQuoted(&line, Wide(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    const std::wstring folder = Wide(dir);
    // The child inherits this process's variables: they are set for the
    // time it takes to start it, under the lock, and then put back.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    auto setVariable = [&](const std::string& name, const wchar_t* value) {
      const std::wstring wname = Wide(name);
      wchar_t buffer[32768];
      const DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer, 32768);
      saved.emplace_back(wname, n ? std::optional<std::wstring>(std::wstring(buffer, n)) : std::nullopt);
      SetEnvironmentVariableW(wname.c_str(), value);
    };
    // The charset variables are removed first, so a test can still set one through its options.
    for (const char* v : kCharsetVariables) setVariable(v, nullptr);
    for (const auto& set : options.environment) setVariable(set.first, Wide(set.second).c_str());
    // The command line must be writable, as CreateProcessW may change it. With no creation flags
    // the child joins this process's console, which is why UseOwnConsole comes earlier.
    const BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    // Read before the variables are restored, since those calls may replace the last error.
    const DWORD startError = started ? 0 : GetLastError();
    // A variable touched by both loops is saved twice, its original value first. Going backwards
    // puts that original back last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    // While this process kept the writing ends open, ReadAll would never see the end of the
    // output.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started)
      throw std::runtime_error("cannot start kvref.exe (error " + std::to_string(startError) + ")");
  }
  CloseHandle(process.hThread);

  Gathered gathered;
  // With one thread per stream, a child that fills one pipe cannot block while the other is being
  // read. Each thread closes its own handle.
  std::thread outReader(ReadAll, outRead, &gathered, true);
  std::thread errReader(ReadAll, errRead, &gathered, false);
  RunResult result;
  // One deadline covers the whole run, not each step.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool timedOut = false;
  if (inWrite) {
    for (const InputStep& step : steps) {
      {
        std::unique_lock<std::mutex> hold(gathered.mutex);
        const bool ready = gathered.changed.wait_until(hold, deadline, [&] {
          return (EndsWith(gathered.out, step.waitFor) && EndsWith(gathered.err, step.errWaitFor)) ||
                 (!gathered.outOpen && !gathered.errOpen);
        });
        // The wait returns false only if the deadline passed with neither the prompts shown nor
        // both streams ended.
        if (!ready) {
          timedOut = true;
          break;
        }
        if (!gathered.outOpen && !gathered.errOpen) break;
      }
      // Called with the mutex released, so the readers keep emptying the pipes meanwhile.
      if (step.before) step.before();
      if (step.signal) {
        // Another signal, or a failure to send, shows as the program going
        // on or timing out.
        if (step.signal == SIGINT && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
          // The event reaches the program on a thread of its own, later:
          // its standard input stays open until then, as a console's would.
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline - std::chrono::steady_clock::now());
          // Time already used up counts as 0: -5 ms turned into a DWORD would be a wait of
          // 4,294,967,291 ms.
          WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<int64_t>(left.count(), 0)));
        }
        continue;
      }
      DWORD put = 0;
      size_t done = 0;
      while (done < step.text.size() &&
             WriteFile(inWrite, step.text.data() + done, static_cast<DWORD>(step.text.size() - done), &put,
                       nullptr))
        done += put;
      // Writing fails when the program no longer reads; the steps left are dropped and its output
      // is still collected.
      if (done < step.text.size()) break;
    }
    CloseHandle(inWrite);
  }
  {
    std::unique_lock<std::mutex> hold(gathered.mutex);
    if (!gathered.changed.wait_until(hold, deadline, [&] { return !gathered.outOpen && !gathered.errOpen; }))
      timedOut = true;
  }
  if (timedOut) {
    // Ending the process closes its ends of the pipes; without that the joins below could wait
    // forever.
    TerminateProcess(process.hProcess, 137);
    result.timedOut = true;
  }
  outReader.join();
  errReader.join();
  // A program can close its streams before it ends, and its exit code is final only after this
  // wait.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
    result.maxRssKb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  CloseHandle(process.hProcess);
  result.status = static_cast<int>(status);
  result.out = gathered.out;
  result.err = gathered.err;
  return result;
}

std::string CommandOutput(const std::string&) { return ""; }

}  // namespace kvref
