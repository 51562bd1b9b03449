// The engine: position blocks, the operation dispatcher, buffer rules,
// current records, locks and transactions, the same on every storage. The
// rows themselves are the storage's (storage.h).
#include "engine.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "file_spec.h"
#include "recmgr.h"
#include "server_storage.h"
#include "sqlite_storage.h"
#include "storage.h"
#include "recmgr_conf.h"

namespace recmgr {

KeyForms FormsOf(const FileSpec& spec, const uint8_t* record) {
  KeyForms out;
  out.forms.resize(spec.keys.size());
  out.nulls.resize(spec.keys.size());
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const Key& key = spec.keys[k];
    const std::string value = KeyValue(key, record);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(value.data());
    out.nulls[k] = key.nullable && IsNullValue(key, v);
    if (!out.nulls[k]) out.forms[k] = CollatingForm(spec, key, v);
  }
  return out;
}

namespace {

constexpr uint8_t kBlockMagic[8] = {'R', 'M', 'P', 'B', 0x5A, 0xC3, 0x01, 0x00};
constexpr int kLockedReadRetries = 50;
// Internal answer of a +100 read whose record another process holds: the
// call waits outside the engine's mutex and tries again. Never returned.
constexpr int16_t kMustWait = -1;
constexpr int kLockPollMaxMs = 20;

// ---------------------------------------------------------------------------
// Small helpers

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// The caller's buffers, with their offered sizes.
struct Buffers {
  uint8_t* data = nullptr;
  uint32_t* dataLength = nullptr;
  uint32_t dataCap = 0;
  uint8_t* key = nullptr;
  uint8_t keyLength = 0;

