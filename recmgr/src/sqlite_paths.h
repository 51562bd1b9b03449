// The files of one SQLite data file as the storage sees them from outside
// SQLite: whether they are there, what they looked like, syncing and
// removing them with their side files (-wal, -shm, -journal).
#ifndef RECMGR_SQLITE_PATHS_H
#define RECMGR_SQLITE_PATHS_H

#include <sys/stat.h>

#include <ctime>
#include <string>

namespace recmgr {

bool PathExists(const std::string& path);

// What a snapshot connection saw of the data file and its log: any change
// means that the file has been written since.
struct FileStamp {
  bool present = false;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool walPresent = false;

  bool operator==(const FileStamp& o) const {
    return present == o.present && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec && walPresent == o.walPresent;
  }
};

FileStamp StampOf(const std::string& path);

// fsync of the file or directory at `path`.
bool SyncPath(const std::string& path);
void RemoveWithSideFiles(const std::string& path);
std::string DirectoryOf(const std::string& path);

// The path as an SQLite URI that opens the file immutable: no locks, no log,
// no index, nothing created beside it.
std::string SnapshotUri(const std::string& path);

}  // namespace recmgr

#endif
