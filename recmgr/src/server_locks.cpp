/*
 * Takes and releases one open's record and file locks as advisory locks of the link's session. The
 * ServerLockTable shared by a file's opens records which open of this process holds what, because
 * the server grants a session's own lock to that session again. Lock and LockFile check that table
 * before asking the server. Unlock and Close tell the server only while the link is connected.
 * After a reconnect, Retake asks the new session for every lock still held.
 */
#include "server_locks.h"

#include <libpq-fe.h>

#include <algorithm>

#include "recmgr.h"

namespace recmgr {

using pg::Link;
using pg::Params;
using pg::PgResult;

// The oid fills the high 32 bits and the low 32 bits of id the rest: oid 5 and id 7 give (5 << 32)
// | 7 = 21474836487.
int64_t LockKey(uint32_t oid, int64_t id) {
  return static_cast<int64_t>((static_cast<uint64_t>(oid) << 32) | static_cast<uint32_t>(id));
}

OpenLocks::Result ServerLockTable::RunLockFunction(const std::string& fn, int64_t key) {
  PgResult r;
  const int16_t s = link->Run(fn, "SELECT " + fn + "($1::int8)", Params().Int(key), r);
  if (s == RM_LINK_LOST) return OpenLocks::Result::Lost;
  if (s != RM_OK || r.Rows() != 1) return OpenLocks::Result::Error;
  // A zero first byte of the single answer reads as Busy, any other byte as Ok.
  return PQgetvalue(r.get(), 0, 0)[0] ? OpenLocks::Result::Ok : OpenLocks::Result::Busy;
}

ServerLocks::Result ServerLocks::Try(const std::string& fn, int64_t id) {
  return file_->RunLockFunction(fn, LockKey(file_->oid, id));
}

ServerLocks::Result ServerLocks::LockFile(bool exclusive) {
  // Conflicts between this process's opens are decided here, without a round trip: any exclusive
  // open, or shared opens when exclusive is asked, answer Busy.
  if (file_->exclusiveOpen || (exclusive && file_->sharedOpens > 0)) return Result::Busy;
  const Result r = file_->TakeFileLock(FileLockFunction(exclusive), LockKey(file_->oid, 0));
  if (r != Result::Ok) return r;
  // Value 2 marks the exclusive lock and 1 the shared one. Close and Retake choose their lock
  // functions by it.
  fileLock_ = exclusive ? 2 : 1;
  if (exclusive)
    file_->exclusiveOpen = true;
  else
    file_->sharedOpens++;
  return Result::Ok;
}

ServerLocks::Result ServerLocks::Lock(int64_t id) {
  auto it = file_->recordHolders.find(id);
  // An id this open already holds answers Ok again; an id another open holds answers Busy.
  if (it != file_->recordHolders.end()) return it->second == this ? Result::Ok : Result::Busy;
  const Result r = Try("pg_try_advisory_lock", id);
  if (r == Result::Ok) {
    file_->recordHolders[id] = this;
    records_.insert(id);
  }
  return r;
}

void ServerLocks::Unlock(int64_t id) {
  // Ids this open does not hold are ignored. The server is told only while connected, since a lost
  // session already dropped its locks.
  if (!records_.count(id)) return;
  Ended(id);
  if (link_->conn) Try("pg_advisory_unlock", id);
}

void ServerLocks::Ended(int64_t id) {
  auto it = file_->recordHolders.find(id);
  if (it == file_->recordHolders.end() || it->second != this) return;
  file_->recordHolders.erase(it);
  records_.erase(id);
}

void ServerLocks::Close() {
  if (closed_) return;
  closed_ = true;
  // The set is copied because Unlock erases from records_ during the loop.
  for (int64_t id : std::set<int64_t>(records_)) Unlock(id);
  if (fileLock_ == 2) file_->exclusiveOpen = false;
  if (fileLock_ == 1) file_->sharedOpens--;
  if (fileLock_ && link_->conn) Try(fileLock_ == 2 ? "pg_advisory_unlock" : "pg_advisory_unlock_shared", 0);
  fileLock_ = 0;
  auto& all = link_->locks;
  // Once out of the link's list, a reconnect no longer calls Retake on this open.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void ServerLocks::Retake() {
  // The results are not checked, so what this open counts as held stays as it was.
  if (fileLock_) Try(fileLock_ == 2 ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared", 0);
  for (int64_t id : records_) Try("pg_try_advisory_lock", id);
}

}  // namespace recmgr