  void SetReturned(uint32_t n) const {
    if (dataLength) *dataLength = n;
  }
  // Copies a record or answer out; 22 when the buffer is shorter.
  int16_t PutData(const void* src, size_t n) const {
    const size_t take = n < dataCap ? n : dataCap;
    if (take > 0 && data) std::memcpy(data, src, take);
    SetReturned(static_cast<uint32_t>(take));
    return take < n ? RM_DATA_BUFFER_TOO_SHORT : RM_OK;
  }
  void PutKey(const std::string& value) const {
    if (key && !value.empty()) std::memcpy(key, value.data(), value.size());
  }
};

std::string PathFromKeyBuffer(const Buffers& b) {
  if (!b.key) return {};
  const size_t limit = b.keyLength ? b.keyLength : 255;
  size_t n = 0;
  while (n < limit && b.key[n] != 0) ++n;
  std::string path(reinterpret_cast<const char*>(b.key), n);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

int16_t LockStatus(OpenLocks::Result r) {
  switch (r) {
    case OpenLocks::Result::Ok:
      return RM_OK;
    case OpenLocks::Result::Busy:
      return RM_RECORD_LOCKED;
    case OpenLocks::Result::Lost:
      return RM_LINK_LOST;
    default:
      return RM_IO_ERROR;
  }
}

// ---------------------------------------------------------------------------
// Open files

struct Handle {
  uint32_t generation = 0;
  StoredFile* file = nullptr;
  std::unique_ptr<OpenLocks> locks;
  int8_t mode = 0;
  bool readOnly = false;
  // The position: Current on a record, Ghost where a deleted record was
  // (Next and Previous go on from there), None after a failed positioning.
  enum class Pos { None, Current, Ghost } pos = Pos::None;
  int keyNumber = 0;
  int64_t id = 0;
  bool ckNull = false;
  std::string ck;      // collating form of the current record's key
  std::string record;  // the current record as it was read
  // After a Next that answered 9, +1 (a Previous finds the current record
  // again); after such a Previous, -1 (likewise a Next); else 0.
  int edge = 0;
  int64_t lockedId = 0;

  void ReleaseLock() {
    if (lockedId && locks) locks->Unlock(lockedId);
    lockedId = 0;
  }
};

struct Engine {
  pid_t pid = 0;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<std::unique_ptr<StoredFile>> files;
  bool transaction = false;
  uint32_t nextGeneration = 1;
};

std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

// This process's id, kept so that a call need not ask the kernel each time
// (a walk of a list makes one call a record); a fork clears it in the child.
std::atomic<pid_t> knownPid{0};

pid_t ThisProcess() {
  static const bool watched = [] {
    pthread_atfork(nullptr, nullptr, [] { knownPid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)watched;
  pid_t pid = knownPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    knownPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

Engine& TheEngine() {
  static Engine* engine = new Engine;  // lives for the process; never destroyed at exit
  const pid_t now = ThisProcess();
  if (engine->pid != now) {
    // A forked child inherits the parent's table: its connections and locks
    // belong to the parent, so they are dropped without being used.
    for (auto& h : engine->handles)
      if (h && h->locks) h->locks->Forget();
    for (auto& h : engine->handles)
      if (h) h->locks.release();  // NOLINT: forgotten, never destroyed here
    for (auto& f : engine->files) f->Abandon();
    engine->handles.clear();
    engine->files.clear();
    AbandonServerLinks();
    engine->transaction = false;
    engine->pid = now;
  }
  return *engine;
}

Handle* FindHandle(Engine& e, const void* block) {
  if (!block) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (std::memcmp(b, kBlockMagic, sizeof kBlockMagic) != 0) return nullptr;
  const uint32_t index = Get32(b + 8);
  const uint32_t generation = Get32(b + 12);
  if (Get32(b + 16) != static_cast<uint32_t>(e.pid)) return nullptr;
  if (index >= e.handles.size() || !e.handles[index]) return nullptr;
  Handle* h = e.handles[index].get();
  return h->generation == generation ? h : nullptr;
}

void WriteBlock(void* block, uint32_t index, uint32_t generation, pid_t pid) {
  uint8_t* b = static_cast<uint8_t*>(block);
  std::memset(b, 0, RM_POSITION_BLOCK_SIZE);
  std::memcpy(b, kBlockMagic, sizeof kBlockMagic);
  Put32(b + 8, index);
  Put32(b + 12, generation);
  Put32(b + 16, static_cast<uint32_t>(pid));
}

void ReleaseFile(Engine& e, StoredFile* f) {
  if (--f->refs > 0) return;
  for (auto it = e.files.begin(); it != e.files.end(); ++it)
    if (it->get() == f) {
      e.files.erase(it);
      return;
    }
}

void CloseHandle(Engine& e, Handle* h) {
  h->ReleaseLock();
  if (h->locks) h->locks->Close();
  h->locks.reset();
  StoredFile* f = h->file;
  for (auto& slot : e.handles)
    if (slot.get() == h) slot.reset();
  ReleaseFile(e, f);
}

StoredFile* FindOpenFile(Engine& e, const std::string& identity) {
  for (auto& f : e.files)
    if (f->identity == identity) return f.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writes: one transaction per operation, or a savepoint inside the process's
// transaction.

class WriteScope {
 public:
  WriteScope(Engine& e, StoredFile& f) : e_(e), f_(f) {}
  ~WriteScope() {
    if (begun_ && !done_) f_.EndWrite(false);
  }
  // May answer kWriteBusy: the operation then ends with nothing done, and
  // the dispatcher runs it again after a pause without the mutex.
  int16_t Begin() {
    const int16_t status = f_.BeginWrite(e_.transaction);
    begun_ = status == RM_OK;
    return status;
  }
  // For the bulk work of rmutil: waits here, up to the busy timeout.
  int16_t BeginWaiting() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs());
    for (int delayMs = 1;; delayMs = std::min(2 * delayMs, kLockPollMaxMs)) {
      const int16_t status = Begin();
      if (status != kWriteBusy) return status;
      if (std::chrono::steady_clock::now() >= deadline) return RM_FILE_LOCKED;
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
  }
  int16_t Commit() {
    const int16_t status = f_.EndWrite(true);
    done_ = status == RM_OK;
    return status;
  }

 private:
  Engine& e_;
  StoredFile& f_;
  bool begun_ = false, done_ = false;
};

// ---------------------------------------------------------------------------
// Opening and creating

std::string OwnerFromBuffer(const Buffers& b) {
  if (!b.data) return {};
  size_t n = 0;
  while (n < b.dataCap && n < 9 && b.data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b.data), n);
}

// The owner name given at Open against the file's: may turn the open
// read-only (mode 1 without a name) or refuse it.
int16_t CheckOwner(StoredFile& f, const Buffers& b, bool& readOnly) {
  Meta m;
  const int16_t status = f.ReadMeta(m);
  if (status != RM_OK || !m.hasOwner) return status;
  const std::string given = OwnerFromBuffer(b);
  if (given == m.owner) return RM_OK;
  if (m.ownerMode == 1 && given.empty()) {
    readOnly = true;
    return RM_OK;
  }
  return RM_INVALID_OWNER;
}

// Open checks the file before anything is written or made beside it: the
// storage checks it is one of ours, then the owner name; only then does the
// storage take the open's locks and ready it for writing (Attach).
int16_t DoOpen(Engine& e, void* block, const Buffers& b, int8_t mode) {
  if (!block) return RM_FILE_NOT_OPEN;
  if (mode != RM_MODE_NORMAL && mode != RM_MODE_ACCELERATED && mode != RM_MODE_READ_ONLY &&
      mode != RM_MODE_VERIFY && mode != RM_MODE_EXCLUSIVE)
    return RM_INVALID_KEY_NUMBER;
  if (Handle* old = FindHandle(e, block)) {
    if (old->file->inTransaction && old->file->refs == 1) return RM_TRANSACTION_ERROR;
    CloseHandle(e, old);
  }
  const std::string path = PathFromKeyBuffer(b);
  if (path.empty()) return RM_FILE_NOT_FOUND;
  const Where where = Locate(path);
  if (where.status != RM_OK) return where.status;
  auto find = [&](const std::string& identity) { return FindOpenFile(e, identity); };
  StoredFile* f = nullptr;
  std::unique_ptr<StoredFile> fresh;
  int16_t status = where.server ? OpenServerFile(where, mode, find, f, fresh)
                                : OpenSqliteFile(where, mode, find, f, fresh);
  if (status != RM_OK) return status;
  if (fresh) e.files.push_back(std::move(fresh));
  f->refs++;
  auto h = std::make_unique<Handle>();
  bool readOnly = mode == RM_MODE_READ_ONLY || f->readOnlyStorage;
  status = CheckOwner(*f, b, readOnly);
  if (status == RM_OK) status = f->Attach(mode, readOnly, h->locks);
  if (status != RM_OK) {
    h->locks.reset();
    ReleaseFile(e, f);
    return status;
  }
  h->file = f;
  h->mode = mode;
  h->readOnly = readOnly;
  h->generation = e.nextGeneration++;
  if (e.nextGeneration == 0) e.nextGeneration = 1;
  size_t index = 0;
  while (index < e.handles.size() && e.handles[index]) ++index;
  if (index == e.handles.size()) e.handles.emplace_back();
  e.handles[index] = std::move(h);
  WriteBlock(block, static_cast<uint32_t>(index), e.handles[index]->generation, e.pid);
  return RM_OK;
}

int16_t DoCreate(Engine& e, const Buffers& b, int8_t keyNumber) {
  const std::string path = PathFromKeyBuffer(b);
  if (path.empty()) return RM_CREATE_IO_ERROR;
  FileSpec spec;
  size_t used = 0;
  const int16_t status = ParseFileSpec(b.data, b.dataCap, spec, used);
  if (status != RM_OK) return status;
  // Kept without the counts: those live apart.
  const std::string specBytes = SerializeFileSpec(spec);
  const Where where = Locate(path);
  if (where.status != RM_OK) return where.status;
  if (where.server)
    return CreateServerFile(where, spec, specBytes, keyNumber != -1, [&](const std::string& identity) {
      return FindOpenFile(e, identity) != nullptr;
    });
  return CreateSqliteFile(where, spec, specBytes, keyNumber != -1);
}

// ---------------------------------------------------------------------------
// Reading

// Takes a row as the handle's current record and hands it to the caller.
int16_t Deliver(Handle& h, int key, Row& row, const Buffers& b) {
  const FileSpec& spec = h.file->spec;
  if (row.data.size() != spec.recordLength) return RM_NOT_A_DATA_FILE;
  h.pos = Handle::Pos::Current;
  h.edge = 0;
  h.keyNumber = key;
  h.id = row.id;
  h.record.swap(row.data);
  h.ckNull = row.keyNull;
  h.ck.swap(row.key);
  if (b.key) {
    const Key& k = spec.keys[key];
    uint8_t* out = b.key;
    for (const Segment& seg : k.segments) {
      std::memcpy(out, h.record.data() + seg.position - 1, seg.length);
      out += seg.length;
    }
  }
  return b.PutData(h.record.data(), h.record.size());
}

// Whether another block of this process holds a lock on record `id` of the
// same file that the lock `h` asks for conflicts with.
bool HeldByAnotherBlock(const Engine& e, const Handle& h, int64_t id) {
  for (const auto& other : e.handles)
    if (other && other.get() != &h && other->file == h.file && other->lockedId == id &&
        (other->locks->Writable() || h.locks->Writable()))
      return true;
  return false;
}

// Locks record `id` for a locked read. A lock that another block of this
// process holds answers 84 at once, +100 included: waiting in this call
// could never end it. One that another process holds answers 84 for +200,
// kMustWait for +100.
int16_t LockRecord(const Engine& e, Handle& h, int64_t id, int lockBias) {
  if (h.lockedId == id) return RM_OK;
  if (!h.locks->Usable()) return RM_ACCESS_DENIED;
  if (HeldByAnotherBlock(e, h, id)) return RM_RECORD_LOCKED;
  const OpenLocks::Result r = h.locks->Lock(id);
  if (r == OpenLocks::Result::Busy) return lockBias == RM_LOCK_WAIT ? kMustWait : int16_t{RM_RECORD_LOCKED};
  return LockStatus(r);
}

// How a Next or Previous goes on from the current record: the seek and the
// position it starts from. After a step that answered 9 the step back
// includes the current record itself, so that it is found again.
void ChooseStep(const Handle& h, bool next, Seek& how, int64_t& seekId) {
  const bool inclusive = next ? h.edge < 0 : h.edge > 0;
  seekId = h.id;
  if (!h.file->spec.keys[h.keyNumber].duplicates) {
    how = next ? (inclusive ? Seek::GreaterOrEqual : Seek::Next)
               : (inclusive ? Seek::LessOrEqual : Seek::Previous);
    return;
  }
  how = next ? Seek::Next : Seek::Previous;
  if (inclusive) seekId += next ? -1 : 1;
}

int16_t DoRead(const Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (keyNumber < 0 || static_cast<size_t>(keyNumber) >= f.spec.keys.size()) return RM_INVALID_KEY_NUMBER;
  const Key& key = f.spec.keys[keyNumber];
  Seek how;
  int64_t seekId = h.id;
  std::string sought;
  const std::string* soughtPtr = nullptr;
  switch (op) {
    case RM_GET_EQUAL:
      how = Seek::Equal;
      break;
    case RM_GET_GREATER:
      how = Seek::Greater;
      break;
    case RM_GET_GREATER_OR_EQUAL:
      how = Seek::GreaterOrEqual;
      break;
    case RM_GET_LESS:
      how = Seek::Less;
      break;
    case RM_GET_LESS_OR_EQUAL:
      how = Seek::LessOrEqual;
      break;
    case RM_GET_FIRST:
      how = Seek::First;
      break;
    case RM_GET_LAST:
      how = Seek::Last;
      break;
    case RM_GET_NEXT:
    case RM_GET_PREVIOUS:
      if (h.pos == Handle::Pos::None) return RM_INVALID_POSITIONING;
      if (keyNumber != h.keyNumber) return RM_DIFFERENT_KEY_NUMBER;
      if (h.ckNull) {
        // A record left out of this key sorts before all of it.
        if (op == RM_GET_PREVIOUS) {
          h.edge = -1;
          return RM_END_OF_FILE;
        }
        how = Seek::First;
      } else {
        ChooseStep(h, op == RM_GET_NEXT, how, seekId);
        soughtPtr = &h.ck;
      }
      break;
    default:
      return RM_INVALID_OPERATION;
  }
  if (op == RM_GET_EQUAL || (op >= RM_GET_GREATER && op <= RM_GET_LESS_OR_EQUAL)) {
    if (!b.key || (b.keyLength != 0 && b.keyLength < key.length)) return RM_KEY_BUFFER_TOO_SHORT;
    sought = CollatingForm(f.spec, key, b.key);
    soughtPtr = &sought;
  }
  const bool relative = op == RM_GET_NEXT || op == RM_GET_PREVIOUS;
  const int16_t notFound = op == RM_GET_EQUAL ? RM_KEY_NOT_FOUND : RM_END_OF_FILE;
  // Where a search that finds nothing leaves the block: a step stays on its
  // record, past the end it went towards; a positioning has no record.
  auto nothing = [&]() {
    if (relative)
      h.edge = op == RM_GET_NEXT ? 1 : -1;
    else
      h.pos = Handle::Pos::None;
    return notFound;
  };
  Row row;

  if (!lockBias) {
    const int16_t s = f.Find(keyNumber, how, soughtPtr, seekId, row);
    if (s == RM_OK) return Deliver(h, keyNumber, row, b);
    if (s != RM_END_OF_FILE) return s;
    return nothing();
  }

  // A locked read: find the record, lock it, then read it again under the
  // lock (it may have changed or gone while we waited).
  const int64_t previousLock = h.lockedId;
  for (int attempt = 0; attempt < kLockedReadRetries; ++attempt) {
    int16_t s = f.Find(keyNumber, how, soughtPtr, seekId, row);
    if (s == RM_END_OF_FILE) {
      h.ReleaseLock();
      return nothing();
    }
    if (s != RM_OK) return s;
    const int64_t id = row.id;
    const int16_t locked = LockRecord(e, h, id, lockBias);
    if (locked != RM_OK) {
      h.ReleaseLock();
      return locked;
    }
    s = f.FindById(keyNumber, id, row);
    if (s == RM_OK) {
      if (previousLock && previousLock != id) h.locks->Unlock(previousLock);
      h.lockedId = id;
      return Deliver(h, keyNumber, row, b);
    }
    if (id != previousLock) h.locks->Unlock(id);
    if (s != RM_INVALID_RECORD_ADDRESS) return s;
  }
  return RM_RECORD_LOCKED;
}

int16_t DoGetDirect(const Engine& e, Handle& h, int lockBias, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (!b.data || b.dataCap < 4) {
    b.SetReturned(0);
    return RM_DATA_BUFFER_TOO_SHORT;
  }
  const int64_t id = static_cast<int32_t>(Get32(b.data));
  if (keyNumber < 0 || static_cast<size_t>(keyNumber) >= f.spec.keys.size()) return RM_INVALID_KEY_NUMBER;
  if (id <= 0) return RM_INVALID_RECORD_ADDRESS;
  const int64_t previousLock = h.lockedId;
  if (lockBias) {
    const int16_t locked = LockRecord(e, h, id, lockBias);
    if (locked != RM_OK) {
      h.ReleaseLock();
      return locked;
    }
  }
  Row row;
  const int16_t s = f.FindById(keyNumber, id, row);
  if (s != RM_OK) {
    if (lockBias) {
      if (id != previousLock) h.locks->Unlock(id);
      h.ReleaseLock();
    }
    return s;
  }
  if (lockBias) {
    if (previousLock && previousLock != id) h.locks->Unlock(previousLock);
    h.lockedId = id;
  }
  return Deliver(h, keyNumber, row, b);
}

int16_t DoGetPosition(Handle& h, const Buffers& b) {
  if (h.pos != Handle::Pos::Current) return RM_INVALID_POSITIONING;
  uint8_t out[4];
  Put32(out, static_cast<uint32_t>(h.id));
  return b.PutData(out, 4);
}

int16_t DoStat(Handle& h, const Buffers& b) {
  StoredFile& f = *h.file;
  int64_t records = 0;
  std::vector<uint32_t> distinct;
  const int16_t status = f.ReadCounts(records, distinct);
  if (status != RM_OK) return status;
  const std::string out = SerializeFileSpec(f.spec, static_cast<uint32_t>(records), distinct);
  return b.PutData(out.data(), out.size());
}

// ---------------------------------------------------------------------------
// Writing

void SetCurrent(Handle& h, int key, int64_t id, const uint8_t* record, const KeyForms& forms) {
  h.pos = Handle::Pos::Current;
  h.edge = 0;
  h.keyNumber = key;
  h.id = id;
  h.record.assign(reinterpret_cast<const char*>(record), h.file->spec.recordLength);
  h.ckNull = forms.nulls[key];
  h.ck = forms.forms[key];
}

int16_t DoInsert(Engine& e, Handle& h, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  if (keyNumber != -1 && (keyNumber < 0 || static_cast<size_t>(keyNumber) >= f.spec.keys.size()))
    return RM_INVALID_KEY_NUMBER;
  if (!b.data || b.dataCap < f.spec.recordLength) return RM_DATA_BUFFER_TOO_SHORT;
  const KeyForms forms = FormsOf(f.spec, b.data);
  WriteScope scope(e, f);
  int16_t status = scope.Begin();
  if (status != RM_OK) return status;
  const bool counted = f.CountsOnInsert();
  std::vector<int> delta(f.spec.keys.size(), 0);
  for (size_t k = 0; k < f.spec.keys.size() && !counted; ++k) {
    if (forms.nulls[k]) continue;
    bool found = false;
    if (f.spec.keys[k].duplicates && (status = f.Exists(k, forms.forms[k], 0, found)) != RM_OK) return status;
    if (!found) delta[k] = 1;
  }
  int64_t id = 0;
  if ((status = f.TakeId(id)) != RM_OK) return status;
  if (id <= 0 || id > kMaxPosition) return RM_DISK_FULL;
  if ((status = f.InsertRow(id, b.data, forms)) != RM_OK) return status;
  if (!counted && (status = f.BumpCounts(delta)) != RM_OK) return status;
  if ((status = scope.Commit()) != RM_OK) return status;
  if (keyNumber >= 0) {
    SetCurrent(h, keyNumber, id, b.data, forms);
    b.PutKey(KeyValue(f.spec.keys[keyNumber], b.data));
  }
  return RM_OK;
}

// The record as stored now, compared with what this handle read.
int16_t CheckUnchanged(Handle& h, std::string& stored) {
  bool found = false;
  const int16_t status = h.file->StoredData(h.id, stored, found);
  if (status != RM_OK) return status;
  return found && stored == h.record ? RM_OK : RM_RECORD_CHANGED;
}

// Holds the record's lock for the length of an update or a delete: another
// process's lock on it answers 84. The lock ends with the operation.
class WriteLock {
 public:
  WriteLock(Handle& h) : h_(h) {}
  int16_t Take() {
    if (h_.lockedId == h_.id) return RM_OK;
    const OpenLocks::Result r = h_.locks->LockForWrite(h_.id);
    if (r == OpenLocks::Result::Busy) return RM_RECORD_LOCKED;
    if (r == OpenLocks::Result::Lost) return RM_LINK_LOST;
    return RM_OK;  // without a writable lock file no other process can lock either
  }
  ~WriteLock() {
    h_.locks->Unlock(h_.id);
    if (h_.lockedId == h_.id) h_.lockedId = 0;
  }

 private:
  Handle& h_;
};

int16_t DoUpdate(Engine& e, Handle& h, const Buffers& b) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  if (h.pos != Handle::Pos::Current) return RM_INVALID_POSITIONING;
  if (!b.data || b.dataCap < f.spec.recordLength) return RM_DATA_BUFFER_TOO_SHORT;
  // The file's write lock first: an attempt that must wait for it leaves
  // the record lock as it was.
  WriteScope scope(e, f);
  int16_t status = scope.Begin();
  if (status != RM_OK) return status;
  WriteLock lock(h);
  if ((status = lock.Take()) != RM_OK) return status;
  std::string stored;
  if ((status = CheckUnchanged(h, stored)) != RM_OK) return status;
  const uint8_t* old = reinterpret_cast<const uint8_t*>(stored.data());
  const KeyForms oldForms = FormsOf(f.spec, old);
  const KeyForms forms = FormsOf(f.spec, b.data);
  std::vector<int> delta(f.spec.keys.size(), 0);
  for (size_t k = 0; k < f.spec.keys.size(); ++k) {
    const Key& key = f.spec.keys[k];
    if (!key.modifiable && KeyValue(key, old) != KeyValue(key, b.data)) return RM_KEY_NOT_MODIFIABLE;
    if (oldForms.nulls[k] == forms.nulls[k] && oldForms.forms[k] == forms.forms[k]) continue;
    bool found = false;
    if (!oldForms.nulls[k]) {
      if (key.duplicates && (status = f.Exists(k, oldForms.forms[k], h.id, found)) != RM_OK) return status;
      if (!found) delta[k]--;
    }
    found = false;
    if (!forms.nulls[k]) {
      if (key.duplicates && (status = f.Exists(k, forms.forms[k], 0, found)) != RM_OK) return status;
      if (!found) delta[k]++;
    }
  }
  if ((status = f.UpdateRow(h.id, b.data, forms)) != RM_OK) return status;
  if ((status = f.BumpCounts(delta)) != RM_OK) return status;
  if ((status = scope.Commit()) != RM_OK) return status;
  SetCurrent(h, h.keyNumber, h.id, b.data, forms);
  b.PutKey(KeyValue(f.spec.keys[h.keyNumber], b.data));
  return RM_OK;
}

int16_t DoDelete(Engine& e, Handle& h) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  if (h.pos != Handle::Pos::Current) return RM_INVALID_POSITIONING;
  // The file's write lock first: an attempt that must wait for it leaves
  // the record lock as it was.
  WriteScope scope(e, f);
  int16_t status = scope.Begin();
  if (status != RM_OK) return status;
  WriteLock lock(h);
  if ((status = lock.Take()) != RM_OK) return status;
  std::string stored;
  if ((status = CheckUnchanged(h, stored)) != RM_OK) return status;
  const KeyForms forms = FormsOf(f.spec, reinterpret_cast<const uint8_t*>(stored.data()));
  std::vector<int> delta(f.spec.keys.size(), 0);
  for (size_t k = 0; k < f.spec.keys.size(); ++k) {
    if (forms.nulls[k]) continue;
    bool found = false;
    if (f.spec.keys[k].duplicates && (status = f.Exists(k, forms.forms[k], h.id, found)) != RM_OK)
      return status;
    if (!found) delta[k] = -1;
  }
  if ((status = f.DeleteRow(h.id)) != RM_OK) return status;
  if ((status = f.BumpCounts(delta)) != RM_OK) return status;
  if ((status = scope.Commit()) != RM_OK) return status;
  h.pos = Handle::Pos::Ghost;
  h.edge = 0;
  return RM_OK;
}

int16_t DoSetOwner(Engine& e, Handle& h, const Buffers& b, int8_t keyNumber, bool clear) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  std::string name;
  if (!clear) {
    name = OwnerFromBuffer(b);
    if (name.empty() || name.size() > 8) return RM_INVALID_OWNER;
    if (keyNumber != 0 && keyNumber != 1) return RM_INVALID_OWNER;
  }
  WriteScope scope(e, f);
  int16_t status = scope.Begin();
  if (status != RM_OK) return status;
  if ((status = f.SetOwner(clear ? nullptr : &name, clear ? 0 : keyNumber)) != RM_OK) return status;
  return scope.Commit();
}

// ---------------------------------------------------------------------------
// Transactions

int16_t EndTransaction(Engine& e, bool commit) {
  if (!e.transaction) return RM_TRANSACTION_ERROR;
  int16_t status = RM_OK;
  for (auto& f : e.files) {
    if (!f->inTransaction) continue;
    const int16_t s = f->FinishTransaction(commit);
    if (status == RM_OK) status = s;
  }
  e.transaction = false;
  return status;
}

int16_t DoReset(Engine& e) {
  if (e.transaction) EndTransaction(e, false);
  for (auto& h : e.handles)
    if (h) {
      h->ReleaseLock();
      if (h->locks) h->locks->Close();
      h->locks.reset();
    }
  e.handles.clear();
  e.files.clear();
  TidyServerLinks();
  return RM_OK;
}

bool TakesLockBias(int op) {
  return (op >= RM_GET_EQUAL && op <= RM_GET_LAST) || op == RM_BEGIN_TRANSACTION || op == RM_GET_POSITION ||
         op == RM_GET_DIRECT;
}

}  // namespace

