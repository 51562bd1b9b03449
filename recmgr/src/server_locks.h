// Record and file locks on a server: advisory locks of the process's
// session, keyed by the rows table and the position (0 for the file). The
// server drops them when the session ends; after a reconnect the open takes
// them again.
#ifndef RECMGR_SERVER_LOCKS_H
#define RECMGR_SERVER_LOCKS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "server_link.h"
#include "storage.h"

namespace recmgr {

// The lock key of position `id` (0: the file) of the rows table `oid`.
int64_t LockKey(uint32_t oid, int64_t id);

// What the opens of one file in this process share for their locks: the
// server's advisory locks do not conflict within one session, so the
// conflicts between this process's opens are kept here.
class ServerLockTable {
 public:
  virtual ~ServerLockTable() = default;
  // Runs `fn` (an advisory-lock function) on the lock key `key`.
  OpenLocks::Result RunLockFunction(const std::string& fn, int64_t key);
  // The same for an open's lock on the file; a file may do more in the same
  // round trip.
  virtual OpenLocks::Result TakeFileLock(const std::string& fn, int64_t key) {
    return RunLockFunction(fn, key);
  }

  // The open of this process that holds record `id`'s lock, or null.
  const void* RecordHolder(int64_t id) const {
    const auto it = recordHolders.find(id);
    return it == recordHolders.end() ? nullptr : it->second;
  }

 protected:
  pg::Link* link = nullptr;
  uint32_t oid = 0;  // of the rows table: the first half of its lock keys

 private:
  // Kept by the opens' locks (ServerLocks) alone.
  friend class ServerLocks;
  std::map<int64_t, const void*> recordHolders;
  int sharedOpens = 0;
  bool exclusiveOpen = false;
};

// One open's locks.
class ServerLocks : public OpenLocks, public pg::SessionLocks {
 public:
  explicit ServerLocks(ServerLockTable* f) : file_(f), link_(f->link) { link_->locks.push_back(this); }
  ~ServerLocks() override { Close(); }

  // Runs one of the server's advisory-lock functions on position `id`.
  Result Try(const std::string& fn, int64_t id);

  // The advisory-lock function an open's lock on its file runs.
  static const char* FileLockFunction(bool exclusive) {
    return exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared";
  }
  Result LockFile(bool exclusive) override;
  Result Lock(int64_t id) override;
  void Unlock(int64_t id) override;
  // The lock on `id` ends with a write that unlocks it on the server in its
  // own message: forgotten here without a word to the server.
  void Ended(int64_t id);
  void Close() override;
  void Forget() override { closed_ = true; }

  // After a reconnect: the new session takes this open's locks again.
  void Retake() override;

 private:
  ServerLockTable* file_;
  pg::Link* link_;
  int fileLock_ = 0;
  std::set<int64_t> records_;
  bool closed_ = false;
};

}  // namespace recmgr

#endif
