// One data file as a SQLite database: its connection (read-write, read-only
// through the writers' log, or a snapshot), reads along a key with their
// read-ahead, writes, and rmutil's bulk work. Over 600 lines because it is
// one class whose members share the connection's prepared statements,
// transaction and read-ahead rows; its parts that stand alone live beside
// it: the SQL text (sqlite_statements), recognition and creation
// (sqlite_create), the files outside SQLite (sqlite_paths), the commit watch,
// the lock file and the log's bound.
#include "sqlite_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine.h"
#include "os.h"
#include "recmgr.h"
#include "sqlite_commit_watch.h"
#include "sqlite_create.h"
#include "sqlite_lock_file.h"
#include "sqlite_log.h"
#include "sqlite_paths.h"
#include "sqlite_statements.h"
#include "sqlite_work_copies.h"
#include "walk_habit.h"

namespace recmgr {
namespace {

class SqliteFile : public StoredFile, public WalkHabit {
 public:
  std::string path;
  sqlite3* db = nullptr;
  // How the connection reaches the file: ReadWrite where this process may
  // write the file and its directory; otherwise ReadOnly through the log and
  // its index that the file's writers keep, or, with no log beside the file,
  // Snapshot: the file read as it stands (SQLite's immutable mode), checked
  // around every call for a change (Refresh, Stale).
  enum class Access { ReadWrite, ReadOnly, Snapshot } access = Access::ReadWrite;
  bool wal = false;              // the file is in WAL journal mode
  FileStamp stamp;               // Snapshot: the file as the connection first saw it
  LogBound* logBound = nullptr;  // ReadWrite: keeps the log under its bound
  int synchronous = 1;
  bool abandoned = false;
  std::vector<std::array<sqlite3_stmt*, kKeyStatementCount>> keyStatements;
  std::array<sqlite3_stmt*, kFileStatementCount> statements{};

  ~SqliteFile() override {
    if (abandoned) return;  // inherited across fork: never touch the parent's connection
    CloseConnection();
    if (removeOnClose) RemoveWithSideFiles(path);
  }

  void CloseConnection() {
    DropReadAhead();
    watch.Detach();
    watchTried = false;
    if (!db) return;
    for (auto& ks : keyStatements)
      for (sqlite3_stmt*& s : ks) {
        sqlite3_finalize(s);
        s = nullptr;
      }
    for (sqlite3_stmt*& s : statements) {
      sqlite3_finalize(s);
      s = nullptr;
    }
    sqlite3_close_v2(db);
    db = nullptr;
    ReleaseLogBound(logBound);
    logBound = nullptr;
  }

  // A connection writes only where it may write the file and make the log
  // beside it, and not on a network share; a read-only one reads through the
  // log that the file's writers keep, or, without one, the file as it stands.
  static Access ChooseAccess(const std::string& path) {
    if (os::Writable(path) && !os::OnNetworkShare(path)) return Access::ReadWrite;
    return PathExists(path + "-wal") ? Access::ReadOnly : Access::Snapshot;
  }

  // Checks through the connection that the file is one of ours and prepares
  // its statements. Reads only.
  int16_t Validate() {
    Meta m;
    int16_t status = ReadMeta(m);
    if (status != RM_OK) return status;
    size_t used = 0;
    if (ParseFileSpec(reinterpret_cast<const uint8_t*>(m.spec.data()), m.spec.size(), spec, used) != RM_OK)
      return RM_NOT_A_DATA_FILE;
    keyStatements.assign(spec.keys.size(), {});
    // Every column and statement the file needs must be there.
    sqlite3_stmt* probe = nullptr;
    std::string sql = "SELECT id, data";
    for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + Column(k);
    sql += " FROM records LIMIT 0";
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc != SQLITE_OK) return CheckFailure(rc);
    rc = SQLITE_OK;
    for (int which = kDataById; which < kFileStatementCount && rc == SQLITE_OK; ++which)
      File(static_cast<FileStatement>(which), rc);
    return rc == SQLITE_OK ? int16_t{RM_OK} : CheckFailure(rc);
  }