namespace {
thread_local std::string faultReason;
}  // namespace

const std::string& LastFaultReason() { return faultReason; }
void SetFaultReason(const std::string& reason) { faultReason = reason; }

int BusyTimeoutMs() {
  if (const char* v = std::getenv("RECMGR_BUSY_TIMEOUT_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && ms >= 0 && ms <= 600000) return static_cast<int>(ms);
  }
  return 2000;
}

namespace {

// The operations on an open block.
int16_t RunOperation(Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber) {
  switch (op) {
    case RM_INSERT:
      return DoInsert(e, h, b, keyNumber);
    case RM_UPDATE:
      return DoUpdate(e, h, b);
    case RM_DELETE:
      return DoDelete(e, h);
    case RM_STAT:
      return DoStat(h, b);
    case RM_GET_POSITION:
      return DoGetPosition(h, b);
    case RM_GET_DIRECT:
      return DoGetDirect(e, h, lockBias, b, keyNumber);
    case RM_SET_OWNER:
      return DoSetOwner(e, h, b, keyNumber, false);
    case RM_CLEAR_OWNER:
      return DoSetOwner(e, h, b, keyNumber, true);
    default:
      return DoRead(e, h, op, lockBias, b, keyNumber);
  }
}

struct SavedPosition {
  Handle::Pos pos;
  int keyNumber, edge;
  int64_t id;
  bool ckNull;
  std::string ck, record;
};

SavedPosition SavePosition(const Handle& h) {
  return {h.pos, h.keyNumber, h.edge, h.id, h.ckNull, h.ck, h.record};
}

void RestorePosition(Handle& h, const SavedPosition& p) {
  h.pos = p.pos;
  h.keyNumber = p.keyNumber;
  h.edge = p.edge;
  h.id = p.id;
  h.ckNull = p.ckNull;
  h.ck = p.ck;
  h.record = p.record;
}

// On a storage that reads a snapshot an operation runs against the file as
// it is now, and runs again when the file was written while it ran (what it
// read may mix old and new pages).
int16_t RunOnFreshFile(Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (!f.Snapshot()) return RunOperation(e, h, op, lockBias, b, keyNumber);
  constexpr int kAttempts = 5;
  int16_t status = RM_OK;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (const int16_t refreshed = f.Refresh(); refreshed != RM_OK) return refreshed;
    const SavedPosition saved = SavePosition(h);
    status = RunOperation(e, h, op, lockBias, b, keyNumber);
    if (!f.Stale()) return status;
    RestorePosition(h, saved);
  }
  return status == RM_OK ? int16_t{RM_FILE_LOCKED} : status;
}

// One attempt of an operation, under the engine's mutex.
int16_t DispatchLocked(int op, int lockBias, void* positionBlock, const Buffers& b, int8_t keyNumber) {
  Engine& e = TheEngine();
  switch (op) {
    case RM_OPEN:
      return DoOpen(e, positionBlock, b, keyNumber);
    case RM_CREATE:
      return DoCreate(e, b, keyNumber);
    case RM_RESET:
      return DoReset(e);
    case RM_BEGIN_TRANSACTION:
      if (e.transaction) return RM_TRANSACTION_ERROR;
      e.transaction = true;
      return RM_OK;
    case RM_END_TRANSACTION:
      return EndTransaction(e, true);
    case RM_ABORT_TRANSACTION:
      return EndTransaction(e, false);
    default:
      break;
  }
  const bool known = op == RM_CLOSE || op == RM_INSERT || op == RM_UPDATE || op == RM_DELETE ||
                     (op >= RM_GET_EQUAL && op <= RM_GET_LAST) || op == RM_STAT || op == RM_GET_POSITION ||
                     op == RM_GET_DIRECT || op == RM_UNLOCK || op == RM_SET_OWNER || op == RM_CLEAR_OWNER;
  if (!known) return RM_INVALID_OPERATION;
  Handle* h = FindHandle(e, positionBlock);
  if (!h) return RM_FILE_NOT_OPEN;
  switch (op) {
    case RM_CLOSE:
      if (h->file->inTransaction && h->file->refs == 1) return RM_TRANSACTION_ERROR;
      CloseHandle(e, h);
      std::memset(positionBlock, 0, sizeof kBlockMagic);
      return RM_OK;
    case RM_UNLOCK:
      h->ReleaseLock();
      return RM_OK;
    default:
      return RunOnFreshFile(e, *h, op, lockBias, b, keyNumber);
  }
}

}  // namespace

