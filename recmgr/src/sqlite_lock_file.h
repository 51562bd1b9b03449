// Record and file locks as byte-range locks on a side file next to the data
// file ("<data file>-lock"): open-file-description locks on POSIX
// (sqlite_lock_file_posix.cpp), LockFileEx on Windows
// (sqlite_lock_file_windows.cpp). The system drops them when the holder
// closes the file or dies, so a killed process leaves none behind. Byte 0
// stands for the file (shared by every open, exclusive for an exclusive
// open); byte n for the record at position n. A lock of a byte already held
// through the same LockFile takes the new kind in its place.
#ifndef RECMGR_SQLITE_LOCK_FILE_H
#define RECMGR_SQLITE_LOCK_FILE_H

#include <cstdint>
#include <map>
#include <string>

#include "storage.h"

namespace recmgr {

class LockFile {
 public:
  enum class Result { Ok, Busy, Error };

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Opens the side file of `dataPath` for writing, else for reading (a
  // read-only installation); `create` makes it when it is missing.
  bool Open(const std::string& dataPath, bool create = true);
  void Close();
  bool IsOpen() const { return handle_ != -1; }
  // Opened for writing: exclusive locks are possible.
  bool Writable() const { return writable_; }

  // Shared or exclusive lock of byte `offset`, without waiting.
  Result Lock(uint64_t offset, bool exclusive);
  void Unlock(uint64_t offset);

 private:
  // The descriptor, or the Windows file handle (-1 is neither's valid value).
  intptr_t handle_ = -1;
  bool writable_ = false;
  // Windows: the bytes locked through this handle, true where exclusive
  // (its locks stack rather than change kind; POSIX keeps none here).
  std::map<uint64_t, bool> held_;
};

std::string LockFilePath(const std::string& dataPath);

// Record and file locks as byte-range locks on the lock file. A lock file
// that this user may only read gives shared locks: they still keep other
// blocks' locks, updates and deletes off the record.
class LockFileLocks : public OpenLocks {
 public:
  bool Open(const std::string& path, bool create) { return file_.Open(path, create); }
  Result LockFile(bool exclusive) override { return Map(file_.Lock(0, exclusive)); }
  Result Lock(int64_t id) override { return Map(file_.Lock(static_cast<uint64_t>(id), file_.Writable())); }
  Result LockForWrite(int64_t id) override { return Map(file_.Lock(static_cast<uint64_t>(id), true)); }
  void Unlock(int64_t id) override { file_.Unlock(static_cast<uint64_t>(id)); }
  void Close() override { file_.Close(); }
  bool Usable() const override { return file_.IsOpen(); }
  bool Writable() const override { return file_.Writable(); }

 private:
  static Result Map(LockFile::Result r) {
    return r == LockFile::Result::Ok     ? Result::Ok
           : r == LockFile::Result::Busy ? Result::Busy
                                         : Result::Error;
  }
  recmgr::LockFile file_;
};

}  // namespace recmgr

#endif
