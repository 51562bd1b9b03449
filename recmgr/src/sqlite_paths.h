// The files of one SQLite data file as the storage sees them from outside
// SQLite: whether they are there, what they looked like, syncing and
// removing them with their side files (-wal, -shm, -journal).
#ifndef RECMGR_SQLITE_PATHS_H
#define RECMGR_SQLITE_PATHS_H

#include <cstdint>
#include <string>

namespace recmgr {

bool PathExists(const std::string& path);

// What a snapshot connection saw of the data file and its log: any change
// means that the file has been written since.
struct FileStamp {
  bool present = false;
  std::string change;  // os::FileFacts::change: the file, its size and times
  bool walPresent = false;

  bool operator==(const FileStamp& o) const {
    return present == o.present && change == o.change && walPresent == o.walPresent;
  }
};

FileStamp StampOf(const std::string& path);

// The file or directory at `path` written through to the disk.
bool SyncPath(const std::string& path);
void RemoveWithSideFiles(const std::string& path);
std::string DirectoryOf(const std::string& path);

// The path as an SQLite URI that opens the file immutable: no locks, no log,
// no index, nothing created beside it. (A Windows path with a drive letter
// stays as it is after "file:", which SQLite takes.)
std::string SnapshotUri(const std::string& path);

// SQLite's locks and shared memory do not hold on a network share: a file
// there (or a new one in a directory there) is not written. 46, with the
// fault reason that says so and names the server storage, on a share;
// RM_OK elsewhere.
int16_t RefuseWritesOnShare(const std::string& path);
extern const char* const kNetworkShareReason;

}  // namespace recmgr

#endif