  // Opens the connection and checks the file. Nothing is written: the
  // journal mode is left to EnsureWal, for opens that may write.
  int16_t Connect() {
    access = ChooseAccess(path);
    readOnlyStorage = access != Access::ReadWrite;
    int flags = (readOnlyStorage ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_PRIVATECACHE;
    std::string name = os::SqliteName(path);
    if (access == Access::Snapshot) {
      stamp = StampOf(path);  // before the first read, so that a write during it shows
      name = SnapshotUri(path);
      flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN ? int16_t{RM_FILE_NOT_FOUND} : StatusOf(rc);
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    const int16_t status = Validate();
    if (status == RM_OK && access == Access::ReadWrite) logBound = BoundLog(db);
    return status;
  }

  // A load into an empty file is built beside it and renamed into place: it
  // needs free space for the file it makes, not for a log of all of it
  // besides.
  bool LoadsBeside() const override { return true; }
  std::unique_ptr<StoredFile> CopyBeside(int16_t& status) override {
    status = RM_OK;
    if (refs != 1 || access != Access::ReadWrite) return nullptr;
    RemoveDeadWorkCopies(path);  // of loads and creates killed half-way
    Meta m;
    if (ReadMeta(m) != RM_OK || m.records != 0) return nullptr;
    static unsigned counter = 0;
    const std::string tmp =
        path + ".load-" + std::to_string(os::ProcessId()) + "-" + std::to_string(++counter);
    RemoveWithSideFiles(tmp);
    // A copy of the empty file: its creation specification, owner name and counts.
    std::string quoted;
    for (char c : os::SqliteName(tmp)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    int rc = sqlite3_exec(db, ("VACUUM INTO '" + quoted + "'").c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      RemoveWithSideFiles(tmp);
      status = StatusOf(rc) == RM_DISK_FULL ? int16_t{RM_DISK_FULL} : int16_t{RM_IO_ERROR};
      return nullptr;
    }
    auto t = std::make_unique<SqliteFile>();
    t->path = tmp;
    t->identity = "sqlite-copy\n" + tmp;
    t->synchronous = 0;
    rc = sqlite3_open_v2(os::SqliteName(tmp).c_str(), &t->db,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(t->db, 0);
      // No journal: a failed load throws the whole copy away.
      sqlite3_exec(t->db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
      status = t->Validate();
    } else {
      status = StatusOf(rc);
    }
    if (status != RM_OK) {
      t->CloseConnection();
      RemoveWithSideFiles(tmp);
      return nullptr;
    }
    t->removeOnClose = true;
    return t;
  }

  int16_t PutInPlace(StoredFile& copy) override {
    SqliteFile& t = static_cast<SqliteFile&>(copy);
    const std::string tmp = t.path;
    int rc = sqlite3_exec(t.db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    t.CloseConnection();  // the copy is complete on its own
    if (rc != SQLITE_OK || !SyncPath(tmp)) return rc != SQLITE_OK ? StatusOf(rc) : int16_t{RM_IO_ERROR};
    // Into place, while the caller holds the file exclusively.
    CloseConnection();
    if (const os::Error err = os::Replace(tmp, path); err != os::Error::None) {
      const int16_t reopened = Connect();
      return reopened != RM_OK           ? reopened
             : err == os::Error::NoSpace ? int16_t{RM_DISK_FULL}
                                         : int16_t{RM_IO_ERROR};
    }
    t.removeOnClose = false;
    SyncPath(DirectoryOf(path));
    if (os::FileFacts facts; os::Facts(path, facts) == os::Error::None) identity = IdentityOf(facts);
    wal = true;
    const int level = synchronous;
    const int16_t status = Connect();
    synchronous = -1;
    if (status == RM_OK && level >= 0) ApplySynchronous(level);
    return status;
  }

  bool removeOnClose = false;  // a copy for a load beside the file

  // A snapshot connection whose file has been written since (a log has
  // appeared, or the file itself changed) is opened again: through the log
  // when there is one now, else as a fresh snapshot.
  bool Snapshot() const override { return access == Access::Snapshot; }
  bool Stale() const override { return access == Access::Snapshot && !(StampOf(path) == stamp); }
  int16_t Refresh() override {
    if (db && !Stale()) return RM_OK;
    CloseConnection();
    const int16_t status = Connect();
    if (status != RM_OK) {
      // Tried again at the next call.
      CloseConnection();
      access = Access::Snapshot;
    } else {
      const int level = synchronous;
      synchronous = -1;
      if (level >= 0) ApplySynchronous(level);
    }
    return status;
  }

  // Switches a file that may be written to WAL journal mode, once its checks
  // have passed.
  int16_t EnsureWal() {
    if (wal || readOnlyStorage) return RM_OK;
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc) == RM_FILE_LOCKED ? int16_t{RM_FILE_LOCKED} : StatusOf(rc);
    wal = true;
    return RM_OK;
  }

  // Opens the lock file and takes the open's lock on byte 0. The lock file
  // is made only by an open that may write the file (or holds it
  // exclusively): a read-only block goes on without one when it is missing,
  // taking no record locks then, so that reading never leaves a file beside
  // the data file. Then the journal mode, for a writer.
  int16_t Attach(int8_t mode, bool readOnly, std::unique_ptr<OpenLocks>& out) override {
    auto locks = std::make_unique<LockFileLocks>();
    if (!locks->Open(path, !readOnlyStorage && (!readOnly || mode == RM_MODE_EXCLUSIVE))) {
      if (!(readOnly && mode != RM_MODE_EXCLUSIVE && !PathExists(LockFilePath(path))))
        return RM_ACCESS_DENIED;
    } else {
      const OpenLocks::Result fileLock = locks->LockFile(mode == RM_MODE_EXCLUSIVE);
      if (fileLock == OpenLocks::Result::Busy) return RM_FILE_LOCKED;
      if (fileLock != OpenLocks::Result::Ok) return RM_ACCESS_DENIED;
    }
    if (!readOnly) {
      const int16_t status = EnsureWal();
      if (status != RM_OK) return status;
    }
    out = std::move(locks);
    return RM_OK;
  }

  void Abandon() override { abandoned = true; }

  // Prepared statements are made on first use and kept while the file is
  // open; the SQL text is built only then, never on a call that finds the
  // statement ready.
  int Prepare(sqlite3_stmt*& slot, const std::string& sql) {
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &slot,
                              nullptr);
  }
  sqlite3_stmt* Key(size_t key, KeyStatement which, int& rc) {
    sqlite3_stmt*& slot = keyStatements[key][which];
    rc = slot ? SQLITE_OK : Prepare(slot, KeySql(spec, key, which));
    return slot;
  }
  sqlite3_stmt* File(FileStatement which, int& rc) {
    sqlite3_stmt*& slot = statements[which];
    rc = slot ? SQLITE_OK : Prepare(slot, FileSql(spec, which));
    return slot;
  }
  int Exec(FileStatement which) {
    int rc;
    sqlite3_stmt* s = File(which, rc);
    if (rc != SQLITE_OK) return rc;
    Use u(s);
    rc = sqlite3_step(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }

  // ---- reads

  static void Assign(std::string& out, sqlite3_stmt* s, int col) {
    const void* p = sqlite3_column_blob(s, col);
    out.assign(static_cast<const char*>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(s, col)));
  }

  int16_t Take(sqlite3_stmt* s, Row& row) const {
    row.id = sqlite3_column_int64(s, 0);
    Assign(row.data, s, 1);
    row.keyNull = sqlite3_column_type(s, 2) == SQLITE_NULL;
    if (row.keyNull)
      row.key.clear();
    else
      Assign(row.key, s, 2);
    return row.data.size() == spec.recordLength ? RM_OK : RM_NOT_A_DATA_FILE;
  }

  // ---- read-ahead

  // Rows read ahead along one key in one direction, after an anchor (the
  // row the read answered). They answer the steps of a walk while no
  // connection has committed since they were read (CommitWatch) and this
  // one has written nothing (every write drops them first): a step answered
  // from them finds what a read would find at that moment.
  struct ReadAhead {
    bool valid = false;
    size_t key = 0;
    bool forward = true;
    CommitWatch::Version version{};
    std::string anchorForm;
    int64_t anchorId = 0;
    std::vector<Row> rows;
    size_t served = 0;      // rows handed out, in order; their data is gone
    bool complete = false;  // nothing lies beyond the last row
    int64_t batch = 0;      // rows the read asked for
  } ahead;
  CommitWatch watch;
  bool watchTried = false;

  // The most rows one read reads: 1,024, within about 256 KB.
  int64_t MaxBatch() const {
    return std::clamp<int64_t>((256 << 10) / std::max<uint32_t>(1, spec.recordLength), 8, 1024);
  }

  // The most rows a positioning read reads: a page or two of a list. A
  // longer walk reads on in batches twice as long each time, so that a
  // lookup after long walks stays cheap.
  int64_t FirstBatch() const { return std::min<int64_t>(64, MaxBatch()); }

  // Drops the rows read ahead: before every write of this connection.
  void DropReadAhead() { ahead.valid = false; }

  // What the file's commits stand at before a read, when it can be known:
  // a snapshot connection is opened afresh when the file changes; any other
  // needs the log's index (a file in WAL mode).
  bool VersionNow(CommitWatch::Version& v) {
    if (access == Access::Snapshot) {
      v = {};
      return true;
    }
    if (!watch.Attached() && !watchTried && wal) {
      watchTried = true;
      watch.Attach(db);
    }
    return watch.Read(v);
  }
  bool Unchanged(const CommitWatch::Version& v) const {
    if (access == Access::Snapshot) return true;
    CommitWatch::Version now;
    return watch.Read(now) && now == v;
  }

  static constexpr int16_t kNotKept = -1;

  // A step answered from the rows read ahead: RM_OK, or 9 past the last row
  // of a read that found nothing beyond it; kNotKept when a read must answer
  // it (`goesOn`: the walk has taken every row read ahead).
  int16_t FromReadAhead(size_t key, bool forward, const std::string& form, int64_t id, Row& row,
                        bool& goesOn) {
    goesOn = false;
    if (!ahead.valid || ahead.key != key || ahead.forward != forward) return kNotKept;
    // The walk goes on from the row handed out last (or the anchor).
    const bool dup = spec.keys[key].duplicates;
    const std::string& lastForm = ahead.served ? ahead.rows[ahead.served - 1].key : ahead.anchorForm;
    const int64_t lastId = ahead.served ? ahead.rows[ahead.served - 1].id : ahead.anchorId;
    if (form != lastForm || (dup && id != lastId)) return kNotKept;
    if (!Unchanged(ahead.version)) {
      ahead.valid = false;
      return kNotKept;
    }
    if (ahead.served == ahead.rows.size()) {
      if (ahead.complete) return RM_END_OF_FILE;
      goesOn = true;
      return kNotKept;
    }
    Row& kept = ahead.rows[ahead.served++];
    row.id = kept.id;
    row.keyNull = kept.keyNull;
    row.key = kept.key;
    row.data.swap(kept.data);
    ++walkRows;
    return RM_OK;
  }

  int16_t Find(size_t key, Seek how, const std::string* form, int64_t id, Row& row) override {
    static const KeyStatement kWhich[] = {kEqual, kGreaterOrEqual, kGreater, kLessOrEqual, kLess,
                                          kFirst, kLast,           kNext,    kPrevious};
    const KeyStatement which = kWhich[static_cast<int>(how)];
    const bool step = how == Seek::Next || how == Seek::Previous;
    const bool forward =
        how == Seek::Next || how == Seek::GreaterOrEqual || how == Seek::Greater || how == Seek::First;
    int64_t batch = 1;
    if (step) {
      bool goesOn = false;
      const int16_t kept = FromReadAhead(key, forward, *form, id, row, goesOn);
      if (kept != kNotKept) return kept;
      // What the usual walk has left; past it, twice as many as the rows
      // read ahead, or as many as this walk has read so far (a walk with
      // no habit yet reads 2, 4, 8 ... rows a statement).
      const int64_t left = usualWalk - walkRows;
      if (left >= 2)
        batch = std::min(left, MaxBatch());
      else
        batch = std::clamp<int64_t>(goesOn ? 2 * ahead.batch : walkRows, 2, MaxBatch());
    } else {
      StartWalk();
      if (how != Seek::Equal) batch = std::clamp<int64_t>(usualWalk, 1, FirstBatch());
    }
    ahead.valid = false;
    CommitWatch::Version version{};
    if (batch > 1 && !VersionNow(version)) batch = 1;  // nothing read ahead could be trusted
    int rc;
    sqlite3_stmt* s = Key(key, which, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    if (form) BindKey(s, 1, form);
    if (which != kEqual) {
      sqlite3_bind_int64(s, 2, id);
      sqlite3_bind_int64(s, 3, batch);
    }
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? int16_t{RM_END_OF_FILE} : StatusOf(rc);
    const int16_t status = Take(s, row);
    if (status != RM_OK) return status;
    if (step) ++walkRows;
    if (batch > 1) Keep(s, key, forward, version, row, batch);
    return RM_OK;
  }

  // Keeps the rest of the rows of `s` as read ahead of `anchor`.
  void Keep(sqlite3_stmt* s, size_t key, bool forward, const CommitWatch::Version& version, const Row& anchor,
            int64_t batch) {
    size_t n = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (n == ahead.rows.size()) ahead.rows.emplace_back();
      if (Take(s, ahead.rows[n++]) != RM_OK) return;
    }
    if (rc != SQLITE_DONE) return;
    ahead.rows.resize(n);
    ahead.valid = true;
    ahead.key = key;
    ahead.forward = forward;
    ahead.version = version;
    ahead.anchorForm = anchor.key;
    ahead.anchorId = anchor.id;
    ahead.served = 0;
    ahead.complete = static_cast<int64_t>(n) + 1 < batch;
    ahead.batch = batch;
  }

  int16_t FindById(size_t key, int64_t id, Row& row) override {
    int rc;
    sqlite3_stmt* s = Key(key, kById, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    sqlite3_bind_int64(s, 1, id);
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return Take(s, row);
    return rc == SQLITE_DONE ? int16_t{RM_INVALID_RECORD_ADDRESS} : StatusOf(rc);
  }

  int16_t ReadMeta(Meta& m) override {
    int rc;
    sqlite3_stmt* s = File(kReadMeta, rc);
    if (rc != SQLITE_OK) return CheckFailure(rc);
    Use u(s);
    rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return RM_NOT_A_DATA_FILE;
    if (rc != SQLITE_ROW) return CheckFailure(rc);
    if (sqlite3_column_int64(s, 0) != kFormatVersion) return RM_NOT_A_DATA_FILE;
    m.spec = Blob(s, 1);
    m.hasOwner = sqlite3_column_type(s, 2) != SQLITE_NULL;
    m.owner = m.hasOwner ? Blob(s, 2) : std::string();
    m.ownerMode = sqlite3_column_int(s, 3);
    m.records = sqlite3_column_int64(s, 4);
    m.nextId = sqlite3_column_int64(s, 5);
    return RM_OK;
  }

  int16_t ReadCounts(int64_t& records, std::vector<uint32_t>& distinct) override {
    return InSnapshot([&]() -> int16_t {
      Meta m;
      int16_t status = ReadMeta(m);
      if (status != RM_OK) return status;
      records = m.records;
      distinct.assign(spec.keys.size(), 0);
      int rc;
      sqlite3_stmt* s = File(kReadCounts, rc);
      if (rc != SQLITE_OK) return StatusOf(rc);
      Use u(s);
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int64_t k = sqlite3_column_int64(s, 0);
        if (k >= 0 && static_cast<size_t>(k) < distinct.size())
          distinct[k] = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
      }
      return rc == SQLITE_DONE ? int16_t{RM_OK} : StatusOf(rc);
    });
  }

  // ---- writes

  bool inWrite = false, savepoint = false;

  int16_t BeginWrite(bool inProcessTransaction) override {
    if (readOnlyStorage) return RM_ACCESS_DENIED;
    DropReadAhead();
    int rc;
    savepoint = false;
    if (inProcessTransaction) {
      if (!inTransaction) {
        if ((rc = BeginImmediate()) != SQLITE_OK) return BeginFailure(rc);
        inTransaction = true;
      }
      if ((rc = Exec(kSavepoint)) != SQLITE_OK) return StatusOf(rc);
      savepoint = true;
    } else if ((rc = BeginImmediate()) != SQLITE_OK) {
      return BeginFailure(rc);
    }
    inWrite = true;
    return RM_OK;
  }

  // Takes the file's write lock without waiting for another connection's:
  // the engine waits, between attempts, without holding up other threads.
  int BeginImmediate() {
    sqlite3_busy_timeout(db, 0);
    const int rc = Exec(kBegin);
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    return rc;
  }
  static int16_t BeginFailure(int rc) { return (rc & 0xFF) == SQLITE_BUSY ? kWriteBusy : StatusOf(rc); }

  int16_t EndWrite(bool commit) override {
    DropReadAhead();
    if (!inWrite) return RM_OK;
    inWrite = false;
    if (commit) {
      const int rc = Exec(savepoint ? kRelease : kCommit);
      if (rc == SQLITE_OK) return RM_OK;
      inWrite = true;  // still open: the caller rolls it back
      return StatusOf(rc);
    }
    if (savepoint) {
      Exec(kRollbackTo);
      Exec(kRelease);
    } else {
      Exec(kRollback);
    }
    return RM_OK;
  }

  int16_t StoredData(int64_t id, std::string& data, bool& found) override {
    int rc;
    sqlite3_stmt* s = File(kDataById, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    sqlite3_bind_int64(s, 1, id);
    rc = sqlite3_step(s);
    found = rc == SQLITE_ROW;
    if (found) data = Blob(s, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? int16_t{RM_OK} : StatusOf(rc);
  }

  int16_t Exists(size_t key, const std::string& form, int64_t exceptId, bool& found) override {
    int rc;
    sqlite3_stmt* s = Key(key, kExists, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    BindKey(s, 1, &form);
    sqlite3_bind_int64(s, 2, exceptId);
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusOf(rc);
    found = rc == SQLITE_ROW;
    return RM_OK;
  }

  int16_t BumpMeta(int64_t records, int64_t ids, int64_t* nextId) {
    int rc;
    sqlite3_stmt* s = File(kBumpMeta, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    sqlite3_bind_int64(s, 1, records);
    sqlite3_bind_int64(s, 2, ids);
    if ((rc = sqlite3_step(s)) != SQLITE_ROW)
      return rc == SQLITE_DONE ? int16_t{RM_NOT_A_DATA_FILE} : StatusOf(rc);
    if (nextId) *nextId = sqlite3_column_int64(s, 0);
    return RM_OK;
  }

  int16_t TakeId(int64_t& id) override {
    int64_t next = 0;
    const int16_t status = BumpMeta(1, 1, &next);
    id = next - 1;
    return status;
  }

  int16_t WriteRow(FileStatement which, int64_t id, const uint8_t* data, const KeyForms& forms) {
    int rc;
    sqlite3_stmt* s = File(which, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    Use u(s);
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_blob(s, 2, data, spec.recordLength, SQLITE_STATIC);
    BindForms(s, forms);
    rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? int16_t{RM_OK} : StatusOf(rc);
  }

  int16_t InsertRow(int64_t id, const uint8_t* data, const KeyForms& forms) override {
    return WriteRow(kInsert, id, data, forms);
  }
  int16_t UpdateRow(int64_t id, const uint8_t* data, const KeyForms& forms) override {
    return WriteRow(kUpdate, id, data, forms);
  }

  int16_t DeleteRow(int64_t id) override {
    int rc;
    {
      sqlite3_stmt* s = File(kDelete, rc);
      if (rc != SQLITE_OK) return StatusOf(rc);
      Use u(s);
      sqlite3_bind_int64(s, 1, id);
      if ((rc = sqlite3_step(s)) != SQLITE_DONE) return StatusOf(rc);
    }
    return BumpMeta(-1, 0, nullptr);
  }

  int16_t BumpCounts(const std::vector<int>& delta) override {
    int rc;
    sqlite3_stmt* s = File(kBumpCount, rc);
    if (rc != SQLITE_OK) return StatusOf(rc);
    for (size_t k = 0; k < delta.size(); ++k) {
      if (delta[k] == 0) continue;
      Use u(s);
      sqlite3_bind_int64(s, 1, static_cast<int64_t>(k));
      sqlite3_bind_int64(s, 2, delta[k]);
      if ((rc = sqlite3_step(s)) != SQLITE_DONE) return StatusOf(rc);
    }
    return RM_OK;
  }

  int16_t SetOwner(const std::string* name, int mode) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "UPDATE meta SET owner = ?1, owner_mode = ?2 WHERE singleton = 1", -1, &s,
                                nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc);
    if (name)
      sqlite3_bind_blob(s, 1, name->data(), static_cast<int>(name->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(s, 1);
    sqlite3_bind_int(s, 2, mode);
    rc = sqlite3_step(s);
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? int16_t{RM_OK} : StatusOf(rc);
  }

  int16_t FinishTransaction(bool commit) override {
    DropReadAhead();
    if (!inTransaction) return RM_OK;
    inTransaction = false;
    const int rc = Exec(commit ? kCommit : kRollback);
    if (rc == SQLITE_OK) return RM_OK;
    Exec(kRollback);
    return StatusOf(rc);
  }

  // ---- bulk

  int16_t BulkRow(int64_t id, const uint8_t* data, const KeyForms& forms, std::string& fault) override {
    const int16_t status = InsertRow(id, data, forms);
    if (status != RM_OK) fault = status == RM_DUPLICATE_KEY ? "duplicate key value" : sqlite3_errmsg(db);
    return status;
  }

  int16_t BulkEnd(int64_t records, int64_t nextId, const std::vector<int64_t>& distinct, std::string& fault,
                  int64_t& faultRow) override {
    faultRow = 0;
    std::string sql = "UPDATE meta SET records = records + " + std::to_string(records) +
                      ", next_id = " + std::to_string(nextId) + " WHERE singleton = 1;";
    for (size_t k = 0; k < distinct.size(); ++k) {
      const std::string n = std::to_string(k);
      sql += "UPDATE counts SET distinct_values = " +
             (distinct[k] >= 0 ? std::to_string(distinct[k])
                               : "(SELECT count(DISTINCT k" + n + ") FROM records)") +
             " WHERE key = " + n + ";";
    }
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return RM_OK;
    fault = sqlite3_errmsg(db);
    return StatusOf(rc);
  }

  int16_t Scan(const RowVisitor& visit) override {
    std::string sql = "SELECT id, data";
    for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + Column(k);
    sql += " FROM records ORDER BY id";
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc);
    std::vector<bool> nulls(spec.keys.size());
    std::vector<std::string> forms(spec.keys.size());
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (size_t k = 0; k < spec.keys.size(); ++k) {
        const int col = static_cast<int>(k + 2);
        nulls[k] = sqlite3_column_type(s, col) == SQLITE_NULL;
        forms[k] = nulls[k] ? std::string() : Blob(s, col);
      }
      if (!visit(sqlite3_column_int64(s, 0), Blob(s, 1), nulls, forms)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? int16_t{RM_OK} : StatusOf(rc);
  }

  int16_t CheckStorage(std::vector<std::string>& faults) override {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(100)", -1, &s, nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const char* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      if (line && std::strcmp(line, "ok") != 0) faults.push_back(std::string("storage: ") + line);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) faults.push_back(std::string("storage: ") + sqlite3_errmsg(db));
    return RM_OK;
  }

  int16_t CountDistinct(size_t key, int64_t& count) override {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT count(DISTINCT " + Column(key) + ") FROM records";
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) return StatusOf(rc);
    rc = sqlite3_step(s);
    count = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    return rc == SQLITE_ROW ? int16_t{RM_OK} : StatusOf(rc);
  }

  int16_t InSnapshot(const std::function<int16_t()>& body) override {
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const int16_t status = body();
    if (own) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return status;
  }

  void AskDurability(int8_t mode) override {
    const int level = mode == RM_MODE_ACCELERATED ? 0 : mode == RM_MODE_VERIFY ? 2 : 1;
    if (level > synchronous) ApplySynchronous(level);
  }
  void ApplySynchronous(int level) {
    static const char* const kPragmas[] = {"PRAGMA synchronous = OFF", "PRAGMA synchronous = NORMAL",
                                           "PRAGMA synchronous = FULL"};
    sqlite3_exec(db, kPragmas[level], nullptr, nullptr, nullptr);
    synchronous = level;
  }
};

}  // namespace

int16_t OpenSqliteFile(const Where& w, int8_t mode,
                       const std::function<StoredFile*(const std::string&)>& find, StoredFile*& shared,
                       std::unique_ptr<StoredFile>& fresh) {
  const std::string& path = w.path;
  if (path.empty()) return RM_FILE_NOT_FOUND;
  os::FileFacts st;
  if (const os::Error err = os::Facts(path, st); err != os::Error::None) {
    if (err == os::Error::NotFound) return RM_FILE_NOT_FOUND;
    return err == os::Error::Denied ? RM_ACCESS_DENIED : RM_IO_ERROR;
  }
  // Checked before anything is written or made beside it: the header, then
  // the schema through SQLite; the lock file and the journal mode come with
  // Attach, after the owner name.
  const HeaderCheck header = CheckHeader(path, st);
  if (header.status != RM_OK) return header.status;
  if (mode != RM_MODE_READ_ONLY)
    if (const int16_t refused = RefuseWritesOnShare(path); refused != RM_OK) return refused;
  if (StoredFile* existing = find(IdentityOf(st))) {
    if (const int16_t status = existing->Refresh(); status != RM_OK) return status;
    existing->AskDurability(mode);
    shared = existing;
    return RM_OK;
  }
  auto f = std::make_unique<SqliteFile>();
  f->identity = IdentityOf(st);
  f->path = path;
  f->wal = header.wal;
  const int16_t status = f->Connect();
  if (status != RM_OK) return status;
  f->synchronous = -1;
  f->AskDurability(mode);
  shared = f.get();
  fresh = std::move(f);
  return RM_OK;
}

}  // namespace recmgr
