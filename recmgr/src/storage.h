// The seam between the engine and where a data file's records are kept.
//
// The engine (engine_*.cpp) owns everything callers see: position blocks, the
// operation dispatcher, buffer rules, current records, the transaction of
// the process and what each status means. A storage keeps one data file:
// its rows (position, record, the collating form of each key), its header
// (creation specification, owner, counts, next position) and the locks of its opens.
// Two storages exist: a SQLite database per file (sqlite_storage.cpp) and a
// table per file on a PostgreSQL server (server_storage.cpp); recmgr_conf.h picks
// one for a path. The engine names them only where it opens and creates a file
// (DoOpen, DoOpenFiles, DoCreate and the process-wide calls below, in
// engine_operations.cpp).
#ifndef RECMGR_STORAGE_H
#define RECMGR_STORAGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_spec.h"
#include "recmgr.h"

namespace recmgr {

constexpr int64_t kMaxPosition = 0x7FFFFFFF;
constexpr uint32_t kFormatVersion = 1;

// BeginWrite's answer when another process is writing the file: the storage
// did not wait. The engine waits between attempts without its mutex, so that
// the process's other threads go on meanwhile, and answers 85 after the busy
// timeout.
constexpr int16_t kWriteBusy = -2;
// BeginWrite's answer when the file's writer holds it while its commit waits
// for a synchronous standby: the server cannot finish commits now (the
// standby is lost, or this host is cut off from it). The engine goes on
// waiting without the busy timeout; the storage bounds the wait itself and
// then answers 95, so that a writer never answers 85 behind a commit that
// may not finish.
constexpr int16_t kWriteStalled = -3;

// The collating forms of every key of one record (null values marked).
struct KeyForms {
  std::vector<std::string> forms;
  std::vector<bool> nulls;
};
KeyForms FormsOf(const FileSpec& spec, const uint8_t* record);

// A row as a read answers it: the position, the record and the collating
// form of the key it was read along (keyNull when the record is left out of
// that key).
struct Row {
  int64_t id = 0;
  std::string data;
  bool keyNull = false;
  std::string key;
};

// The header of a data file.
struct Meta {
  std::string spec;  // the creation specification, counts zeroed
  bool hasOwner = false;
  std::string owner;
  int ownerMode = 0;
  int64_t records = 0;
  int64_t nextId = 1;
};

// How a read finds its row along a key. Next and Previous go on from
// (form, id): on a key with duplicates among equal forms by position, on a
// unique key by the form alone.
enum class Seek { Equal, GreaterOrEqual, Greater, LessOrEqual, Less, First, Last, Next, Previous };

// The locks of one open: the file lock taken at Open and at most one record
// lock at a time. They belong to this process and vanish when it ends.
class OpenLocks {
 public:
  enum class Result { Ok, Busy, Error, Lost };  // Lost: the link to the server dropped
  virtual ~OpenLocks() = default;
  // Shared (every open) or exclusive (an exclusive open) lock on the file.
  virtual Result LockFile(bool exclusive) = 0;
  // Lock on the record at position `id`, without waiting (a +100 read waits
  // in the engine, between tries).
  virtual Result Lock(int64_t id) = 0;
  // The lock an Update or Delete holds for its length.
  virtual Result LockForWrite(int64_t id) { return Lock(id); }
  virtual void Unlock(int64_t id) = 0;
  // Drops every lock of this open.
  virtual void Close() = 0;
  // After fork: this copy belongs to the parent; dropped without a word to
  // anyone.
  virtual void Forget() { Close(); }
  // Whether record locks can be taken at all (a read-only installation may
  // lack the means), and whether they exclude other readers' locks.
  virtual bool Usable() const { return true; }
  virtual bool Writable() const { return true; }
};

// One data file opened by this process, shared by all its opens. Every
// operation answers a record-manager status. Reads answer 9 when no row is
// there (43 for ById).
class StoredFile {
 public:
  virtual ~StoredFile() = default;

  FileSpec spec;
  int refs = 0;
  bool inTransaction = false;    // joined the process's transaction
  bool readOnlyStorage = false;  // the storage refuses writes (a read-only file)
  // Equal for two opens of the same file: "<storage>\n<file>", or
  // "<storage>\n<connection>\n<file>" for a storage that keeps several files
  // on one connection.
  std::string identity;

  // The connection the file is kept through when its storage keeps several
  // files on one (two such files cannot stream into each other); empty when
  // each file has its own.
  std::string SharedConnection() const {
    const size_t last = identity.rfind('\n');
    if (last == std::string::npos || identity.find('\n') == last) return std::string();
    return identity.substr(0, last);
  }

  // A new open of this file, once its owner name has been checked: takes
  // the open's locks (the file lock among them) and readies a writer.
  virtual int16_t Attach(int8_t mode, bool readOnly, std::unique_ptr<OpenLocks>& locks) = 0;
  // Open mode -1, 0, -3: the durability asked for; the strongest wins.
  virtual void AskDurability(int8_t /*mode*/) {}
  // A storage that reads a snapshot of the file: Refresh before an
  // operation brings it up to date; Stale after it says the file changed
  // while it ran (the operation is run again).
  virtual bool Snapshot() const { return false; }
  virtual int16_t Refresh() { return 0; }
  virtual bool Stale() const { return false; }
  // The process forked: this copy belongs to the parent, drop it untouched.
  virtual void Abandon() = 0;

