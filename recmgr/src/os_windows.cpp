// The engine's system calls on Windows (os.h). Paths arrive in code page 850
// with slashes; they reach Windows as UTF-16, with backslashes, and those
// longer than Windows' old limit of 260 characters with the \\?\ prefix.
#include "os_windows.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

#include "os.h"

namespace recmgr::os {
namespace {

constexpr UINT kCodePage = 850;

}  // namespace

// The path is converted from code page 850 and its slashes are made backslashes. Paths of MAX_PATH
// - 12, that is 248, characters or more get a prefix. For example, a long "C:/d/…" becomes
// "\\?\C:\d\…", and a long "\\srv\share\…" becomes "\\?\UNC\srv\share\…". Paths already starting
// with "\\?\" are left as they are.
std::wstring WidePath(const std::string& path) {
  std::wstring out;
  if (!path.empty()) {
    const int n = MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  }
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  // Longer paths pass only as \\?\C:\... or \\?\UNC\server\share\... (no
  // "." or ".." there: the caller's paths are taken as written).
  if (out.size() >= MAX_PATH - 12) {
    if (out.size() > 2 && out[1] == L':' && out[2] == L'\\') return L"\\\\?\\" + out;
    if (out.rfind(L"\\\\", 0) == 0 && out.rfind(L"\\\\?\\", 0) != 0) return L"\\\\?\\UNC\\" + out.substr(2);
  }
  return out;
}

namespace {

std::wstring Wide(const std::string& path) { return WidePath(path); }

// WideCharToMultiByte counts the terminator here. A count of 1 or less means an empty or
// unconvertible text, which gives an empty string.
std::string Narrow(const wchar_t* text, UINT codePage) {
  const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(codePage, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// A sharing or lock violation counts as Denied, the same as missing permission.
Error ErrorOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return Error::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return Error::Denied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return Error::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Error::NoSpace;
    default:
      return Error::Other;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file or directory at `path`, opened for `access` (0: its attributes).
HANDLE OpenPath(const std::string& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS lets directories open as well as files. Sharing every mode keeps
  // other openers of the file unhindered.
  return CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

uint64_t Quad(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

uint64_t Ticks(const FILETIME& t) { return Quad(t.dwHighDateTime, t.dwLowDateTime); }

// Accepts either slash. A path like "/x" gives its first character as the directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

Error Facts(const std::string& path, FileFacts& out) {
  HANDLE h = OpenPath(path, 0);
  if (h == INVALID_HANDLE_VALUE) return ErrorOf(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  // The error is taken before CloseHandle, which may change it.
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return ErrorOf(err);
  out.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  out.size = Quad(info.nFileSizeHigh, info.nFileSizeLow);
  // The volume serial number and file index name the file whatever path reaches it, as device and
  // inode do on POSIX.
  out.identity = std::to_string(info.dwVolumeSerialNumber) + ":" +
                 std::to_string(Quad(info.nFileIndexHigh, info.nFileIndexLow));
  out.change = out.identity + " " + std::to_string(out.size) + " " +
               std::to_string(basic.LastWriteTime.QuadPart) + " " + std::to_string(basic.ChangeTime.QuadPart);
  return Error::None;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file opens for writing, and a file can be made in its directory (a
// directory's read-only attribute says nothing; its permissions do).
bool Writable(const std::string& path) {
  HANDLE h = OpenPath(path, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  // The probe name carries the process and thread ids, so that CREATE_NEW does not fail on another
  // caller's probe. Delete-on-close removes the file again as soon as it is closed.
  const std::string probe = DirectoryOf(path) + "/.recmgr-probe-" + std::to_string(GetCurrentProcessId()) +
                            "-" + std::to_string(GetCurrentThreadId());
  h = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

Error ReadHead(const std::string& path, uint8_t* buffer, size_t size, size_t& got) {
  got = 0;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorOf(GetLastError());
  // The loop ends at end of file when ReadFile gives 0 bytes. A shorter file still answers
  // Error::None with a smaller `got`.
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(h, buffer + got, static_cast<DWORD>(size - got), &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(h);
  return Error::None;
}

void Remove(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

Error Replace(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? Error::None
             : ErrorOf(GetLastError());
}

// Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name with ERROR_ALREADY_EXISTS or
// ERROR_FILE_EXISTS, which become Error::Exists. That is how only one of several processes wins.
Error MoveToNew(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) ? Error::None
                                                                                   : ErrorOf(GetLastError());
}

// A directory's entries are written through by the moves themselves
// (MOVEFILE_WRITE_THROUGH); a file's data by FlushFileBuffers.
bool Sync(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A directory needs no flush, since the moves already wrote its entries through.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  // FlushFileBuffers needs a handle opened for writing.
  HANDLE h = OpenPath(path, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return ok;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Wide(dir + "/*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // A name that does not convert to code page 850 comes back empty and is skipped below.
    const std::string name = Narrow(found.cFileName, kCodePage);
    if (name != "." && name != ".." && !name.empty()) names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

std::filesystem::path NativePath(const std::string& path) { return WidePath(path); }

// The path goes from code page 850 to UTF-8 through UTF-16, without WidePath's backslashes or
// prefix.
std::string SqliteName(const std::string& path) {
  std::wstring wide;
  if (!path.empty()) {
    const int n = MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  }
  return Narrow(wide.c_str(), CP_UTF8);
}

namespace {

std::atomic<bool (*)(const std::string&)> shareProbe{nullptr};

}  // namespace

// A "\\?\" or "\\.\" prefix followed by "UNC\" marks a share, as does a bare "\\" start. Any other
// path depends on its root's drive type.
bool NetworkPath(const std::wstring& fullPath, unsigned rootDriveType) {
  const bool prefixed = fullPath.rfind(L"\\\\?\\", 0) == 0 || fullPath.rfind(L"\\\\.\\", 0) == 0;
  if (prefixed) {
    const std::wstring rest = fullPath.substr(4);
    if (_wcsnicmp(rest.c_str(), L"UNC\\", 4) == 0) return true;
  } else if (fullPath.rfind(L"\\\\", 0) == 0) {
    return true;
  }
  return rootDriveType == DRIVE_REMOTE;
}

// The path made full (GetFullPathNameW); its root is the volume's mount
// point, whose drive type Windows knows.
bool OnNetworkShare(const std::string& path) {
  if (auto* probe = shareProbe.load()) return probe(path);
  const std::wstring wide = WidePath(path);
  // Asked with no buffer, GetFullPathNameW answers the size needed, counting the terminator. The
  // second call answers the length without it. A length of at least `n` means the answer no longer
  // fits, and the path is not taken for a share.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return false;
  full.resize(got);
  // The volume root is never longer than the full path, and two more characters leave room for a
  // trailing backslash and the terminator.
  std::wstring root(full.size() + 2, L'\0');
  UINT type = DRIVE_UNKNOWN;
  if (GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    type = GetDriveTypeW(root.c_str());
  } else if (full.size() >= 3 && full[1] == L':') {
    type = GetDriveTypeW(full.substr(0, 3).c_str());
  }
  return NetworkPath(full, type);
}

void SetNetworkShareProbe(bool (*probe)(const std::string& path)) { shareProbe.store(probe); }

// Windows has no fork, so the id is not kept between calls.
long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// A process id is reused soon on Windows: the process that has it now made
// the file only if it started before the file was made.
bool MakerAlive(long pid, const std::string& madeFile) {
  if (pid <= 0) return false;
  if (static_cast<DWORD>(pid) == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Denied: a process runs with that id, one of another user's.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  const bool timed = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  if (!running) return false;
  WIN32_FILE_ATTRIBUTE_DATA file{};
  // When the process's or the file's creation time cannot be read, the maker is taken to be alive.
  if (!timed || !GetFileAttributesExW(Wide(madeFile).c_str(), GetFileExInfoStandard, &file)) return true;
  // The process counts as the maker only if it started before the file was made. A process started
  // at tick 100 passes for a file made at 150. One started at 200, on a reused id, does not.
  return Ticks(created) <= Ticks(file.ftCreationTime);
}

// Windows has no fork, so the handlers are never registered.
void AtFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace recmgr::os
