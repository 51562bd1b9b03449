// Whether another connection has committed to a SQLite file in WAL mode,
// seen without a read transaction or a system call (the storage's
// read-ahead asks it before each step it answers from rows kept).
#ifndef RECMGR_SQLITE_COMMIT_WATCH_H
#define RECMGR_SQLITE_COMMIT_WATCH_H

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace recmgr {

// Whether any connection has committed to a file in WAL mode since a given
// moment, seen without starting a read transaction. The log's index (the
// `-shm` file) begins with a 48-byte header, kept twice, that every commit
// rewrites before it returns: a counter of commits, the log's last frame,
// its checksums and salts. A reader that finds the two copies equal, and
// equal to what it found before, knows that no commit finished in between:
// SQLite itself begins each read transaction so. The mapping is SQLite's
// own, asked of the file through its VFS; it lives as long as the
// connection. (SQLite's data versions say nothing of other connections'
// commits until the connection begins another read transaction.)
class CommitWatch {
 public:
  static constexpr size_t kWords = 6;
  using Version = std::array<uint64_t, kWords>;

  // On a connection in WAL mode that has read the file (its index is
  // open): false where the index is not mapped (a reader without one).
  bool Attach(sqlite3* db) {
    header_ = nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return false;
    volatile void* region = nullptr;
    // A read-only index answers SQLITE_READONLY with its mapping.
    const int rc = file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region);
    if ((rc != SQLITE_OK && rc != SQLITE_READONLY) || !region) return false;
    header_ = static_cast<const volatile uint64_t*>(region);
    return true;
  }
  void Detach() { header_ = nullptr; }
  bool Attached() const { return header_ != nullptr; }

  // The header as it stands; false while a commit is rewriting it.
  bool Read(Version& v) const {
    if (!header_) return false;
    for (size_t i = 0; i < kWords; ++i) v[i] = __atomic_load_n(header_ + i, __ATOMIC_ACQUIRE);
    for (size_t i = 0; i < kWords; ++i)
      if (__atomic_load_n(header_ + kWords + i, __ATOMIC_ACQUIRE) != v[i]) return false;
    return true;
  }

 private:
  static constexpr int kIndexRegionBytes = 32768;  // the index is mapped in regions of this size
  const volatile uint64_t* header_ = nullptr;
};

}  // namespace recmgr

#endif
