// What the engine asks of the operating system, one implementation for each
// (os_posix.cpp, os_windows.cpp): files by path, the directory around them,
// and processes. Paths are the caller's bytes with slashes (recmgr_conf.h);
// on Windows they are code page 850, made UTF-16 here, at the boundary.
#ifndef RECMGR_OS_H
#define RECMGR_OS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recmgr::os {

// Why a call on a path failed.
enum class Error { None, NotFound, Denied, Exists, NoSpace, Other };

// What the engine needs to know of a file by its path (links followed).
struct FileFacts {
  bool regular = false;
  uint64_t size = 0;
  // The file whatever the path: device and inode, or volume and file index.
  std::string identity;
  // Changes whenever the file is written or replaced (times of the last
  // write and of the last change of its entry, with the identity).
  std::string change;
};

Error Facts(const std::string& path, FileFacts& out);
bool Exists(const std::string& path);
// The file and the directory it is in may be written by this process.
bool Writable(const std::string& path);
// The first `size` bytes of the file or fewer; Error::None with `got` set.
Error ReadHead(const std::string& path, uint8_t* buffer, size_t size, size_t& got);
void Remove(const std::string& path);
// `from` takes the place of `to`, which may exist.
Error Replace(const std::string& from, const std::string& to);
// `from` becomes `to`, which must not exist (Error::Exists then); one
// process of several doing it at once wins.
Error MoveToNew(const std::string& from, const std::string& to);
// The file (or directory) at `path` written through to the disk.
bool Sync(const std::string& path);
// The names in directory `dir` (no "." or "..").
std::vector<std::string> List(const std::string& dir);
// The path for the C++ library's files (std::ifstream and the like).
std::filesystem::path NativePath(const std::string& path);
// The name SQLite opens the file by (SQLite takes UTF-8 names on Windows).
std::string SqliteName(const std::string& path);

// Whether the file at `path` (or, when it is not there, its directory) is on
// a network share, where SQLite's locks and shared memory do not hold: NFS
// or SMB/CIFS on Linux, a UNC path or a remote drive on Windows.
bool OnNetworkShare(const std::string& path);
// Puts another classifier in the system's place (nullptr: the system's
// again), so that tests need no real share.
void SetNetworkShareProbe(bool (*probe)(const std::string& path));
#ifndef _WIN32
// Whether statfs's f_type names a network file system: NFS, SMB, CIFS or
// SMB2 (Linux's magic numbers).
bool NetworkFileSystem(uint64_t type);
#endif

// This process's id, kept after the first call (a forked child asks anew).
long ProcessId();
// Whether the process `pid` that made the file at `madeFile` still runs: a
// process of that id started after the file was made is another one.
bool MakerAlive(long pid, const std::string& madeFile);
// Handlers run around fork (nothing on a system without fork).
void AtFork(void (*before)(), void (*inParent)(), void (*inChild)());

}  // namespace recmgr::os

#endif
