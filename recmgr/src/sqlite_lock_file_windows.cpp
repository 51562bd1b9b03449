// The lock file as LockFileEx byte-range locks (sqlite_lock_file.h). Windows
// drops them when the handle closes or its process ends. A handle's locks of
// one byte stack rather than change kind, so a change of kind is an unlock
// and a new lock, and a failed upgrade takes the shared lock again.
#include <windows.h>

#include "os_windows.h"
#include "sqlite_lock_file.h"

namespace recmgr {
namespace {

HANDLE Native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool LockByte(HANDLE h, uint64_t offset, bool exclusive, DWORD& err) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, 1, 0, &at)) return true;
  err = GetLastError();
  return false;
}

void UnlockByte(HANDLE h, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  UnlockFileEx(h, 0, 1, 0, &at);
}

}  // namespace

std::string LockFilePath(const std::string& dataPath) { return dataPath + "-lock"; }

LockFile::~LockFile() { Close(); }

bool LockFile::Open(const std::string& dataPath, bool create) {
  Close();
  const std::wstring path = os::WidePath(LockFilePath(dataPath));
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  writable_ = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void LockFile::Close() {
  if (handle_ != -1) CloseHandle(Native(handle_));
  handle_ = -1;
  held_.clear();
}

LockFile::Result LockFile::Lock(uint64_t offset, bool exclusive) {
  if (handle_ == -1 || (exclusive && !writable_)) return Result::Error;
  HANDLE h = Native(handle_);
  bool upgrade = false;
  if (const auto held = held_.find(offset); held != held_.end()) {
    if (held->second == exclusive) return Result::Ok;
    upgrade = exclusive;
    UnlockByte(h, offset);
    held_.erase(held);
  }
  DWORD err = 0;
  if (LockByte(h, offset, exclusive, err)) {
    held_[offset] = exclusive;
    return Result::Ok;
  }
  // An upgrade refused: the shared lock again, as POSIX leaves it.
  DWORD again = 0;
  if (upgrade && LockByte(h, offset, false, again)) held_[offset] = false;
  return err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION ? Result::Busy : Result::Error;
}

void LockFile::Unlock(uint64_t offset) {
  const auto held = held_.find(offset);
  if (handle_ == -1 || held == held_.end()) return;
  UnlockByte(Native(handle_), offset);
  held_.erase(held);
}

}  // namespace recmgr