  // Reads.
  virtual int16_t Find(size_t key, Seek how, const std::string* form, int64_t id, Row& row) = 0;
  virtual int16_t FindById(size_t key, int64_t id, Row& row) = 0;
  virtual int16_t ReadMeta(Meta& meta) = 0;
  // The record count and each key's distinct values, from one snapshot.
  virtual int16_t ReadCounts(int64_t& records, std::vector<uint32_t>& distinct) = 0;

  // Writes, each between BeginWrite and EndWrite. Inside the process's
  // transaction (`inProcessTransaction`) a write is a savepoint of it and the
  // file joins it; otherwise a transaction of its own. While a write is open
  // no other process writes the file; while another process's is, BeginWrite
  // answers kWriteBusy at once and leaves nothing begun.
  virtual int16_t BeginWrite(bool inProcessTransaction) = 0;
  virtual int16_t EndWrite(bool commit) = 0;
  virtual int16_t StoredData(int64_t id, std::string& data, bool& found) = 0;
  virtual int16_t Exists(size_t key, const std::string& form, int64_t exceptId, bool& found) = 0;
  // Takes the next position and counts one record more.
  virtual int16_t TakeId(int64_t& id) = 0;
  virtual int16_t InsertRow(int64_t id, const uint8_t* data, const KeyForms& forms) = 0;
  // A storage that counts each key's distinct values itself as it inserts
  // (in the same statement): the engine then asks nothing before an insert.
  virtual bool CountsOnInsert() const { return false; }
  virtual int16_t UpdateRow(int64_t id, const uint8_t* data, const KeyForms& forms) = 0;
  // Removes the row and counts one record less.
  virtual int16_t DeleteRow(int64_t id) = 0;
  virtual int16_t BumpCounts(const std::vector<int>& delta) = 0;
  virtual int16_t SetOwner(const std::string* name, int mode) = 0;

  // A storage whose every statement costs a round trip (a server) makes an
  // insert, update or delete outside the process's transaction whole: the
  // checks the engine would make one statement at a time go with the change,
  // and the commit follows, in two round trips in all. The answers and their
  // order are the steps' own: kWriteBusy (nothing done), 84 (another holds
  // the record's lock), 80 (the record is no longer `expected`), 5 (a unique
  // key's value is taken), 95. `began` says the write got the file: the
  // open's lock on the record (`locks`) then ends with it, as it does with
  // the steps.
  virtual bool WritesWhole() const { return false; }
  virtual int16_t InsertWhole(const uint8_t* /*data*/, const KeyForms& /*forms*/, int64_t& /*id*/) {
    return RM_IO_ERROR;
  }
  virtual int16_t UpdateWhole(int64_t /*id*/, const std::string& /*expected*/, const uint8_t* /*data*/,
                              const KeyForms& /*forms*/, OpenLocks& /*locks*/, bool& began) {
    began = false;
    return RM_IO_ERROR;
  }
  virtual int16_t DeleteWhole(int64_t /*id*/, const std::string& /*expected*/, OpenLocks& /*locks*/,
                              bool& began) {
    began = false;
    return RM_IO_ERROR;
  }

  // Commits or rolls back the process's transaction for this file.
  virtual int16_t FinishTransaction(bool commit) = 0;

  // Bulk insert of rows with their positions (rmutil load and copy), inside
  // BeginWrite/EndWrite; BulkEnd sets the counts and the next position
  // (a distinct count below 0: count the key's values afresh).
  virtual int16_t BulkRow(int64_t id, const uint8_t* data, const KeyForms& forms, std::string& fault) = 0;
  // A row the storage refused only at the end says so in `fault`, with its
  // place among the rows of the load in `faultRow` (from 1).
  virtual int16_t BulkEnd(int64_t records, int64_t nextId, const std::vector<int64_t>& distinct,
                          std::string& fault, int64_t& faultRow) = 0;

  // A load into an empty file that only this open has: a copy of the empty
  // file beside it to load into (nullptr: load into the file itself), and
  // the copy, loaded, put in its place. The caller holds the file
  // exclusively meanwhile.
  virtual bool LoadsBeside() const { return false; }
  virtual std::unique_ptr<StoredFile> CopyBeside(int16_t& status) {
    status = 0;
    return nullptr;
  }
  virtual int16_t PutInPlace(StoredFile& /*copy*/) { return 0; }

  // A storage kept on a server (its space is the server's), and what gives
  // back the space a failed load took: true when it is free again.
  virtual bool OnServer() const { return false; }
  virtual bool ReclaimSpace() { return true; }

  // Every row in position order with its stored key columns, for the check
  // and for copies; `visit` answers false to stop.
  using RowVisitor = std::function<bool(int64_t id, const std::string& data, const std::vector<bool>& nulls,
                                        const std::vector<std::string>& forms)>;
  virtual int16_t Scan(const RowVisitor& visit) = 0;
  // The storage's own consistency check (one fault a line) and each key's
  // distinct values as found by counting.
  virtual int16_t CheckStorage(std::vector<std::string>& faults) = 0;
  virtual int16_t CountDistinct(size_t key, int64_t& count) = 0;
  // Runs `body` on one snapshot of the file.
  virtual int16_t InSnapshot(const std::function<int16_t()>& body) = 0;
};

// What the storages keep for the whole process (a server's connections),
// defined beside DoOpen and DoCreate: dropped unused in a forked child, and
// closed where no file is open any more (at a reset).
void AbandonStoragesInChild();
void TidyStorages();
// Before Reset closes every open of the process: a storage may give back
// all of the process's locks at once (on a server, one round trip per
// link instead of one per lock and file), its opens then closing quietly.
void ReleaseStoragesForReset();

}  // namespace recmgr

#endif
