// The engine's system calls on Linux and other POSIX systems (os.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <atomic>
#include <fstream>

#include "os.h"

namespace recmgr::os {
namespace {

Error ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Error::NotFound;
    case EACCES:
    case EPERM:
      return Error::Denied;
    case EEXIST:
      return Error::Exists;
    case ENOSPC:
      return Error::NoSpace;
    default:
      return Error::Other;
  }
}

std::string Nanoseconds(const timespec& t) {
  return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A process that has ended but whose parent has not yet reaped it (a
// zombie) still answers kill(pid, 0): its state in /proc says it has ended.
bool Ended(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const size_t name = stat.rfind(')');  // the command name may hold anything but ends the field
  if (name == std::string::npos || name + 2 >= stat.size()) return false;
  const char state = stat[name + 2];
  return state == 'Z' || state == 'X';
}

// This process's id, kept so that a call need not ask the kernel each time
// (a walk of a list makes one call a record); a fork clears it in the child.
std::atomic<pid_t> knownPid{0};

}  // namespace

Error Facts(const std::string& path, FileFacts& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrorOf(errno);
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<uint64_t>(st.st_size);
  out.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  out.change = out.identity + " " + std::to_string(st.st_size) + " " + Nanoseconds(st.st_mtim) + " " +
               Nanoseconds(st.st_ctim);
  return Error::None;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Writable(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0 && ::access(DirectoryOf(path).c_str(), W_OK) == 0;
}

Error ReadHead(const std::string& path, uint8_t* buffer, size_t size, size_t& got) {
  got = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorOf(errno);
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return Error::None;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

Error Replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? Error::None : ErrorOf(errno);
}

// A hard link fails when the name is taken; the temporary name goes after.
Error MoveToNew(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return ErrorOf(errno);
  ::unlink(from.c_str());
  return Error::None;
}

bool Sync(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::filesystem::path NativePath(const std::string& path) { return path; }

std::string SqliteName(const std::string& path) { return path; }

namespace {

std::atomic<bool (*)(const std::string&)> shareProbe{nullptr};

}  // namespace

bool NetworkFileSystem(uint64_t type) {
  // f_type is a word; the magic numbers are 32 bits.
  switch (static_cast<uint32_t>(type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
      return true;
    default:
      return false;
  }
}

// Elsewhere than on Linux f_type means something else: nothing is taken for
// a share there.
bool OnNetworkShare(const std::string& path) {
  if (auto* probe = shareProbe.load()) return probe(path);
#ifdef __linux__
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0 && ::statfs(DirectoryOf(path).c_str(), &fs) != 0) return false;
  return NetworkFileSystem(static_cast<uint64_t>(fs.f_type));
#else
  (void)path;
  return false;
#endif
}

void SetNetworkShareProbe(bool (*probe)(const std::string& path)) { shareProbe.store(probe); }

long ProcessId() {
  static const bool watched = [] {
    pthread_atfork(nullptr, nullptr, [] { knownPid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)watched;
  pid_t pid = knownPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    knownPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// A pid reused after the maker died is taken for the maker: Linux's pids
// come round only after tens of thousands of processes.
bool MakerAlive(long pid, const std::string&) {
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return !Ended(pid);
}

void AtFork(void (*before)(), void (*inParent)(), void (*inChild)()) {
  pthread_atfork(before, inParent, inChild);
}

}  // namespace recmgr::os
