// The engine's operations: opening and creating, reads, writes and the
// process's transaction, the same on every storage. The rows themselves are
// the storage's (storage.h).
#include "engine_operations.h"

#include <cstring>
#include <utility>
#include <vector>

#include "file_spec.h"
#include "recmgr_conf.h"
#include "server_storage.h"
#include "sqlite_storage.h"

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

constexpr int kLockedReadRetries = 50;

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

}  // namespace

namespace {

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
}  // namespace

namespace {

bool KnownOpenMode(int8_t mode) {
  return mode == RM_MODE_NORMAL || mode == RM_MODE_ACCELERATED || mode == RM_MODE_READ_ONLY ||
         mode == RM_MODE_VERIFY || mode == RM_MODE_EXCLUSIVE;
}

// What an open checks before its file is looked at: the block, the mode,
// the block's file closed, the path. 0 when the storage is to open the file.
int16_t BeforeOpen(Engine& e, void* block, int8_t mode, const Where& where) {
  if (!block) return RM_FILE_NOT_OPEN;
  if (!KnownOpenMode(mode)) return RM_INVALID_KEY_NUMBER;
  if (Handle* old = FindHandle(e, block)) {
    if (old->file->inTransaction && old->file->refs == 1) return RM_TRANSACTION_ERROR;
    CloseHandle(e, old);
  }
  if (where.path.empty()) return RM_FILE_NOT_FOUND;
  return where.status;
}

// Once the storage has the file (shared, or `fresh`): the owner name, then
// the open's locks (Attach), then the block.
int16_t AfterOpen(Engine& e, void* block, const Buffers& b, int8_t mode, StoredFile* f,
                  std::unique_ptr<StoredFile> fresh) {
  if (fresh) e.files.push_back(std::move(fresh));
  f->refs++;
  auto h = std::make_unique<Handle>();
  bool readOnly = mode == RM_MODE_READ_ONLY || f->readOnlyStorage;
  int16_t status = CheckOwner(*f, b, readOnly);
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

Where LocatePath(const std::string& path) {
  Where where;
  if (!path.empty()) where = Locate(path);
  where.path = path;
  return where;
}

}  // namespace

// Open checks the file before anything is written or made beside it: the
// storage checks it is one of ours, then the owner name; only then does the
// storage take the open's locks and ready it for writing (Attach). On a
// server, what the open asks is asked in one round trip.
int16_t DoOpen(Engine& e, void* block, const Buffers& b, int8_t mode) {
  if (!block) return RM_FILE_NOT_OPEN;
  const Where where = LocatePath(PathFromKeyBuffer(b));
  auto find = [&](const std::string& identity) { return FindOpenFile(e, identity); };
  if (where.server && KnownOpenMode(mode)) ReadOpensAhead({{where, mode}}, find);
  int16_t status = BeforeOpen(e, block, mode, where);
  StoredFile* f = nullptr;
  std::unique_ptr<StoredFile> fresh;
  if (status == RM_OK)
    status = where.server ? OpenServerFile(where, mode, find, f, fresh)
                          : OpenSqliteFile(where, mode, find, f, fresh);
  if (status == RM_OK) status = AfterOpen(e, block, b, mode, f, std::move(fresh));
  if (where.server) EndOpensAhead();
  return status;
}

int16_t DoOpenFiles(Engine& e, const Buffers& b) {
  constexpr size_t kSize = sizeof(RmOpenRequest);
  if (!b.data || b.dataCap < kSize || b.dataCap % kSize != 0) return RM_DATA_BUFFER_TOO_SHORT;
  const size_t n = b.dataCap / kSize;
  // Copied in and out: the caller's array need not be aligned.
  std::vector<RmOpenRequest> asks(n);
  std::memcpy(asks.data(), b.data, n * kSize);
  std::vector<ServerOpen> opens;
  for (const RmOpenRequest& a : asks) {
    std::string path;
    if (a.path) path.assign(a.path, strnlen(a.path, 255));
    for (char& c : path)
      if (c == '\\') c = '/';
    opens.push_back({LocatePath(path), a.mode});
  }
  auto find = [&](const std::string& identity) { return FindOpenFile(e, identity); };
  // The opens of files on a server ask what they need together, one round
  // trip per server; each open then takes its answers.
  std::vector<ServerOpen> onServers;
  for (const ServerOpen& o : opens)
    if (o.where.server && KnownOpenMode(o.mode)) onServers.push_back(o);
  if (!onServers.empty()) ReadOpensAhead(onServers, find);
  int16_t first = RM_OK;
  for (size_t i = 0; i < n; ++i) {
    const Where& where = opens[i].where;
    int16_t status = BeforeOpen(e, asks[i].positionBlock, asks[i].mode, where);
    StoredFile* f = nullptr;
    std::unique_ptr<StoredFile> fresh;
    if (status == RM_OK)
      status = where.server ? OpenServerFile(where, asks[i].mode, find, f, fresh)
                            : OpenSqliteFile(where, asks[i].mode, find, f, fresh);
    if (status == RM_OK) {
      Buffers owner;
      owner.data = reinterpret_cast<uint8_t*>(const_cast<char*>(asks[i].owner));
      owner.dataCap = asks[i].owner ? static_cast<uint32_t>(strnlen(asks[i].owner, 9)) : 0;
      status = AfterOpen(e, asks[i].positionBlock, owner, asks[i].mode, f, std::move(fresh));
    }
    asks[i].status = status;
    if (first == RM_OK) first = status;
  }
  if (!onServers.empty()) EndOpensAhead();
  std::memcpy(b.data, asks.data(), n * kSize);
  return first;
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

void AbandonStoragesInChild() { AbandonServerLinks(); }

void TidyStorages() { TidyServerLinks(); }

void ReleaseStoragesForReset() { ReleaseServerLinks(); }
namespace {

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
}  // namespace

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
namespace {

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
}  // namespace

int16_t DoInsert(Engine& e, Handle& h, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  if (keyNumber != -1 && (keyNumber < 0 || static_cast<size_t>(keyNumber) >= f.spec.keys.size()))
    return RM_INVALID_KEY_NUMBER;
  if (!b.data || b.dataCap < f.spec.recordLength) return RM_DATA_BUFFER_TOO_SHORT;
  const KeyForms forms = FormsOf(f.spec, b.data);
  if (!e.transaction && f.WritesWhole()) {
    int64_t id = 0;
    const int16_t status = f.InsertWhole(b.data, forms, id);
    if (status != RM_OK) return status;
    if (keyNumber >= 0) {
      SetCurrent(h, keyNumber, id, b.data, forms);
      b.PutKey(KeyValue(f.spec.keys[keyNumber], b.data));
    }
    return RM_OK;
  }
  WriteScope scope(e, f);
  int16_t status = scope.Begin();
  if (status != RM_OK) return status;
  const bool counted = f.CountsOnInsert();
  std::vector<int> delta(counted ? 0 : f.spec.keys.size(), 0);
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
namespace {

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

// Whether an update from the record this handle read keeps every key that
// may not change. When it does not, the update goes step by step, whose
// checks answer 84 and 80 before 10.
bool KeysKept(const FileSpec& spec, const Handle& h, const uint8_t* data) {
  const uint8_t* read = reinterpret_cast<const uint8_t*>(h.record.data());
  for (const Key& key : spec.keys)
    if (!key.modifiable && KeyValue(key, read) != KeyValue(key, data)) return false;
  return true;
}
}  // namespace

int16_t DoUpdate(Engine& e, Handle& h, const Buffers& b) {
  StoredFile& f = *h.file;
  if (h.readOnly) return RM_ACCESS_DENIED;
  if (h.pos != Handle::Pos::Current) return RM_INVALID_POSITIONING;
  if (!b.data || b.dataCap < f.spec.recordLength) return RM_DATA_BUFFER_TOO_SHORT;
  if (!e.transaction && f.WritesWhole() && KeysKept(f.spec, h, b.data)) {
    const KeyForms forms = FormsOf(f.spec, b.data);
    bool began = false;
    const int16_t status = f.UpdateWhole(h.id, h.record, b.data, forms, *h.locks, began);
    if (began && h.lockedId == h.id) h.lockedId = 0;
    if (status != RM_OK) return status;
    SetCurrent(h, h.keyNumber, h.id, b.data, forms);
    b.PutKey(KeyValue(f.spec.keys[h.keyNumber], b.data));
    return RM_OK;
  }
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
  if (!e.transaction && f.WritesWhole()) {
    bool began = false;
    const int16_t status = f.DeleteWhole(h.id, h.record, *h.locks, began);
    if (began && h.lockedId == h.id) h.lockedId = 0;
    if (status != RM_OK) return status;
    h.pos = Handle::Pos::Ghost;
    h.edge = 0;
    return RM_OK;
  }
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
  ReleaseStoragesForReset();
  for (auto& h : e.handles)
    if (h) {
      h->ReleaseLock();
      if (h->locks) h->locks->Close();
      h->locks.reset();
    }
  e.handles.clear();
  e.files.clear();
  TidyStorages();
  return RM_OK;
}

}  // namespace recmgr
