// The lock file as open-file-description locks (sqlite_lock_file.h).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "sqlite_lock_file.h"

namespace recmgr {

std::string LockFilePath(const std::string& dataPath) { return dataPath + "-lock"; }

LockFile::~LockFile() { Close(); }

bool LockFile::Open(const std::string& dataPath, bool create) {
  Close();
  const std::string path = LockFilePath(dataPath);
  // Tries read-write first, making the file when `create` is set; `writable_` records whether that
  // open succeeded.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  writable_ = fd >= 0;
  // The read-only fallback never creates, so a missing file opened with `create` false fails here
  // too.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  handle_ = fd;
  return fd >= 0;
}

void LockFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

LockFile::Result LockFile::Lock(uint64_t offset, bool exclusive) {
  // An exclusive lock needs a descriptor opened for writing, so a read-only one is refused before
  // `fcntl`.
  if (handle_ < 0 || (exclusive && !writable_)) return Result::Error;
  const int fd = static_cast<int>(handle_);
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  // Open-file-description locks require `l_pid` to be 0.
  fl.l_pid = 0;
  for (;;) {
    // The lock belongs to this descriptor, so two LockFiles in one process contend like separate
    // processes.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Result::Ok;
    if (errno == EINTR) continue;
    // Either errno means another holder has a conflicting lock.
    if (errno == EAGAIN || errno == EACCES) return Result::Busy;
    return Result::Error;
  }
}

void LockFile::Unlock(uint64_t offset) {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  fl.l_pid = 0;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

}  // namespace recmgr