int16_t Dispatch(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                 void* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
  int op = operation;
  int lockBias = 0;
  if (op >= RM_LOCK_NOWAIT && TakesLockBias(op - RM_LOCK_NOWAIT)) {
    lockBias = RM_LOCK_NOWAIT;
    op -= RM_LOCK_NOWAIT;
  } else if (op >= RM_LOCK_WAIT && TakesLockBias(op - RM_LOCK_WAIT)) {
    lockBias = RM_LOCK_WAIT;
    op -= RM_LOCK_WAIT;
  }
  faultReason.clear();
  Buffers b;
  b.data = static_cast<uint8_t*>(dataBuffer);
  b.dataLength = dataLength;
  b.dataCap = (dataBuffer && dataLength) ? *dataLength : 0;
  b.key = static_cast<uint8_t*>(keyBuffer);
  b.keyLength = keyLength;

  // A +100 read of a record that another process holds waits here, between
  // attempts, without the engine's mutex: other threads' calls go on, and
  // each attempt finds the block and its record afresh.
  // So does a write while another process writes the file, up to the busy
  // timeout.
  std::chrono::steady_clock::time_point busySince{};  // set at the first busy answer only
  for (int delayMs = 1;; delayMs = std::min(2 * delayMs, kLockPollMaxMs)) {
    int16_t status;
    {
      std::lock_guard<std::mutex> guard(EngineMutex());
      status = DispatchLocked(op, lockBias, positionBlock, b, keyNumber);
    }
    if (status == kWriteBusy) {
      const auto now = std::chrono::steady_clock::now();
      if (busySince == std::chrono::steady_clock::time_point{}) busySince = now;
      if (now - busySince >= std::chrono::milliseconds(BusyTimeoutMs())) return RM_FILE_LOCKED;
    } else if (status != kMustWait) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
}

// ---------------------------------------------------------------------------
// Bulk load, copy and check, for rmutil

namespace {

// Inserts every record of `source` into `f` in one transaction.
LoadOutcome LoadInto(Engine& e, StoredFile& f, RecordSource& source) {
  LoadOutcome out;
  WriteScope scope(e, f);
  if ((out.status = scope.BeginWaiting()) != RM_OK) return out;
  Meta m;
  if ((out.status = f.ReadMeta(m)) != RM_OK) return out;
  int64_t id = m.nextId;
  std::string record, fault;
  const size_t keys = f.spec.keys.size();
  KeyForms forms;
  forms.forms.resize(keys);
  forms.nulls.resize(keys);
  // Into an empty file, a key whose values arrive in order (as an unload in
  // that key's order does) is counted on the way; any other is counted by a
  // scan at the end.
  std::vector<std::string> previous(keys);
  std::vector<bool> havePrevious(keys, false), ordered(keys, m.records == 0);
  std::vector<int64_t> distinct(keys, 0);
  std::string value;
  while (source.Next(record, fault)) {
    ++out.records;
    if (record.size() != f.spec.recordLength) {
      out.fault = "record " + std::to_string(out.records) + ": " + std::to_string(record.size()) +
                  " bytes, the file's records are " + std::to_string(f.spec.recordLength);
      return out;
    }
    if (id > kMaxPosition) {
      out.status = RM_DISK_FULL;
      return out;
    }
    const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
    for (size_t k = 0; k < keys; ++k) {
      const Key& key = f.spec.keys[k];
      value.clear();
      for (const Segment& seg : key.segments)
        value.append(reinterpret_cast<const char*>(r + seg.position - 1), seg.length);
      const uint8_t* v = reinterpret_cast<const uint8_t*>(value.data());
      forms.nulls[k] = key.nullable && IsNullValue(key, v);
      if (forms.nulls[k]) continue;
      forms.forms[k] = CollatingForm(f.spec, key, v);
      if (!ordered[k]) continue;
      if (!havePrevious[k]) {
        distinct[k] = 1;
        havePrevious[k] = true;
      } else if (const int c = forms.forms[k].compare(previous[k]); c > 0) {
        ++distinct[k];
      } else if (c < 0) {
        ordered[k] = false;
      }
      previous[k] = forms.forms[k];
    }
    std::string rowFault;
    if ((out.status = f.BulkRow(id, r, forms, rowFault)) != RM_OK) {
      out.fault = "record " + std::to_string(out.records) + ": " + rowFault;
      return out;
    }
    ++id;
  }
  if (!fault.empty()) {
    ++out.records;
    out.fault = "record " + std::to_string(out.records) + ": " + fault;
    return out;
  }
  for (size_t k = 0; k < keys; ++k)
    if (!ordered[k]) distinct[k] = -1;
  int64_t faultRow = 0;
  std::string endFault;
  if ((out.status = f.BulkEnd(static_cast<int64_t>(out.records), id, distinct, endFault, faultRow)) !=
      RM_OK) {
    out.fault = (faultRow > 0 ? "record " + std::to_string(faultRow) + ": " : std::string()) +
                (out.status == RM_DUPLICATE_KEY ? "duplicate key value" : endFault);
    return out;
  }
  out.status = scope.Commit();
  return out;
}

}  // namespace

LoadOutcome BulkLoad(void* positionBlock, RecordSource& source) {
  LoadOutcome out;
  std::lock_guard<std::mutex> guard(EngineMutex());
  Engine& e = TheEngine();
  Handle* h = FindHandle(e, positionBlock);
  if (!h) {
    out.status = RM_FILE_NOT_OPEN;
    return out;
  }
  StoredFile& f = *h->file;
  if (h->readOnly) {
    out.status = RM_ACCESS_DENIED;
    return out;
  }
  if (e.transaction || f.inTransaction) {
    out.status = RM_TRANSACTION_ERROR;
    return out;
  }
  // A load into a file without records that no other block has open is
  // built beside it and put in its place, the file held exclusively
  // meanwhile (other opens answer 85); any other passes through the log.
  if (f.LoadsBeside() && f.refs == 1 && h->locks->Writable() &&
      h->locks->LockFile(true) == OpenLocks::Result::Ok) {
    int16_t status = RM_OK;
    std::unique_ptr<StoredFile> copy = f.CopyBeside(status);
    if (copy || status != RM_OK) {
      if (copy) {
        out = LoadInto(e, *copy, source);
        if (out.status == RM_OK && out.fault.empty()) out.status = f.PutInPlace(*copy);
      } else {
        out.status = status;
      }
      // Back to the block's own lock on the file.
      h->locks->LockFile(h->mode == RM_MODE_EXCLUSIVE);
      return out;
    }
    h->locks->LockFile(h->mode == RM_MODE_EXCLUSIVE);
  }
  out = LoadInto(e, f, source);
  out.throughLog = true;
  out.onServer = f.OnServer();
  // The rows of a load the server rolled back still take space until they
  // are vacuumed.
  if (out.onServer && (out.status != RM_OK || !out.fault.empty())) out.reclaimed = f.ReclaimSpace();
  return out;
}

int16_t CopyRecords(void* fromBlock, void* toBlock, const std::function<void(uint64_t)>& progress) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  Engine& e = TheEngine();
  Handle* from = FindHandle(e, fromBlock);
  Handle* to = FindHandle(e, toBlock);
  if (!from || !to) return RM_FILE_NOT_OPEN;
  StoredFile& src = *from->file;
  StoredFile& dst = *to->file;
  if (to->readOnly) return RM_ACCESS_DENIED;
  if (e.transaction) return RM_TRANSACTION_ERROR;
  if (&src == &dst) return RM_INVALID_OPERATION;
  // Two files on one server connection cannot stream into each other.
  const auto storageOf = [](const std::string& id) { return id.substr(0, id.rfind('\n')); };
  if (src.identity.rfind("server", 0) == 0 && storageOf(src.identity) == storageOf(dst.identity))
    return RM_INVALID_OPERATION;
  if (SerializeFileSpec(src.spec) != SerializeFileSpec(dst.spec)) return RM_BAD_KEY_LENGTH;
  int16_t status = RM_OK;
  Meta sm, dm;
  if ((status = src.ReadMeta(sm)) != RM_OK) return status;
  if ((status = dst.ReadMeta(dm)) != RM_OK) return status;
  if (dm.records != 0) return RM_FILE_EXISTS;
  WriteScope scope(e, dst);
  if ((status = scope.BeginWaiting()) != RM_OK) return status;
  int64_t records = 0, nextId = sm.nextId;
  int16_t rowStatus = RM_OK;
  std::string fault;
  status = src.InSnapshot([&]() -> int16_t {
    Meta snap;
    int16_t s = src.ReadMeta(snap);
    if (s != RM_OK) return s;
    nextId = snap.nextId;
    return src.Scan(
        [&](int64_t id, const std::string& data, const std::vector<bool>&, const std::vector<std::string>&) {
          if (data.size() != dst.spec.recordLength) {
            rowStatus = RM_NOT_A_DATA_FILE;
            return false;
          }
          const uint8_t* r = reinterpret_cast<const uint8_t*>(data.data());
          rowStatus = dst.BulkRow(id, r, FormsOf(dst.spec, r), fault);
          if (rowStatus != RM_OK) return false;
          if (++records % 4096 == 0 && progress) progress(static_cast<uint64_t>(records));
          if (id >= nextId) nextId = id + 1;
          return true;
        });
  });
  if (status != RM_OK) return status;
  if (rowStatus != RM_OK) return rowStatus;
  int64_t faultRow = 0;
  if ((status = dst.BulkEnd(records, nextId, std::vector<int64_t>(dst.spec.keys.size(), -1), fault,
                            faultRow)) != RM_OK)
    return status;
  if (sm.hasOwner && (status = dst.SetOwner(&sm.owner, sm.ownerMode)) != RM_OK) return status;
  if (progress) progress(static_cast<uint64_t>(records));
  return scope.Commit();
}

