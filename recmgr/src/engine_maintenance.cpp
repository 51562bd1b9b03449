// The engine's work for rmutil on an open file: bulk load, copy, the
// integrity check and the owner state (engine.h). The shared library
// exports none of it.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_operations.h"
#include "engine_state.h"
#include "file_spec.h"
#include "recmgr.h"
#include "storage.h"

namespace recmgr {
namespace {

// Inserts every record of `source` into `f` in one transaction.
LoadOutcome LoadInto(Engine& e, StoredFile& f, RecordSource& source) {
  LoadOutcome out;
  WriteScope scope(e, f);
  // The write scope is begun before anything is read, so a busy or refused file returns here with
  // no record counted and nothing changed.
  if ((out.status = scope.BeginWaiting()) != RM_OK) return out;
  Meta m;
  if ((out.status = f.ReadMeta(m)) != RM_OK) return out;
  // Records take consecutive positions starting at the header's next position; a file whose next
  // position is 40 gives the first loaded record 40, the second 41.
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
  // Counting on the way is tried only when the header shows no records; into a file that already
  // holds records every key starts unordered and is later counted by a scan.
  std::vector<bool> havePrevious(keys, false), ordered(keys, m.records == 0);
  std::vector<int64_t> distinct(keys, 0);
  std::string value;
  while (source.Next(record, fault)) {
    ++out.records;
    // A record of the wrong length ends the load with status 0 and a fault: the third record at 90
    // bytes in a file of 100-byte records gives "record 3: 90 bytes, the file's records are 100".
    // Nothing is committed.
    if (record.size() != f.spec.recordLength) {
      out.fault = "record " + std::to_string(out.records) + ": " + std::to_string(record.size()) +
                  " bytes, the file's records are " + std::to_string(f.spec.recordLength);
      return out;
    }
    // Once the next position passes kMaxPosition, no further record can be placed, and the load
    // answers disk full.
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
      // A null key value has no collating form and is neither counted nor kept as the previous
      // value, so it leaves the order check unchanged.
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
    // A row the storage refuses keeps its status, and the fault names that row's number in the
    // source.
    if ((out.status = f.BulkRow(id, r, forms, rowFault)) != RM_OK) {
      out.fault = "record " + std::to_string(out.records) + ": " + rowFault;
      return out;
    }
    ++id;
  }
  // The source stopped on a fault: the record it could not give is counted too, so after 5 good
  // records the fault reads "record 6: ...".
  if (!fault.empty()) {
    ++out.records;
    out.fault = "record " + std::to_string(out.records) + ": " + fault;
    return out;
  }
  // -1 asks BulkEnd to count that key's distinct values itself.
  for (size_t k = 0; k < keys; ++k)
    if (!ordered[k]) distinct[k] = -1;
  int64_t faultRow = 0;
  std::string endFault;
  // A duplicate key found at the end is reported with fixed text rather than the storage's own,
  // prefixed with the record number only when the storage names one.
  if ((out.status = f.BulkEnd(static_cast<int64_t>(out.records), id, distinct, endFault, faultRow)) !=
      RM_OK) {
    out.fault = (faultRow > 0 ? "record " + std::to_string(faultRow) + ": " : std::string()) +
                (out.status == RM_DUPLICATE_KEY ? "duplicate key value" : endFault);
    return out;
  }
  // Only this commit makes the load visible; every earlier return leaves the scope uncommitted, so
  // the file stays as it was.
  out.status = scope.Commit();
  return out;
}

}  // namespace

LoadOutcome BulkLoad(void* positionBlock, RecordSource& source) {
  LoadOutcome out;
  // The whole load holds the engine's mutex, so other threads' calls wait until it ends.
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
  // The load runs its own transaction and cannot nest inside one already open in this process or
  // on this file.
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
    // A null copy with an OK status means the copy beside cannot be made; the block's lock is
    // restored and the load falls through to the log.
    if (copy || status != RM_OK) {
      if (copy) {
        out = LoadInto(e, *copy, source);
        // The copy replaces the file only when every record loaded and BulkLoad's end step
        // succeeded.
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
  // Both blocks must be open in this process.
  if (!from || !to) return RM_FILE_NOT_OPEN;
  StoredFile& src = *from->file;
  StoredFile& dst = *to->file;
  if (to->readOnly) return RM_ACCESS_DENIED;
  if (e.transaction) return RM_TRANSACTION_ERROR;
  // A file cannot be copied into itself.
  if (&src == &dst) return RM_INVALID_OPERATION;
  // Two files on one connection cannot stream into each other.
  if (!src.SharedConnection().empty() && src.SharedConnection() == dst.SharedConnection())
    return RM_INVALID_OPERATION;
  // The specifications are compared by their serialized form; any difference answers
  // RM_BAD_KEY_LENGTH.
  if (SerializeFileSpec(src.spec) != SerializeFileSpec(dst.spec)) return RM_BAD_KEY_LENGTH;
  int16_t status = RM_OK;
  Meta sm, dm;
  if ((status = src.ReadMeta(sm)) != RM_OK) return status;
  if ((status = dst.ReadMeta(dm)) != RM_OK) return status;
  // The destination must be empty according to its header.
  if (dm.records != 0) return RM_FILE_EXISTS;
  WriteScope scope(e, dst);
  if ((status = scope.BeginWaiting()) != RM_OK) return status;
  int64_t records = 0, nextId = sm.nextId;
  int16_t rowStatus = RM_OK;
  std::string fault;
  // The source is read in one snapshot, and the next position is read again inside it, because the
  // header read above may predate it.
  status = src.InSnapshot([&]() -> int16_t {
    Meta snap;
    int16_t s = src.ReadMeta(snap);
    if (s != RM_OK) return s;
    nextId = snap.nextId;
    return src.Scan(
        [&](int64_t id, const std::string& data, const std::vector<bool>&, const std::vector<std::string>&) {
          // A stored record whose length differs from the destination's stops the scan with
          // RM_NOT_A_DATA_FILE.
          if (data.size() != dst.spec.recordLength) {
            rowStatus = RM_NOT_A_DATA_FILE;
            return false;
          }
          const uint8_t* r = reinterpret_cast<const uint8_t*>(data.data());
          rowStatus = dst.BulkRow(id, r, FormsOf(dst.spec, r), fault);
          if (rowStatus != RM_OK) return false;
          // Progress is reported every 4096 records and once more at the end: 10000 records give
          // 4096, 8192, then 10000.
          if (++records % 4096 == 0 && progress) progress(static_cast<uint64_t>(records));
          // The next position is raised past the highest copied position, so the destination never
          // hands out one already used.
          if (id >= nextId) nextId = id + 1;
          return true;
        });
  });
  if (status != RM_OK) return status;
  if (rowStatus != RM_OK) return rowStatus;
  int64_t faultRow = 0;
  // Every key is left to BulkEnd to count, since records arrive in position order, not key order.
  if ((status = dst.BulkEnd(records, nextId, std::vector<int64_t>(dst.spec.keys.size(), -1), fault,
                            faultRow)) != RM_OK)
    return status;
  // The owner name and its mode are carried over within the same transaction.
  if (sm.hasOwner && (status = dst.SetOwner(&sm.owner, sm.ownerMode)) != RM_OK) return status;
  if (progress) progress(static_cast<uint64_t>(records));
  return scope.Commit();
}

int16_t OwnerState(void* positionBlock, bool& hasOwner, int& mode) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  Engine& e = TheEngine();
  Handle* h = FindHandle(e, positionBlock);
  if (!h) return RM_FILE_NOT_OPEN;
  // Refresh first so that the header read reflects writes by other processes.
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
    // A storage-level failure ends the check before the record scan; faults it already added stay
    // in the list.
    int16_t status = f.CheckStorage(faults);
    if (status != RM_OK) return status;
    Meta m;
    if ((status = f.ReadMeta(m)) != RM_OK) return status;
    // Every record: its length, and each key column against the record.
    int64_t count = 0, maxId = 0;
    size_t reported = 0;
    // Only the first 100 faults are kept; with 130 found, the list holds 100 lines and then "...
    // 30 more faults".
    auto fault = [&](const std::string& text) {
      if (++reported <= 100) faults.push_back(text);
    };
    status = f.Scan([&](int64_t id, const std::string& data, const std::vector<bool>& nulls,
                        const std::vector<std::string>& stored) {
      ++count;
      // maxId holds the position of the last record scanned.
      maxId = id;
      if (count % 4096 == 0 && progress) progress(static_cast<uint64_t>(count));
      if (data.size() != f.spec.recordLength) {
        fault("record at position " + std::to_string(id) + ": " + std::to_string(data.size()) +
              " bytes, expected " + std::to_string(f.spec.recordLength));
        // A record of the wrong length is reported and its keys are not compared; the scan goes
        // on.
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
    // The recorded distinct counts are checked key by key against a fresh count from the storage.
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
