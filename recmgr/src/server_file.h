// One data file on a server: its rows table and header row (kept for Stat
// until the file's next notification), reads along a key (with the
// read-ahead of server_read_ahead), writes that keep the header on the
// client until they commit and name what they changed in their
// notification (outside a transaction each whole, in two round trips), and
// rmutil's bulk work. One class, whose members share the file's
// statements, header, notifications and transaction; its members are
// defined by what they do: the open, the header and the reads in
// server_storage.cpp, the writes step by step and their commit in
// server_writes.cpp, the whole writes in server_whole_writes.cpp, the bulk
// work, scans and checks in server_bulk.cpp. Its locks (server_locks),
// read-ahead rows and creation (server_create) live beside it, the
// connection in server_link.
#ifndef RECMGR_SERVER_FILE_H
#define RECMGR_SERVER_FILE_H

#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recmgr.h"
#include "recmgr_conf.h"
#include "server_link.h"
#include "server_locks.h"
#include "server_read_ahead.h"
#include "storage.h"

namespace recmgr {

class ServerFile : public StoredFile,
                   public pg::TxParticipant,
                   public ServerLockTable,
                   public ServerReadAhead {
 public:
  // A file on `link`, counted among the link's files until it is dropped;
  // Load reads it.
  explicit ServerFile(pg::Link* link);
  ~ServerFile() override;

  // One round trip: the header row, the rows table's identity, its columns
  // and whether this role may read it (none when read ahead with other
  // opens, with the file's LISTEN).
  int16_t Load(const Where& w);
  // The statements of an open, for the file named by the SQL text
  // `nameSql` in `schema`: Load's question; the file's LISTEN; the open's
  // file lock by `fn`, the rows table's identity, then the header
  // (KnownColumns).
  static std::string LoadSql(const std::string& schema, const std::string& nameSql);
  static std::string ListenSql(const std::string& schema, const std::string& nameSql);
  static std::string LockSql(const std::string& schema, const std::string& fn, const std::string& nameSql);

  void Abandon() override { abandoned = true; }

  int16_t Attach(int8_t mode, bool readOnly, std::unique_ptr<OpenLocks>& locks) override;

  // The open's file lock, in one round trip with the file's LISTEN (the
  // first time) and the header, read after the LISTEN took effect.
  OpenLocks::Result TakeFileLock(const std::string& fn, int64_t key) override;

  // ---- reads (server_storage.cpp)

  int16_t Find(size_t key, Seek how, const std::string* form, int64_t id, Row& row) override;
  int16_t FindById(size_t key, int64_t id, Row& row) override;
  int16_t ReadMeta(Meta& m) override;
  int16_t ReadCounts(int64_t& records, std::vector<uint32_t>& distinct) override;

  // ---- writes (server_writes.cpp)
  //
  // A write locks the file's header row (other writers of the file wait for
  // it; readers go on), reads the header, and keeps its changes here: the
  // record count, the next position and each key's distinct values reach the
  // server once, in the statement that commits. Inside the process's
  // transaction the row is locked and read once, at the file's first write,
  // so a transaction of N writes costs O(N). No statement of a write fails
  // on the server for a reason the engine expects (a duplicate is answered
  // by a statement that changes nothing), so no savepoint is needed; any
  // other failure aborts the process's transaction (LinkState::Failure).

  int16_t BeginWrite(bool inProcessTransaction) override;
  int16_t EndWrite(bool commit) override;
  // The header's changes and the file's notification, run before COMMIT.
  std::string CommitSql() override;
  void TransactionEnded() override;
  int16_t StoredData(int64_t id, std::string& data, bool& found) override;
  int16_t Exists(size_t key, const std::string& form, int64_t exceptId, bool& found) override;
  int16_t TakeId(int64_t& id) override;
  bool CountsOnInsert() const override { return true; }
  // One statement, one round trip: the insert, and whether each key with
  // duplicates had the value before (the outer query sees the table as it
  // was before the insert), for the distinct counts. A row whose unique key
  // values another row has is not written: it inserts nothing and the write
  // answers 5.
  int16_t InsertRow(int64_t id, const uint8_t* data, const KeyForms& forms) override;
  int16_t UpdateRow(int64_t id, const uint8_t* data, const KeyForms& forms) override;
  int16_t DeleteRow(int64_t id) override;
  int16_t BumpCounts(const std::vector<int>& delta) override;
  int16_t SetOwner(const std::string* owner, int mode) override;
  int16_t FinishTransaction(bool commit) override;

  // ---- whole writes (outside the process's transaction; server_whole_writes.cpp)
  //
  // One message begins the server's transaction, locks and reads the header
  // row without waiting (as BeginWrite does) and runs one statement that
  // makes the write's checks and its change; a second commits (Conclude) or
  // rolls back. The statement goes on only if it can lock the header row
  // too: it does nothing while another writer holds it, and never waits for
  // that writer's rows. The first statement's answer decides: without the
  // header the write is rolled back, whatever the second did. With it, the
  // second statement began after the lock was taken, so it reads every
  // commit of the writers before.

  bool WritesWhole() const override { return true; }
  int16_t InsertWhole(const uint8_t* data, const KeyForms& forms, int64_t& id) override;
  int16_t UpdateWhole(int64_t id, const std::string& expected, const uint8_t* data, const KeyForms& forms,
                      OpenLocks& locks, bool& began) override;
  int16_t DeleteWhole(int64_t id, const std::string& expected, OpenLocks& locks, bool& began) override;

  // ---- bulk, scans and checks (server_bulk.cpp)

  int16_t BulkRow(int64_t id, const uint8_t* data, const KeyForms& forms, std::string& fault) override;
  int16_t BulkEnd(int64_t records, int64_t nextId, const std::vector<int64_t>& distinct, std::string& fault,
                  int64_t& faultRow) override;
  bool OnServer() const override { return true; }
  // VACUUM frees the rows a rolled-back load left and gives the empty end of
  // the table back to the server's disk.
  bool ReclaimSpace() override { return link->Simple("VACUUM " + table, nullptr, 0) == RM_OK; }
  int16_t Scan(const RowVisitor& visit) override;
  int16_t CheckStorage(std::vector<std::string>& faults) override;
  int16_t CountDistinct(size_t key, int64_t& count) override;
  int16_t InSnapshot(const std::function<int16_t()>& body) override;

 private:
  // ---- what the file is on the server: set once, by Load (server_storage.cpp)
  std::string name;                 // the file's name (rm_files.name)
  std::string files;                // schema-qualified header table
  std::string table;                // schema-qualified rows table
  std::string stmt;                 // prefix of this file's statement names
  std::string channel;              // notification channel
  uint64_t* generation_ = nullptr;  // the channel's count of notifications (a stable map node)
  bool abandoned = false;           // the process forked: this copy is the parent's

  // ---- the header kept for Stat (server_storage.cpp)
  //
  // The file's header as last read outside a transaction, and the count of
  // its notifications then: it answers Stat and the header's other reads
  // until the file's next notification (another process's commit, or a
  // write of this one). It may miss a commit whose notification is still on
  // its way, as rows read ahead may; readahead_ms = 0 reads the header
  // every time. It is read only after the file's LISTEN took effect, so
  // that no commit falls between the two unheard.
  struct Known {
    bool valid = false;
    uint64_t generation = 0;
    pg::Snapshot seen;  // what the read saw
    Meta meta;
    std::vector<uint32_t> counts;
  } known;
  bool listening = false;  // the file's LISTEN has taken effect in this session

  bool KnownFresh();
  // The header's columns as KnownColumns() selects them, counted from the
  // first.
  enum KnownColumn { kFormat, kSpec, kOwner, kOwnerMode, kRecords, kNextId, kCounts, kSeen };
  static std::string KnownColumns();
  // The header from an answer, binary or text, whose columns from `first`
  // on are KnownColumns().
  int16_t TakeKnown(const pg::PgResult& r, int first, uint64_t generation);
  // Each of `keys` keys' count from the counts joined by commas.
  static std::vector<int64_t> CountsOf(const std::string& list, size_t keys);
  // The header, from what is known of it while it is fresh.
  int16_t RefreshKnown();

  // ---- reads along a key (server_storage.cpp)

  std::string SeekSql(size_t k, Seek how, bool batch) const;
  int16_t Deliver(const pg::PgResult& r, Row& row) const;
  // Whether a commit changed nothing along key `key` between the anchor of
  // the rows read ahead and their last row (or, when nothing lies beyond
  // them, the end of the key in the walk's direction).
  bool OutsideRows(const pg::Link::Heard& n, size_t key, bool forward) const;
  int16_t Step(size_t key, bool forward, const std::string& form, int64_t id, Row& row);

  // ---- the write under way (server_writes.cpp and server_whole_writes.cpp;
  // a bulk load marks its changes unknown, BulkEnd takes the header)

  struct Header {
    bool held = false;  // the row is locked by this session's open transaction
    bool changed = false;
    int64_t records = 0, nextId = 1;
    std::vector<int64_t> counts;
  } head, beforeOp;
  // Between BeginWrite and EndWrite (a write of either kind of transaction;
  // the link's state says which transaction is open).
  bool writeBegun = false;

  // What the server transaction has changed, for its notification: per key,
  // the lowest and highest collating form of the records it wrote, before
  // and after (a reader whose rows lie elsewhere along the key keeps them).
  struct Changes {
    bool known = true;  // false: a change whose forms are not known (bulk)
    std::vector<bool> any;
    std::vector<std::pair<std::string, std::string>> range;
  } changes;
  // The record StoredData read last, whose forms an update or delete of it
  // changes.
  int64_t storedId = 0;
  std::string storedData;
  // Since when a write has waited behind a commit held up by the standby.
  int64_t stalledSinceMs = 0;

  // The insert's statement, made at the file's first insert (its text
  // depends on the file alone), and its parameters, which each insert fills
  // again in the room the last one left.
  struct Statement {
    std::string name, sql;
    pg::Params params;
  } insert;
  std::string InsertSql() const;

  void NoteChange(const KeyForms& forms);
  void NoteStoredChange(int64_t id);
  // The notification's payload after the transaction's number (see
  // Link::Heard); empty when the changes are not known or too long for it.
  std::string ChangesPayload() const;

  // The header's columns a write reads, as HeaderColumns() selects them.
  enum HeaderColumn { kHeadRecords, kHeadNextId, kHeadCounts };
  std::string HeaderColumns() const { return "records, next_id, array_to_string(counts, ',')"; }
  // Reads the header from an answer of HeaderColumns().
  bool TakeHeader(const pg::PgResult& r);

  // The header row was not had without waiting: the file is gone, or
  // another session writes it (kWriteBusy). When any commit on the server
  // waits for the synchronous standby the write waits on (kWriteStalled)
  // for as long as the link waits for an answer, then counts the link as
  // lost (95): the host cannot finish commits, and the next call connects
  // to whichever host takes writes then. `first` runs before the question.
  int16_t WhyNotTaken(const std::string& first = {});

  // Ends the write's own transaction on the server: commits with the
  // header's changes and the notification, or rolls back; `after` (a record
  // lock the write ends) runs after either.
  int16_t Conclude(bool commit, const std::string& after = {});

  static int64_t Changed(const pg::PgResult& r) { return std::strtoll(PQcmdTuples(r.get()), nullptr, 10); }
  pg::Params& AddForms(pg::Params& p, const KeyForms& forms) const;

  // ---- whole writes' statements (server_whole_writes.cpp)

  // The first round trip: `sql` (named `what`) with `p` answers in `r`.
  // `began`: the header was got; otherwise the write is over (rolled back).
  // The open's lock on record `id` (`locks`, if given) ends with the write
  // once it began: `after`, for Conclude, unlocks it on the server.
  int16_t WholeBegin(const std::string& what, const std::string& sql, const pg::Params& p, pg::PgResult& r,
                     bool& began, std::string& after, OpenLocks* locks = nullptr, int64_t id = 0);

  // A statement's parameters, numbered as they are added.
  struct Numbered {
    pg::Params p;
    int n = 0;
    std::string Bytes(const std::string& v, bool null = false) {
      null ? p.Null() : p.Bytes(v);
      return "$" + std::to_string(++n) + "::bytea";
    }
    std::string Text(const std::string& v) {
      p.Bytes(v);
      return "$" + std::to_string(++n) + "::text";
    }
    std::string Int(int64_t v) {
      p.Int(v);
      return "$" + std::to_string(++n) + "::int8";
    }
    std::string Bool(bool v) {
      p.Bytes(std::string(1, v ? '\1' : '\0'));
      return "$" + std::to_string(++n) + "::bool";
    }
  };

  // The statement's own hold on the header: rows only while this
  // transaction has it.
  std::string HeaderHeld(Numbered& p) const;
  // The record's lock for the length of the transaction, taken once the
  // header is held: refused while another session holds it, or another open
  // of this process (`locks` is not its holder).
  std::string RecordLock(Numbered& p, int64_t id, OpenLocks& locks) const;
  // What ends the open's own lock on the record (it held it before the
  // write), on the server after the write's end.
  std::string EndOpenLock(int64_t id, OpenLocks& locks);
  // For each key with duplicates, whether another record has the form.
  std::string OthersHave(Numbered& p, const KeyForms& forms, const std::string& exceptId) const;
  // Column `c` of the answer's row as a boolean.
  static bool True(const pg::PgResult& r, int c) {
    return !r.Null(0, c) && PQgetvalue(r.get(), 0, c)[0] != 0;
  }

  // ---- rmutil's bulk load (server_bulk.cpp): rows sent by COPY

  bool copying = false;
  std::string copyBuffer;

  int16_t Flush(std::string& fault);
  // Ends a COPY; a refused row says which line (record) it was.
  int16_t EndCopy(std::string& fault, int64_t& line);
  // Gives up a COPY that is still open (a load that failed on our side).
  void AbandonCopy();
};

}  // namespace recmgr

#endif
