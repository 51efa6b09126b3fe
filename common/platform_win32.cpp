// The platform interface on Windows, through the wide (Unicode) Win32
// API: names are UTF-8 inside the program and converted here. Descriptors
// are the C runtime's, opened in binary mode on handles made here.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "common/console_choices.h"
#include "common/platform.h"

namespace kvref {

namespace platform {

namespace {

// The errno value nearest to a Win32 error, so that messages read as they
// do elsewhere.
int ErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoFrom(::GetLastError()); }

// `text` as UTF-16; false (EILSEQ) when it is not UTF-8, or holds a NUL.
bool Wide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string::npos) return false;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &(*wide)[0], n);
  return true;
}

std::string Utf8(const wchar_t* text, size_t n) {
  if (n == 0) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &out[0], size, nullptr, nullptr);
  return out;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

HANDLE HandleOf(std::FILE* stream) { return HandleOf(::_fileno(stream)); }

// Opens `path` by its wide name; folders open too, for their identity.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags, int* err) {
  std::wstring wide;
  if (path.empty()) {
    *err = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  if (!Wide(path, &wide)) {
    *err = EILSEQ;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, flags, nullptr);
  *err = h == INVALID_HANDLE_VALUE ? LastErrno() : 0;
  return h;
}

int StatusOfHandle(HANDLE h, FileStatus* status) {
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    *status = FileStatus{};
    status->type = FileType::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastErrno();
  status->type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kFolder
                                                                    : FileType::kRegular;
  status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->id.dev = info.dwVolumeSerialNumber;
  status->id.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

// A descriptor of the C runtime for a handle opened here.
int DescriptorFor(HANDLE h, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

std::atomic<void (*)()> g_cleanup{nullptr};
std::atomic<int> g_deferred{0};      // DeferInterrupts less ResumeInterrupts
std::atomic<bool> g_pending{false};  // an interruption is being handled

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // The status a POSIX shell gives for the matching signal: SIGINT for
  // Ctrl-C, SIGBREAK for Ctrl-Break, SIGHUP for a closed window, a logoff
  // or a shutdown.
  UINT status;
  switch (event) {
    case CTRL_C_EVENT: status = 128 + 2; break;
    case CTRL_BREAK_EVENT: status = 128 + 21; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 128 + 1; break;
    default: return FALSE;
  }
  // Steps that belong together are let finish first; a closed window
  // gives the program only a few seconds in all.
  g_pending.store(true);
  for (int waited = 0; g_deferred.load() > 0 && waited < 3000; waited += 10) ::Sleep(10);
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
  // This runs on a thread of its own while the program may be anywhere:
  // ending at once, without running the C runtime's exit code, cannot
  // wait on a lock the interrupted thread holds. Standard output was
  // flushed after each prompt.
  ::TerminateProcess(::GetCurrentProcess(), status);
  return TRUE;
}

// What the console was like when the program started, before anything
// it did could change it.
ConsoleAtStart& StartState() {
  static ConsoleAtStart state;
  return state;
}

bool ConsoleMode(HANDLE h, DWORD* mode) { return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, mode); }

// Whether the console is Wine's stand-in for the Unix terminal the program
// was started from: Wine makes it for the program alone, with no window
// shown, and the terminal stays when the program ends. A console that
// Wine shows in a window of its own closes with the program, as on
// Windows.
bool ConsoleOnUnixTerminal() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !::GetProcAddress(ntdll, "wine_get_version")) return false;
  // Asked only under Wine: the window library is not loaded otherwise.
  HMODULE user32 = ::LoadLibraryW(L"user32.dll");
  if (!user32) return true;
  using IsWindowVisibleFunction = BOOL(WINAPI*)(HWND);
  const auto visible = reinterpret_cast<IsWindowVisibleFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "IsWindowVisible")));
  HWND window = ::GetConsoleWindow();
  return !window || !visible || !visible(window);
}

// Upper-cases `text` in place, as names are compared when they are looked
// up.
void Upper(std::wstring* text) {
  if (!text->empty()) ::CharUpperBuffW(&(*text)[0], static_cast<DWORD>(text->size()));
}