int16_t OwnerState(void* positionBlock, bool& hasOwner, int& mode) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  Engine& e = TheEngine();
  Handle* h = FindHandle(e, positionBlock);
  if (!h) return RM_FILE_NOT_OPEN;
  if (const int16_t refreshed = h->file->Refresh(); refreshed != RM_OK) return refreshed;
  Meta m;
  const int16_t status = h->file->ReadMeta(m);
  hasOwner = m.hasOwner;
  mode = m.ownerMode;
  return status;
}

int16_t CheckFile(void* positionBlock, std::vector<std::string>& faults,
                  const std::function<void(uint64_t)>& progress) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  Engine& e = TheEngine();
  Handle* h = FindHandle(e, positionBlock);
  if (!h) return RM_FILE_NOT_OPEN;
  StoredFile& f = *h->file;
  if (const int16_t refreshed = f.Refresh(); refreshed != RM_OK) return refreshed;
  return f.InSnapshot([&]() -> int16_t {
    int16_t status = f.CheckStorage(faults);
    if (status != RM_OK) return status;
    Meta m;
    if ((status = f.ReadMeta(m)) != RM_OK) return status;
    // Every record: its length, and each key column against the record.
    int64_t count = 0, maxId = 0;
    size_t reported = 0;
    auto fault = [&](const std::string& text) {
      if (++reported <= 100) faults.push_back(text);
    };
    status = f.Scan([&](int64_t id, const std::string& data, const std::vector<bool>& nulls,
                        const std::vector<std::string>& stored) {
      ++count;
      maxId = id;
      if (count % 4096 == 0 && progress) progress(static_cast<uint64_t>(count));
      if (data.size() != f.spec.recordLength) {
        fault("record at position " + std::to_string(id) + ": " + std::to_string(data.size()) +
              " bytes, expected " + std::to_string(f.spec.recordLength));
        return true;
      }
      const KeyForms forms = FormsOf(f.spec, reinterpret_cast<const uint8_t*>(data.data()));
      for (size_t k = 0; k < f.spec.keys.size(); ++k)
        if (nulls[k] != forms.nulls[k] || (!nulls[k] && stored[k] != forms.forms[k]))
          fault("record at position " + std::to_string(id) + ": key " + std::to_string(k) +
                " does not match the record");
      return true;
    });
    if (status != RM_OK) return status;
    if (progress) progress(static_cast<uint64_t>(count));
    if (count != m.records)
      fault("record count " + std::to_string(m.records) + " in the header, " + std::to_string(count) +
            " records");
    if (maxId >= m.nextId) fault("next position " + std::to_string(m.nextId) + " is already taken");
    int64_t records = 0;
    std::vector<uint32_t> distinct;
    if ((status = f.ReadCounts(records, distinct)) != RM_OK) return status;
    for (size_t k = 0; k < f.spec.keys.size(); ++k) {
      int64_t found = 0;
      if ((status = f.CountDistinct(k, found)) != RM_OK) return status;
      if (found != distinct[k])
        fault("key " + std::to_string(k) + ": " + std::to_string(distinct[k]) +
              " distinct values recorded, " + std::to_string(found) + " found");
    }
    if (reported > 100) faults.push_back("... " + std::to_string(reported - 100) + " more faults");
    return RM_OK;
  });
}

}  // namespace recmgr