// Whether `name` matches `pattern`: '*' stands for any run of characters,
// '?' for one (a surrogate pair is one character).
bool Matches(const std::wstring& pattern, const std::wstring& name) {
  const auto width = [&](size_t i) -> size_t {
    return i + 1 < name.size() && IS_HIGH_SURROGATE(name[i]) && IS_LOW_SURROGATE(name[i + 1]) ? 2 : 1;
  };
  size_t p = 0, n = 0;
  size_t star = std::wstring::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == L'?') {
      ++p;
      n += width(n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::wstring::npos) {
      // The last '*' takes one character more.
      p = star + 1;
      resume += width(resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

void StartProgram() {
  // Standard streams carry bytes unchanged: a dialogue's output is the
  // same bytes as elsewhere, and a 0x1A byte does not end the input.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // Whether the console was made for this program alone is told now: a
  // shell that started it may end before it does.
  ConsoleAtStart& console = StartState();
  DWORD mode;
  console.inputIsConsole = ConsoleMode(HandleOf(stdin), &mode);
  console.outputIsConsole = ConsoleMode(HandleOf(stdout), &mode);
  if (console.inputIsConsole && console.outputIsConsole) {
    // The count is returned even when the list does not fit.
    DWORD processes[2];
    console.attachedProcesses = ::GetConsoleProcessList(processes, 2);
    if (console.attachedProcesses == 1) console.onForeignTerminal = ConsoleOnUnixTerminal();
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // The wide command line holds every name as typed, whatever the code
  // page could show.
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> words;
  for (int i = 1; i < n; ++i) words.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return words;
}

void FinishProgram() {
  std::fflush(stdout);
  std::fflush(stderr);
  // A console made for the program alone closes with it: the result stays
  // until Enter.
  if (WaitsForEnterAtEnd(StartState())) {
    WriteText(stdout, "\nPress Enter to close this window.");
    std::fflush(stdout);
    std::string line;
    ReadLine(stdin, &line, 256);
  }
}

void OnInterrupt(void (*cleanup)()) {
  g_cleanup.store(cleanup);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StatusOf(const std::string& path, FileStatus* status) {
  int err;
  HANDLE h = OpenHandle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &err);
  if (h == INVALID_HANDLE_VALUE) return err;
  err = StatusOfHandle(h, status);
  ::CloseHandle(h);
  return err;
}

int StatusOfOpen(int fd, FileStatus* status) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  return StatusOfHandle(h, status);
}

bool NameTaken(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !Wide(path, &wide)) return false;
  return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int OpenForReading(const std::string& path) {
  int err;
  // A folder opens too, so that the caller can say it is one.
  HANDLE h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &err);
  if (h == INVALID_HANDLE_VALUE) {
    errno = err;
    return -1;
  }
  return DescriptorFor(h, _O_RDONLY);
}

int OpenForReadingUnfollowed(const std::string& path) {
  int err;
  // The reparse point itself is opened, never what it leads to.
  HANDLE h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &err);
  if (h == INVALID_HANDLE_VALUE) {
    errno = err;
    return -1;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileType(h) == FILE_TYPE_DISK &&
      ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(h);
    // A symbolic link or junction names another file: refused. Other
    // reparse points (a cloud file not yet on the disk, a deduplicated
    // one) are the file itself, read as an ordinary open reads it.
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
      errno = ELOOP;
      return -1;
    }
    h = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &err);
    if (h == INVALID_HANDLE_VALUE) {
      errno = err;
      return -1;
    }
  }
  return DescriptorFor(h, _O_RDONLY);
}

long ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    const uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(n - done < (1u << 30) ? n - done : (1u << 30));
    DWORD got = 0;
    if (!::ReadFile(h, p + done, want, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      errno = LastErrno();
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long>(done);
}

int Close(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

int CreateNew(const std::string& path) {
  int err;
  // CREATE_NEW fails on any name taken, a link's too.
  HANDLE h = OpenHandle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &err);
  if (h == INVALID_HANDLE_VALUE) {
    errno = err;
    return -1;
  }
  return DescriptorFor(h, _O_WRONLY);
}

int CreateUnnamed(const std::string&) {
  // Windows cannot give a name to a file made without one: outputs are
  // written under a temporary name.
  errno = ENOSYS;
  return -1;
}

int LinkUnnamed(int, const std::string&) { return ENOSYS; }

int WriteAll(int fd, const void* data, size_t n) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
    DWORD put = 0;
    if (!::WriteFile(h, p, want, &put, nullptr)) return LastErrno();
    if (put == 0) return ENOSPC;
    p += put;
    n -= put;
  }
  return 0;
}

int WriteAllGathered(int fd, const Piece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (int err = WriteAll(fd, pieces[i].data, pieces[i].size)) return err;
  return 0;
}

int FlushFile(int fd) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  return ::FlushFileBuffers(h) ? 0 : LastErrno();
}

int Move(const std::string& from, const std::string& to, bool replace) {
  std::wstring wideFrom, wideTo;
  if (!Wide(from, &wideFrom) || !Wide(to, &wideTo)) return EILSEQ;
  // Write-through: the move is on disk when the call returns.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags) ? 0 : LastErrno();
}

int FlushFolder(const std::string& dir) {
  int err;
  // Flushing a folder needs it opened for writing, which not every file
  // system or user may: the moves were written through all the same.
  HANDLE h = OpenHandle(dir, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &err);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (!::FlushFileBuffers(h)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
      err = ErrnoFrom(error);
  }
  ::CloseHandle(h);
  return err;
}

int Remove(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, &wide)) return EILSEQ;
  if (::DeleteFileW(wide.c_str())) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : ErrnoFrom(error);
}

void RemoveNow(const char* path) {
  // No allocation here: the name is converted into the stack.
  wchar_t wide[4096];
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096);
  if (n > 0) ::DeleteFileW(wide);
}

std::vector<std::string> FilesNamedBy(const std::string& word) {
  const size_t separator = LastSeparator(word);
  const std::string folder = separator == std::string::npos ? std::string() : word.substr(0, separator + 1);
  const std::string last = word.substr(folder.size());
  // Only the last part is a pattern: a folder's name in a pattern cannot
  // name a folder, and is left for the message. (The '?' of a \\?\ path
  // is no pattern.)
  const size_t prefix = folder.rfind(R"(\\?\)", 0) == 0 ? 4 : 0;
  if (last.find_first_of("*?") == std::string::npos ||
      folder.find_first_of("*?", prefix) != std::string::npos)
    return {word};
  std::wstring pattern, wideFolder;
  if (!Wide(last, &pattern) || !Wide(folder, &wideFolder)) return {word};
  // To a Windows user "*.*" is every name, also one without a dot.
  if (pattern == L"*.*") pattern = L"*";
  Upper(&pattern);
  // The folder is listed whole and matched here: the system's own matching
  // also matches short (8.3) names, so that "*.jpg" would take "a.jpeg".
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW((wideFolder + L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return {word};
  std::vector<std::string> names;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." ||
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
      continue;
    const std::string utf8 = Utf8(name.data(), name.size());
    Upper(&name);
    if (Matches(pattern, name)) names.push_back(folder + utf8);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  if (names.empty()) return {word};
  // Byte order of UTF-8 is the order of the characters' code points.
  std::sort(names.begin(), names.end());
  return names;
}

bool NamesMayHoldDoubleQuotes() { return false; }

bool NamesMayHoldBackslashes() { return false; }

bool NamesMayEndInBlanks() { return false; }

unsigned AnsiCodePage() { return GetACP(); }

size_t LastSeparator(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return slash;
  // "C:name" is a name in drive C's working folder.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 1;
  return std::string::npos;
}

std::string CanonicalFolder(const std::string& dir) {
  int err;
  HANDLE h = OpenHandle(dir, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &err);
  if (h == INVALID_HANDLE_VALUE) return dir;
  wchar_t buffer[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (n == 0 || n >= 32768) return dir;
  return Utf8(buffer, n);
}

int CheckWritableFolder(const std::string&) {
  // Windows' access lists are only told by trying: the write itself says.
  return 0;
}

unsigned ProcessNumber() { return static_cast<unsigned>(::GetCurrentProcessId()); }

int LockFolder(const std::string& folder, int waitMillis, intptr_t* handle) {
  // A named mutex named after the folder's identity (volume serial number
  // and file index) makes no file, and is let go (abandoned) when its
  // holder's process ends.
  FileStatus status;
  if (int err = StatusOf(folder, &status)) return err;
  if (status.type != FileType::kFolder) return ENOTDIR;
  std::wstring id;
  for (uint64_t part : {status.id.dev, status.id.ino}) {
    id += L'-';
    for (int shift = 60; shift >= 0; shift -= 4) id += L"0123456789abcdef"[(part >> shift) & 15];
  }
  HANDLE mutex = nullptr;
  // Global: runs in other sessions (a remote desktop) share folders too;
  // where that namespace is refused, the session's own.
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const std::wstring name = std::wstring(space) + L"kvref-folder" + id;
    mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex) break;
  }
  if (!mutex) return LastErrno();
  const DWORD got = ::WaitForSingleObject(mutex, static_cast<DWORD>(std::max(waitMillis, 0)));
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    *handle = reinterpret_cast<intptr_t>(mutex);
    return 0;
  }
  ::CloseHandle(mutex);
  return got == WAIT_TIMEOUT ? EWOULDBLOCK : EIO;
}

void UnlockFolder(intptr_t handle) {
  HANDLE mutex = reinterpret_cast<HANDLE>(handle);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

// A mutex does not tell who holds it.
std::string FolderLockHolder(const std::string&) { return ""; }

void DeferInterrupts() {
  g_deferred.fetch_add(1);
  // Once interrupted the program is about to end: nothing new is begun.
  if (g_pending.load()) {
    g_deferred.fetch_sub(1);
    for (;;) ::Sleep(INFINITE);
  }
}

void ResumeInterrupts() { g_deferred.fetch_sub(1); }

bool IsTerminal(std::FILE* stream) {
  DWORD mode;
  return ConsoleMode(HandleOf(stream), &mode);
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int TerminalRows(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

bool EnableTerminalColours(std::FILE* stream) {
  HANDLE h = HandleOf(stream);
  DWORD mode;
  if (!ConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Refused by consoles older than Windows 10 and by one in its legacy
  // mode. The mode is read back: only a console that kept the flag
  // interprets the sequences rather than printing them.
  if (!::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  return ::GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool ColoursFromEnvironment() { return false; }

void WriteText(std::FILE* stream, const std::string& text) {
  HANDLE h = HandleOf(stream);
  DWORD mode;
  if (text.empty() || !ConsoleMode(h, &mode)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // A console is written its Unicode characters: its byte code page (437,
  // 1252, ...) cannot hold them all, and even set to UTF-8 some consoles
  // garble a character whose bytes arrive in two writes. Bytes that are no
  // UTF-8 show as U+FFFD. Whatever the stream holds goes first.
  std::fflush(stream);
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  if (n <= 0) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  // In pieces, which older consoles need for a long text (a drawn
  // picture); a surrogate pair is never split between two.
  const size_t kPiece = 8192;
  size_t at = 0;
  while (at < wide.size()) {
    size_t count = std::min(kPiece, wide.size() - at);
    if (at + count < wide.size() && IS_HIGH_SURROGATE(wide[at + count - 1])) --count;
    DWORD put = 0;
    if (!::WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(count), &put, nullptr) ||
        put == 0) {
      // The rest as bytes, so that a failure is the stream's to report.
      const std::string rest = Utf8(wide.data() + at, wide.size() - at);
      std::fwrite(rest.data(), 1, rest.size(), stream);
      std::fflush(stream);
      return;
    }
    at += put;
  }
}

bool ReadLine(std::FILE* in, std::string* line, size_t limit) {
  line->clear();
  HANDLE h = HandleOf(in);
  DWORD mode;
  if (ConsoleMode(h, &mode)) {
    // Typed text is read as the console's Unicode: its byte code page
    // loses what it cannot show.
    std::wstring wide;
    // Each character takes at least one byte: `limit` characters are
    // enough to tell a line longer than `limit` bytes.
    while (wide.size() < limit) {
      wchar_t chunk[256];
      DWORD got = 0;
      if (!::ReadConsoleW(h, chunk, 256, &got, nullptr) || got == 0) {
        // Ctrl-C ends the read too; the console's handler is ending the
        // program on its own thread: give it the time.
        if (::GetLastError() == ERROR_OPERATION_ABORTED) ::Sleep(2000);
        break;
      }
      wide.append(chunk, got);
      if (wide.back() == L'\n') break;
    }
    // Ctrl-Z at the start of a line ends the input, as Ctrl-D does
    // elsewhere.
    if (wide.empty() || wide[0] == 0x1A) return false;
    *line = Utf8(wide.data(), wide.size());
    return true;
  }
  int c;
  while (line->size() < limit && (c = std::fgetc(in)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

void* OpenLibrary(const std::string& name, std::string* why) {
  std::wstring wide;
  HMODULE library = Wide(name, &wide) ? ::LoadLibraryW(wide.c_str()) : nullptr;
  if (!library) *why = "cannot load " + name + ": " + std::strerror(LastErrno());
  return reinterpret_cast<void*>(library);
}

void* FindFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform

}  // namespace kvref
