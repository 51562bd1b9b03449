// One data file on a server: its rows table and header row (kept for Stat
// until the file's next notification), reads along a key (with the
// read-ahead of server_read_ahead), writes that keep the header on the
// client until they commit and name what they changed in their
// notification (outside a transaction each whole, in two round trips), and
// rmutil's bulk work. Over 600 lines because it is one
// class whose members share the file's statements, header, notifications
// and transaction; its locks (server_locks), read-ahead rows and creation
// (server_create) live beside it, the connection in server_link.
#include "server_storage.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "engine.h"
#include "recmgr.h"
#include "server_link.h"
#include "server_locks.h"
#include "server_read_ahead.h"

namespace recmgr {
namespace {

using pg::DropIfIdle;
using pg::FindLink;
using pg::Hex;
using pg::Link;
using pg::NowUs;
using pg::Params;
using pg::PgResult;
using pg::Quote;

// ---------------------------------------------------------------------------
// One file on the server.

class ServerFile : public StoredFile,
                   public pg::TxParticipant,
                   public ServerLockTable,
                   public ServerReadAhead {
 public:
  std::string name;                 // the file's name (rm_files.name)
  std::string files;                // schema-qualified header table
  std::string table;                // schema-qualified rows table
  std::string stmt;                 // prefix of this file's statement names
  std::string channel;              // notification channel
  uint64_t* generation_ = nullptr;  // the channel's count of notifications (a stable map node)
  bool abandoned = false;

  ~ServerFile() override {
    if (abandoned || !link) return;
    if (!channel.empty()) link->Unlisten(channel);
    std::erase(link->participants, static_cast<pg::TxParticipant*>(this));
    link->files--;
    DropIfIdle(link);
  }

  void Abandon() override { abandoned = true; }

  int16_t Attach(int8_t mode, bool readOnly, std::unique_ptr<OpenLocks>& locks) override;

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

  bool KnownFresh() {
    if (!known.valid || link->where.readAheadMs <= 0 || link->inTx || link->snapshot) return false;
    link->Poll();
    // Notifications of commits the read saw leave the header as it is.
    if (*generation_ != known.generation && link->OnlySeen(channel, known.generation, known.seen))
      known.generation = *generation_;
    return *generation_ == known.generation;
  }

  // The header from a binary answer whose columns from `c` on are format,
  // spec, owner, owner_mode, records, next_id, the counts joined by commas
  // and the read's snapshot (text).
  int16_t TakeKnown(const PgResult& r, int c, uint64_t generation) {
    known.valid = false;
    if (r.Rows() == 0) return RM_NOT_A_DATA_FILE;
    if (r.Int(0, c) != kFormatVersion) return RM_NOT_A_DATA_FILE;
    Meta& m = known.meta;
    m.spec = r.Bytes(0, c + 1);
    m.hasOwner = !r.Null(0, c + 2);
    m.owner = m.hasOwner ? r.Bytes(0, c + 2) : std::string();
    m.ownerMode = static_cast<int>(r.Int(0, c + 3));
    m.records = r.Int(0, c + 4);
    m.nextId = r.Int(0, c + 5);
    known.counts.assign(spec.keys.size(), 0);
    const std::string list = r.Bytes(0, c + 6);
    const char* p = list.c_str();
    for (size_t k = 0; k < known.counts.size() && *p; ++k) {
      char* end = nullptr;
      known.counts[k] = static_cast<uint32_t>(std::strtoll(p, &end, 10));
      p = *end == ',' ? end + 1 : end;
    }
    known.seen = pg::Snapshot::Parse(r.Bytes(0, c + 7));
    known.generation = generation;
    known.valid = !link->inTx && !link->snapshot;
    return RM_OK;
  }

  std::string KnownColumns() const {
    return "format, spec, owner, owner_mode, records, next_id, array_to_string(counts, ','), "
           "txid_current_snapshot()::text";
  }

  // One round trip: the header row, the rows table's identity, its columns
  // and whether this role may read it.
  int16_t Load(const Where& w) {
    name = link->StoredName(w.name);
    files = w.schema + ".rm_files";
    const std::string rows = "to_regclass('" + w.schema + ".r' || table_no)";
    PgResult r;
    int16_t s =
        link->Run("load_" + w.schema,
                  "SELECT table_no, coalesce(" + rows + "::oid::int8, 0), (SELECT string_agg(attname, ',') " +
                      "FROM pg_attribute WHERE attrelid = " + rows +
                      " AND attnum > 0 AND NOT attisdropped), coalesce(has_table_privilege(" + rows +
                      ", 'SELECT'), false), " + KnownColumns() + " FROM " + files + " WHERE name = $1::text",
                  Params().Bytes(name), r);
    if (s == RM_NOT_A_DATA_FILE) return RM_FILE_NOT_FOUND;  // no installation on this server yet
    if (s != RM_OK) return s;
    if (r.Rows() == 0) return RM_FILE_NOT_FOUND;
    if (r.Int(0, 4) != kFormatVersion || r.Int(0, 1) == 0) return RM_NOT_A_DATA_FILE;
    const std::string specBytes = r.Bytes(0, 5);
    size_t used = 0;
    if (ParseFileSpec(reinterpret_cast<const uint8_t*>(specBytes.data()), specBytes.size(), spec, used) !=
        RM_OK)
      return RM_NOT_A_DATA_FILE;
    const int64_t tableNo = r.Int(0, 0);
    oid = static_cast<uint32_t>(r.Int(0, 1));
    // Every column the file needs must be there, and readable.
    const std::string columns = "," + r.Bytes(0, 2) + ",";
    for (size_t k = 0; k <= spec.keys.size() + 1; ++k) {
      const std::string c = k == 0 ? "id" : k == 1 ? "data" : "k" + std::to_string(k - 2);
      if (columns.find("," + c + ",") == std::string::npos) return RM_NOT_A_DATA_FILE;
    }
    if (r.Bytes(0, 3) != std::string(1, '\1')) return RM_ACCESS_DENIED;
    table = w.schema + ".r" + std::to_string(tableNo);
    stmt = "r" + std::to_string(oid) + "_";
    channel = "rm" + std::to_string(oid);
    generation_ = &link->generation[channel];
    identity = "server\n" + link->key + "\n" + w.name;
    SetRecordLength(spec.recordLength);
    // The owner name for the open's check; the header is read again with
    // the open's lock, once the file's notifications are heard.
    if ((s = TakeKnown(r, 4, *generation_)) != RM_OK) return s;
    // Listened for from the open's lock on (Attach); a reconnect listens again.
    link->listens[channel]++;
    return RM_OK;
  }

  // The open's file lock, in one round trip with the file's LISTEN (the
  // first time) and the header, read after the LISTEN took effect.
  OpenLocks::Result TakeFileLock(const std::string& fn, int64_t key) override {
    known.valid = false;
    const bool alone = !link->inTx && !link->inWrite && !link->snapshot;
    if (!alone) {
      // Inside a transaction a LISTEN takes effect only at its end: the
      // header is read again when asked for.
      if (!listening) {
        const int16_t s = link->Simple("LISTEN " + channel);
        if (s != RM_OK) return s == RM_LINK_LOST ? OpenLocks::Result::Lost : OpenLocks::Result::Error;
        listening = true;
      }
      return RunLockFunction(fn, key);
    }
    PgResult r;
    const std::string listen = listening ? std::string() : "LISTEN " + channel + "; COMMIT; ";
    const int16_t s = link->Simple(listen + "SELECT " + fn + "(" + std::to_string(key) + "), " +
                                       KnownColumns() + " FROM " + files + " WHERE name = " + Quote(name),
                                   &r);
    if (s == RM_LINK_LOST) return OpenLocks::Result::Lost;
    if (s != RM_OK || r.Rows() == 0) return OpenLocks::Result::Error;
    listening = true;
    // A text answer: the header as ReadMeta's binary one has it.
    known.valid = false;
    Meta& m = known.meta;
    size_t n = 0;
    unsigned char* spec =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 2)), &n);
    if (!spec || std::strtoll(PQgetvalue(r.get(), 0, 1), nullptr, 10) != kFormatVersion) {
      PQfreemem(spec);
      return OpenLocks::Result::Error;
    }
    m.spec.assign(reinterpret_cast<const char*>(spec), n);
    PQfreemem(spec);
    m.hasOwner = !r.Null(0, 3);
    m.owner.clear();
    if (m.hasOwner) {
      unsigned char* owner =
          PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 3)), &n);
      if (owner) m.owner.assign(reinterpret_cast<const char*>(owner), n);
      PQfreemem(owner);
    }
    m.ownerMode = static_cast<int>(std::strtoll(PQgetvalue(r.get(), 0, 4), nullptr, 10));
    m.records = std::strtoll(PQgetvalue(r.get(), 0, 5), nullptr, 10);
    m.nextId = std::strtoll(PQgetvalue(r.get(), 0, 6), nullptr, 10);
    known.counts.assign(this->spec.keys.size(), 0);
    const char* p = PQgetvalue(r.get(), 0, 7);
    for (size_t k = 0; k < known.counts.size() && *p; ++k) {
      char* end = nullptr;
      known.counts[k] = static_cast<uint32_t>(std::strtoll(p, &end, 10));
      p = *end == ',' ? end + 1 : end;
    }
    known.seen = pg::Snapshot::Parse(PQgetvalue(r.get(), 0, 8));
    known.generation = *generation_;
    known.valid = true;
    return PQgetvalue(r.get(), 0, 0)[0] == 't' ? OpenLocks::Result::Ok : OpenLocks::Result::Busy;
  }

  // ---- reads

  std::string SeekSql(size_t k, Seek how, bool batch) const {
    const std::string c = "k" + std::to_string(k);
    const bool dup = spec.keys[k].duplicates;
    const std::string asc = dup ? c + ", id" : c, desc = dup ? c + " DESC, id DESC" : c + " DESC";
    // A read that reads ahead names what it saw, so that a notification of
    // a commit it saw already does not drop its rows.
    const std::string sel = "SELECT id, data, " + c +
                            (batch ? ", (SELECT txid_current_snapshot()::text)" : "") + " FROM " + table +
                            " WHERE ";
    const std::string limit = batch ? (dup ? " LIMIT $3::int8" : " LIMIT $2::int8") : " LIMIT 1";
    // A positioning read that reads ahead: its limit follows the key value.
    const std::string many =
        batch ? (how == Seek::First || how == Seek::Last ? " LIMIT $1::int8" : " LIMIT $2::int8")
              : " LIMIT 1";
    switch (how) {
      case Seek::Equal:
        return sel + c + " = $1::bytea ORDER BY " + asc + " LIMIT 1";
      case Seek::GreaterOrEqual:
        return sel + c + " >= $1::bytea ORDER BY " + asc + many;
      case Seek::Greater:
        return sel + c + " > $1::bytea ORDER BY " + asc + many;
      case Seek::LessOrEqual:
        return sel + c + " <= $1::bytea ORDER BY " + desc + many;
      case Seek::Less:
        return sel + c + " < $1::bytea ORDER BY " + desc + many;
      case Seek::First:
        return sel + c + " IS NOT NULL ORDER BY " + asc + many;
      case Seek::Last:
        return sel + c + " IS NOT NULL ORDER BY " + desc + many;
      case Seek::Next:
        return sel + (dup ? "(" + c + ", id) > ($1::bytea, $2::int8)" : c + " > $1::bytea") + " ORDER BY " +
               asc + limit;
      case Seek::Previous:
        return sel + (dup ? "(" + c + ", id) < ($1::bytea, $2::int8)" : c + " < $1::bytea") + " ORDER BY " +
               desc + limit;
    }
    return {};
  }

  int16_t Deliver(const PgResult& r, Row& row) const {
    if (r.Rows() == 0) return RM_END_OF_FILE;
    RowAt(r, 0, row);
    return row.data.size() == spec.recordLength ? RM_OK : RM_NOT_A_DATA_FILE;
  }

  // Whether a commit changed nothing along key `key` between the anchor of
  // the rows read ahead and their last row (or, when nothing lies beyond
  // them, the end of the key in the walk's direction).
  bool OutsideRows(const pg::Link::Heard& n, size_t key, bool forward) const {
    if (key >= n.ranges.size()) return false;  // the commit did not say
    if (!n.changed[key]) return true;
    const auto& [low, high] = n.ranges[key];
    const bool open = ahead.complete || ahead.rows.empty();
    const std::string& last = ahead.rows.empty() ? ahead.anchorForm : ahead.rows.back().key;
    if (forward) return high < ahead.anchorForm || (!open && low > last);
    return low > ahead.anchorForm || (!open && high < last);
  }

  int16_t Step(size_t key, bool forward, const std::string& form, int64_t id, Row& row) {
    const bool cacheable = !link->inTx && !link->snapshot && link->where.readAheadMs > 0;
    bool goesOn = false;  // the walk had read as far as the rows read ahead
    if (cacheable && ahead.valid && ahead.key == key && ahead.forward == forward) {
      // What other processes committed and notified so far, read from the
      // socket without a round trip.
      link->Poll();
      // Notifications of commits the read saw leave the rows as they are.
      // and so do those of commits that changed nothing along the key
      // where the rows lie.
      if (*generation_ != ahead.generation &&
          link->OnlySeen(channel, ahead.generation, ahead.seen,
                         [&](const pg::Link::Heard& n) { return OutsideRows(n, key, forward); }))
        ahead.generation = *generation_;
      if (*generation_ == ahead.generation && NowUs() - ahead.fetchedUs < link->where.readAheadMs * 1000LL) {
        switch (Take(spec.keys[key].duplicates, form, id, row)) {
          case Kept::Row:
            return RM_OK;
          case Kept::End:
            return RM_END_OF_FILE;
          case Kept::ReadOn:
            goesOn = true;
            break;
          case Kept::Read:
            break;
        }
      }
    }
    const Seek how = forward ? Seek::Next : Seek::Previous;
    const bool dup = spec.keys[key].duplicates;
    int64_t batch = 1;
    if (cacheable) batch = goesOn ? std::min<int64_t>(ahead.batch * 2, MaxBatch()) : WalkBatch();
    const uint64_t generation = *generation_;
    Params p;
    p.Bytes(form);
    if (dup) p.Int(id);
    p.Int(batch);
    PgResult r;
    const int16_t s =
        link->Run(stmt + (forward ? "n" : "p") + std::to_string(key), SeekSql(key, how, true), p, r);
    ahead.valid = false;
    if (s != RM_OK) return s;
    if (r.Rows() == 0) return RM_END_OF_FILE;
    RowAt(r, 0, row);
    if (row.data.size() != spec.recordLength) return RM_NOT_A_DATA_FILE;
    ++walkRows;
    if (cacheable) Keep(r, 1, key, forward, generation, row.key, row.id, batch);
    return RM_OK;
  }

  int16_t Find(size_t key, Seek how, const std::string* form, int64_t id, Row& row) override {
    if (how == Seek::Next || how == Seek::Previous) return Step(key, how == Seek::Next, *form, id, row);
    StartWalk();
    // A positioning read other than Equal reads ahead in its direction.
    const bool cacheable =
        !link->inTx && !link->snapshot && link->where.readAheadMs > 0 && how != Seek::Equal;
    const int64_t batch = cacheable ? WalkBatch() : 1;
    // Notifications that arrived before this read concern older states:
    // read them now, so that they do not drop the rows it fetches.
    if (cacheable) link->Poll();
    const uint64_t generation = *generation_;
    Params p;
    if (how != Seek::First && how != Seek::Last) p.Bytes(*form);
    if (cacheable) p.Int(batch);
    PgResult r;
    static const char* const kNames[] = {"eq", "ge", "gt", "le", "lt", "fi", "la"};
    const int16_t s =
        link->Run(stmt + kNames[static_cast<int>(how)] + (cacheable ? "b" : "") + std::to_string(key),
                  SeekSql(key, how, cacheable), p, r);
    if (s != RM_OK) return s;
    const int16_t found = Deliver(r, row);
    if (found == RM_OK && cacheable) {
      const bool forward = how == Seek::GreaterOrEqual || how == Seek::Greater || how == Seek::First;
      Keep(r, 1, key, forward, generation, row.key, row.id, batch);
    }
    return found;
  }

  int16_t FindById(size_t key, int64_t id, Row& row) override {
    PgResult r;
    const std::string c = "k" + std::to_string(key);
    const int16_t s =
        link->Run(stmt + "id" + std::to_string(key),
                  "SELECT id, data, " + c + " FROM " + table + " WHERE id = $1::int8", Params().Int(id), r);
    if (s != RM_OK) return s;
    const int16_t found = Deliver(r, row);
    return found == RM_END_OF_FILE ? int16_t{RM_INVALID_RECORD_ADDRESS} : found;
  }

  // The header, from what is known of it while it is fresh.
  int16_t RefreshKnown() {
    if (KnownFresh()) return RM_OK;
    link->Poll();
    const uint64_t generation = *generation_;
    PgResult r;
    const int16_t s =
        link->Run(stmt + "head", "SELECT " + KnownColumns() + " FROM " + files + " WHERE name = $1::text",
                  Params().Bytes(name), r);
    if (s != RM_OK) return s;
    return TakeKnown(r, 0, generation);
  }

  int16_t ReadMeta(Meta& m) override {
    const int16_t s = RefreshKnown();
    if (s != RM_OK) return s;
    m = known.meta;
    if (head.held) {  // this process's write or transaction has them
      m.records = head.records;
      m.nextId = head.nextId;
    }
    return RM_OK;
  }

  int16_t ReadCounts(int64_t& records, std::vector<uint32_t>& distinct) override {
    if (head.held) {  // this process's write or transaction has them
      records = head.records;
      distinct.assign(head.counts.begin(), head.counts.end());
      return RM_OK;
    }
    const int16_t s = RefreshKnown();
    if (s != RM_OK) return s;
    records = known.meta.records;
    distinct = known.counts;
    return RM_OK;
  }

  // ---- writes
  //
  // A write locks the file's header row (other writers of the file wait for
  // it; readers go on), reads the header, and keeps its changes here: the
  // record count, the next position and each key's distinct values reach the
  // server once, in the statement that commits. Inside the process's
  // transaction the row is locked and read once, at the file's first write,
  // so a transaction of N writes costs O(N). No statement of a write fails
  // on the server for a reason the engine expects (a duplicate is answered
  // by a statement that changes nothing), so no savepoint is needed; any
  // other failure aborts the process's transaction (Link::aborted).

  struct Header {
    bool held = false;  // the row is locked by this session's open transaction
    bool changed = false;
    int64_t records = 0, nextId = 1;
    std::vector<int64_t> counts;
  } head, beforeOp;
  bool inWrite = false;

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

  void NoteChange(const KeyForms& forms) {
    changes.any.resize(spec.keys.size(), false);
    changes.range.resize(spec.keys.size());
    for (size_t k = 0; k < forms.forms.size() && k < changes.any.size(); ++k) {
      if (forms.nulls[k]) continue;
      auto& [low, high] = changes.range[k];
      if (!changes.any[k] || forms.forms[k] < low) low = forms.forms[k];
      if (!changes.any[k] || forms.forms[k] > high) high = forms.forms[k];
      changes.any[k] = true;
    }
  }
  void NoteStoredChange(int64_t id) {
    if (id == storedId && storedData.size() == spec.recordLength)
      NoteChange(FormsOf(spec, reinterpret_cast<const uint8_t*>(storedData.data())));
    else
      changes.known = false;
  }
  // The notification's payload after the transaction's number (see
  // Link::Heard); empty when the changes are not known or too long for it.
  std::string ChangesPayload() const {
    if (!changes.known) return {};
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      out += ';';
      if (k >= changes.any.size() || !changes.any[k]) continue;
      for (const std::string* form : {&changes.range[k].first, &changes.range[k].second}) {
        if (form == &changes.range[k].second) out += ',';
        for (unsigned char c : *form) {
          out += digits[c >> 4];
          out += digits[c & 15];
        }
      }
    }
    return out.size() > 6000 ? std::string() : out;
  }

  // Reads the header from a text answer (records, next_id, counts joined by commas).
  bool TakeHeader(const PgResult& r) {
    if (r.Rows() == 0) return false;
    head.records = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    head.nextId = std::strtoll(PQgetvalue(r.get(), 0, 1), nullptr, 10);
    head.counts.assign(spec.keys.size(), 0);
    const char* p = PQgetvalue(r.get(), 0, 2);
    for (size_t k = 0; k < head.counts.size() && *p; ++k) {
      char* end = nullptr;
      head.counts[k] = std::strtoll(p, &end, 10);
      p = *end == ',' ? end + 1 : end;
    }
    head.held = true;
    head.changed = false;
    return true;
  }

  std::string HeaderColumns() const { return "records, next_id, array_to_string(counts, ',')"; }

  int16_t BeginWrite(bool inProcessTransaction) override {
    if (readOnlyStorage) return RM_ACCESS_DENIED;
    if (inProcessTransaction && link->cut) return RM_LINK_LOST;
    if (inProcessTransaction && link->inTx && link->aborted) return link->aborted;
    int16_t s = link->Ensure();
    if (s != RM_OK) return s;
    if (!(inProcessTransaction && head.held)) {
      // The header row, locked without waiting: the engine waits between
      // attempts without holding up other threads.
      const bool begins = !(inProcessTransaction && link->inTx);
      PgResult r;
      s = link->Simple(std::string(begins ? "BEGIN; " : "") + "SELECT " + HeaderColumns() + " FROM " + files +
                           " WHERE name = " + Quote(name) + " FOR UPDATE SKIP LOCKED",
                       &r);
      if (s == RM_OK && !TakeHeader(r)) {
        // Locked by another session, or gone.
        PgResult there;
        s = link->Simple("SELECT 1 FROM " + files + " WHERE name = " + Quote(name), &there);
        if (s == RM_OK) s = there.Rows() > 0 ? kWriteBusy : int16_t{RM_NOT_A_DATA_FILE};
      }
      if (s != RM_OK) {
        if (begins && link->conn) link->Simple("ROLLBACK");
        return s;
      }
      changes = Changes();
      if (inProcessTransaction) {
        link->inTx = true;
        link->Join(this);
      } else {
        link->inWrite = true;
      }
    }
    inTransaction = inProcessTransaction;
    beforeOp = head;
    inWrite = true;
    return RM_OK;
  }

  // The header's changes and the file's notification, run before COMMIT.
  std::string CommitSql() override {
    std::string sql;
    if (head.changed) {
      std::string counts;
      for (size_t k = 0; k < head.counts.size(); ++k)
        counts += (k ? "," : "") + std::to_string(head.counts[k]);
      sql = "UPDATE " + files + " SET records = " + std::to_string(head.records) +
            ", next_id = " + std::to_string(head.nextId) + ", counts = ARRAY[" + counts +
            "]::int8[] WHERE name = " + Quote(name) + "; ";
    }
    // The notification names the transaction, so that readers whose rows
    // already show it keep them.
    const std::string payload = ChangesPayload();
    changes = Changes();
    return sql + "SELECT pg_notify('" + channel + "', txid_current()::text" +
           (payload.empty() ? std::string() : " || " + Quote(payload)) + "); ";
  }

  void TransactionEnded() override {
    head.held = false;
    head.changed = false;
    changes = Changes();
  }

  int16_t EndWrite(bool commit) override {
    if (!inWrite) return RM_OK;
    inWrite = false;
    AbandonCopy();
    ++link->generation[channel];
    ahead.valid = false;
    if (inTransaction) {
      // Its statements changed nothing on the server when it failed: only
      // its header changes are undone.
      if (!commit && head.held) head = beforeOp;
      return link->inTx && link->aborted ? link->aborted : int16_t{RM_OK};
    }
    return Conclude(commit);
  }

  // Ends the write's own transaction on the server: commits with the
  // header's changes and the notification, or rolls back; `after` (a record
  // lock the write ends) runs after either.
  int16_t Conclude(bool commit, const std::string& after = {}) {
    const std::string sql = commit ? CommitSql() + "COMMIT" : "ROLLBACK";
    TransactionEnded();
    link->inWrite = false;
    if (std::exchange(link->writeCut, false) || !link->conn) return RM_LINK_LOST;
    const int16_t s = link->Simple(sql + after);
    if (s != RM_OK && commit && link->conn) link->Simple("ROLLBACK" + after);
    return s;
  }

  // ---- whole writes (outside the process's transaction)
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

  // The first round trip: `sql` (named `what`) with `p` answers in `r`.
  // `began`: the header was got; otherwise the write is over (rolled back).
  // The open's lock on record `id` (`locks`, if given) ends with the write
  // once it began: `after`, for Conclude, unlocks it on the server.
  int16_t WholeBegin(const std::string& what, const std::string& sql, const Params& p, PgResult& r,
                     bool& began, std::string& after, OpenLocks* locks = nullptr, int64_t id = 0) {
    began = false;
    if (readOnlyStorage) return RM_ACCESS_DENIED;
    int16_t s = link->Ensure();
    if (s != RM_OK) return s;
    link->inWrite = true;
    head.held = false;
    PgResult lock;
    s = link->Batch({{{}, "BEGIN"},
                     {{},
                      "SELECT " + HeaderColumns() + " FROM " + files + " WHERE name = " + Quote(name) +
                          " FOR UPDATE SKIP LOCKED"},
                     {stmt + what, sql, &p}},
                    {nullptr, &lock, &r});
    began = PQresultStatus(lock.get()) == PGRES_TUPLES_OK && TakeHeader(lock);
    if (began) {
      ++link->generation[channel];  // this process's own write: what was read of the file may change
      ahead.valid = false;
      changes = Changes();
      after = locks ? EndOpenLock(id, *locks) : std::string();
      if (s == RM_OK) return RM_OK;
      const int16_t rolled = Conclude(false, after);
      return s == RM_LINK_LOST ? s : rolled != RM_OK ? rolled : s;
    }
    link->inWrite = false;
    if (std::exchange(link->writeCut, false) || !link->conn) return RM_LINK_LOST;
    if (s != RM_OK && PQresultStatus(lock.get()) != PGRES_TUPLES_OK) {
      link->Simple("ROLLBACK");
      return s;
    }
    // Locked by another session, or gone.
    PgResult there;
    s = link->Simple("ROLLBACK; SELECT 1 FROM " + files + " WHERE name = " + Quote(name), &there);
    if (s == RM_OK) s = there.Rows() > 0 ? kWriteBusy : int16_t{RM_NOT_A_DATA_FILE};
    return s;
  }

  bool WritesWhole() const override { return true; }

  // A statement's parameters, numbered as they are added.
  struct Numbered {
    Params p;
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
  std::string HeaderHeld(Numbered& p) const {
    return "h AS MATERIALIZED (SELECT next_id FROM " + files + " WHERE name = " + p.Text(name) +
           " FOR UPDATE SKIP LOCKED)";
  }
  // The record's lock for the length of the transaction, taken once the
  // header is held: refused while another session holds it, or another open
  // of this process (`locks` is not its holder).
  std::string RecordLock(Numbered& p, int64_t id, OpenLocks& locks) const {
    const auto holder = recordHolders.find(id);
    const bool otherOpen =
        holder != recordHolders.end() && holder->second != dynamic_cast<ServerLocks*>(&locks);
    return "l AS MATERIALIZED (SELECT CASE WHEN " + p.Bool(otherOpen) +
           " THEN false ELSE pg_try_advisory_xact_lock(" + p.Int(LockKey(oid, id)) + ") END AS got FROM h)";
  }
  // What ends the open's own lock on the record (it held it before the
  // write), on the server after the write's end.
  std::string EndOpenLock(int64_t id, OpenLocks& locks) {
    auto* mine = dynamic_cast<ServerLocks*>(&locks);
    const auto holder = recordHolders.find(id);
    if (!mine || holder == recordHolders.end() || holder->second != mine) return {};
    mine->Ended(id);
    return "; SELECT pg_advisory_unlock(" + std::to_string(LockKey(oid, id)) + ")";
  }
  // For each key with duplicates, whether another record has the form.
  std::string OthersHave(Numbered& p, const KeyForms& forms, const std::string& exceptId) const {
    std::string out;
    for (size_t k = 0; k < spec.keys.size(); ++k)
      if (spec.keys[k].duplicates)
        out += ", EXISTS (SELECT 1 FROM " + table + " WHERE k" + std::to_string(k) + " = " +
               p.Bytes(forms.forms[k], forms.nulls[k]) + (exceptId.empty() ? "" : " AND id <> " + exceptId) +
               ")";
    return out;
  }
  // Column `c` of the answer's row as a boolean.
  static bool True(const PgResult& r, int c) { return !r.Null(0, c) && PQgetvalue(r.get(), 0, c)[0] != 0; }

  int16_t InsertWhole(const uint8_t* data, const KeyForms& forms, int64_t& id) override {
    Numbered p;
    std::string cols = "id, data",
                vals = "next_id, " +
                       p.Bytes(std::string(reinterpret_cast<const char*>(data), spec.recordLength));
    bool unique = false;  // a key without duplicates: the insert may clash
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      unique |= !spec.keys[k].duplicates;
      cols += ", k" + std::to_string(k);
      vals += ", " + p.Bytes(forms.forms[k], forms.nulls[k]);
    }
    const std::string held = HeaderHeld(p);
    const std::string had = OthersHave(p, forms, {});
    const std::string sql = "WITH " + held + ", ins AS (INSERT INTO " + table + "(" + cols + ") SELECT " +
                            vals + " FROM h WHERE next_id BETWEEN 1 AND " + std::to_string(kMaxPosition) +
                            (unique ? " ON CONFLICT DO NOTHING" : "") +
                            " RETURNING id) SELECT (SELECT id FROM ins)" + had;
    PgResult r;
    bool began = false;
    std::string after;
    int16_t s = WholeBegin("insw", sql, p.p, r, began, after);
    if (s != RM_OK) return s;
    if (r.Null(0, 0)) {
      s = head.nextId <= 0 || head.nextId > kMaxPosition ? int16_t{RM_DISK_FULL} : int16_t{RM_DUPLICATE_KEY};
      Conclude(false);
      return s;
    }
    id = r.Int(0, 0);
    head.nextId = id + 1;
    head.records++;
    int c = 1;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      const bool seen = spec.keys[k].duplicates && True(r, c++);
      if (!forms.nulls[k] && !seen) head.counts[k]++;
    }
    head.changed = true;
    NoteChange(forms);
    return Conclude(true);
  }

  int16_t UpdateWhole(int64_t id, const std::string& expected, const uint8_t* data, const KeyForms& forms,
                      OpenLocks& locks, bool& began) override {
    const KeyForms old = FormsOf(spec, reinterpret_cast<const uint8_t*>(expected.data()));
    Numbered p;
    const std::string at = p.Int(id);
    std::string sets =
        "data = " + p.Bytes(std::string(reinterpret_cast<const char*>(data), spec.recordLength));
    std::string clash;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      const std::string c = "k" + std::to_string(k), param = p.Bytes(forms.forms[k], forms.nulls[k]);
      sets += ", " + c + " = " + param;
      if (!spec.keys[k].duplicates) clash += (clash.empty() ? "" : " OR ") + c + " = " + param;
    }
    const std::string was = p.Bytes(expected);
    const std::string held = HeaderHeld(p);
    const std::string lock = RecordLock(p, id, locks);
    const std::string oldHad = OthersHave(p, old, at), newHad = OthersHave(p, forms, {});
    const std::string sql =
        "WITH " + held + ", " + lock + ", u AS (UPDATE " + table + " SET " + sets + " WHERE id = " + at +
        " AND data = " + was + " AND (SELECT got FROM l)" +
        (clash.empty()
             ? ""
             : " AND NOT EXISTS (SELECT 1 FROM " + table + " WHERE id <> " + at + " AND (" + clash + "))") +
        " RETURNING 1) SELECT (SELECT got FROM l), (SELECT data FROM " + table + " WHERE id = " + at +
        ") IS NOT DISTINCT FROM " + was + ", (SELECT count(*) FROM u)" + oldHad + newHad;
    PgResult r;
    std::string after;
    const int16_t s = WholeBegin("updw", sql, p.p, r, began, after, &locks, id);
    if (s != RM_OK) return s;
    const int16_t refused = !True(r, 0)        ? RM_RECORD_LOCKED
                            : !True(r, 1)      ? RM_RECORD_CHANGED
                            : r.Int(0, 2) != 1 ? RM_DUPLICATE_KEY
                                               : RM_OK;
    if (refused != RM_OK) {
      Conclude(false, after);
      return refused;
    }
    const int dups = static_cast<int>(
        std::count_if(spec.keys.begin(), spec.keys.end(), [](const Key& k) { return k.duplicates; }));
    int c = 3;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      const bool dup = spec.keys[k].duplicates;
      const bool oldSeen = dup && True(r, c), newSeen = dup && True(r, c + dups);
      if (dup) ++c;
      if (old.nulls[k] == forms.nulls[k] && old.forms[k] == forms.forms[k]) continue;
      int delta = 0;
      if (!old.nulls[k] && !oldSeen) --delta;
      if (!forms.nulls[k] && !newSeen) ++delta;
      if (delta != 0) {
        head.counts[k] += delta;
        head.changed = true;
      }
    }
    NoteChange(old);
    NoteChange(forms);
    return Conclude(true, after);
  }

  int16_t DeleteWhole(int64_t id, const std::string& expected, OpenLocks& locks, bool& began) override {
    const KeyForms old = FormsOf(spec, reinterpret_cast<const uint8_t*>(expected.data()));
    Numbered p;
    const std::string at = p.Int(id), was = p.Bytes(expected);
    const std::string held = HeaderHeld(p);
    const std::string lock = RecordLock(p, id, locks);
    const std::string had = OthersHave(p, old, at);
    const std::string sql =
        "WITH " + held + ", " + lock + ", d AS (DELETE FROM " + table + " WHERE id = " + at +
        " AND data = " + was +
        " AND (SELECT got FROM l) RETURNING 1) SELECT (SELECT got FROM l), (SELECT count(*) "
        "FROM d)" +
        had;
    PgResult r;
    std::string after;
    const int16_t s = WholeBegin("delw", sql, p.p, r, began, after, &locks, id);
    if (s != RM_OK) return s;
    const int16_t refused = !True(r, 0) ? RM_RECORD_LOCKED : r.Int(0, 1) != 1 ? RM_RECORD_CHANGED : RM_OK;
    if (refused != RM_OK) {
      Conclude(false, after);
      return refused;
    }
    head.records--;
    int c = 2;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      const bool seen = spec.keys[k].duplicates && True(r, c++);
      if (!old.nulls[k] && !seen) head.counts[k]--;
    }
    head.changed = true;
    NoteChange(old);
    return Conclude(true, after);
  }

  int16_t StoredData(int64_t id, std::string& data, bool& found) override {
    PgResult r;
    const int16_t s =
        link->Run(stmt + "data", "SELECT data FROM " + table + " WHERE id = $1::int8", Params().Int(id), r);
    if (s != RM_OK) return s;
    found = r.Rows() > 0;
    if (found) data = r.Bytes(0, 0);
    storedId = found ? id : 0;
    storedData = found ? data : std::string();
    return RM_OK;
  }

  int16_t Exists(size_t key, const std::string& form, int64_t exceptId, bool& found) override {
    const std::string c = "k" + std::to_string(key);
    PgResult r;
    const int16_t s =
        link->Run(stmt + "ex" + std::to_string(key),
                  "SELECT 1 FROM " + table + " WHERE " + c + " = $1::bytea AND id <> $2::int8 LIMIT 1",
                  Params().Bytes(form).Int(exceptId), r);
    if (s != RM_OK) return s;
    found = r.Rows() > 0;
    return RM_OK;
  }

  int16_t TakeId(int64_t& id) override {
    if (!head.held) return RM_NOT_A_DATA_FILE;
    id = head.nextId++;
    head.records++;
    head.changed = true;
    return RM_OK;
  }

  static int64_t Changed(const PgResult& r) { return std::strtoll(PQcmdTuples(r.get()), nullptr, 10); }

  Params& AddForms(Params& p, const KeyForms& forms) const {
    for (size_t k = 0; k < forms.forms.size(); ++k)
      if (forms.nulls[k])
        p.Null();
      else
        p.Bytes(forms.forms[k]);
    return p;
  }

  bool CountsOnInsert() const override { return true; }

  // One statement, one round trip: the insert, and whether each key with
  // duplicates had the value before (the outer query sees the table as it
  // was before the insert), for the distinct counts. A row whose unique key
  // values another row has is not written: it inserts nothing and the write
  // answers 5.
  int16_t InsertRow(int64_t id, const uint8_t* data, const KeyForms& forms) override {
    std::string cols = "id, data", vals = "$1::int8, $2::bytea", had;
    bool unique = false;  // a key without duplicates: the insert may clash
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      unique |= !spec.keys[k].duplicates;
      const std::string c = "k" + std::to_string(k), param = "$" + std::to_string(k + 3) + "::bytea";
      cols += ", " + c;
      vals += ", " + param;
      had += spec.keys[k].duplicates
                 ? ", EXISTS (SELECT 1 FROM " + table + " WHERE " + c + " = " + param + ")"
                 : std::string(", false");
    }
    Params p;
    p.Int(id).Bytes(data, spec.recordLength);
    PgResult r;
    const int16_t s = link->Run(stmt + "ins",
                                "WITH ins AS (INSERT INTO " + table + "(" + cols + ") VALUES (" + vals + ")" +
                                    (unique ? " ON CONFLICT DO NOTHING" : "") +
                                    " RETURNING 1) SELECT (SELECT count(*) FROM ins)" + had,
                                AddForms(p, forms), r);
    if (s != RM_OK) return s;
    if (r.Rows() != 1 || r.Int(0, 0) != 1) return RM_DUPLICATE_KEY;
    for (size_t k = 0; k < spec.keys.size(); ++k)
      if (!forms.nulls[k] && PQgetvalue(r.get(), 0, static_cast<int>(k + 1))[0] == 0) head.counts[k]++;
    head.changed = true;
    NoteChange(forms);
    return RM_OK;
  }

  int16_t UpdateRow(int64_t id, const uint8_t* data, const KeyForms& forms) override {
    std::string sets = "data = $2::bytea", clash;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      const std::string c = "k" + std::to_string(k), param = "$" + std::to_string(k + 3) + "::bytea";
      sets += ", " + c + " = " + param;
      if (!spec.keys[k].duplicates) clash += (clash.empty() ? "" : " OR ") + c + " = " + param;
    }
    std::string sql = "UPDATE " + table + " SET " + sets + " WHERE id = $1::int8";
    if (!clash.empty())
      sql += " AND NOT EXISTS (SELECT 1 FROM " + table + " WHERE id <> $1::int8 AND (" + clash + "))";
    Params p;
    p.Int(id).Bytes(data, spec.recordLength);
    PgResult r;
    const int16_t s = link->Run(stmt + "upd", sql, AddForms(p, forms), r);
    if (s != RM_OK) return s;
    if (Changed(r) != 1) return RM_DUPLICATE_KEY;
    NoteStoredChange(id);
    NoteChange(forms);
    return RM_OK;
  }

  int16_t DeleteRow(int64_t id) override {
    PgResult r;
    const int16_t s =
        link->Run(stmt + "del", "DELETE FROM " + table + " WHERE id = $1::int8", Params().Int(id), r);
    if (s != RM_OK) return s;
    head.records -= Changed(r);
    head.changed = true;
    NoteStoredChange(id);
    return RM_OK;
  }

  int16_t BumpCounts(const std::vector<int>& delta) override {
    for (size_t k = 0; k < delta.size() && k < head.counts.size(); ++k)
      if (delta[k] != 0) {
        head.counts[k] += delta[k];
        head.changed = true;
      }
    return RM_OK;
  }

  int16_t SetOwner(const std::string* owner, int mode) override {
    Params p;
    p.Bytes(name);
    if (owner)
      p.Bytes(*owner);
    else
      p.Null();
    p.Int(mode);
    PgResult r;
    return link->Run(
        stmt + "owner",
        "UPDATE " + files + " SET owner = $2::bytea, owner_mode = $3::int8 WHERE name = $1::text", p, r);
  }

  int16_t FinishTransaction(bool commit) override {
    inTransaction = false;
    ahead.valid = false;
    ++link->generation[channel];
    // The first file of the transaction to finish ends it for all of them.
    if (link->inTx) return link->EndTransaction(commit);
    if (link->cut) {
      // The server rolled the transaction back when the link dropped.
      link->cut = false;
      return RM_LINK_LOST;
    }
    return RM_OK;
  }

  // ---- bulk

  bool copying = false;
  std::string copyBuffer;

  int16_t Flush(std::string& fault) {
    if (copyBuffer.empty()) return RM_OK;
    if (PQputCopyData(link->conn, copyBuffer.data(), static_cast<int>(copyBuffer.size())) != 1) {
      fault = PQerrorMessage(link->conn);
      link->Lost();
      return RM_LINK_LOST;
    }
    copyBuffer.clear();
    return RM_OK;
  }

  int16_t BulkRow(int64_t id, const uint8_t* data, const KeyForms& forms, std::string& fault) override {
    changes.known = false;  // a load's rows are not listed in its notification
    if (!copying) {
      std::string cols = "id, data";
      for (size_t k = 0; k < spec.keys.size(); ++k) cols += ", k" + std::to_string(k);
      PgResult r;
      const int16_t s = link->Simple("COPY " + table + "(" + cols + ") FROM STDIN", &r);
      if (s != RM_OK) return s;
      copying = true;
      PQsetnonblocking(link->conn, 0);
    }
    auto bytea = [&](const std::string& v) {
      copyBuffer += "\\\\x";
      static const char* digits = "0123456789abcdef";
      for (unsigned char c : v) {
        copyBuffer += digits[c >> 4];
        copyBuffer += digits[c & 15];
      }
    };
    copyBuffer += std::to_string(id);
    copyBuffer += '\t';
    bytea(std::string(reinterpret_cast<const char*>(data), spec.recordLength));
    for (size_t k = 0; k < forms.forms.size(); ++k) {
      copyBuffer += '\t';
      if (forms.nulls[k])
        copyBuffer += "\\N";
      else
        bytea(forms.forms[k]);
    }
    copyBuffer += '\n';
    if (copyBuffer.size() >= (1u << 20)) return Flush(fault);
    return RM_OK;
  }

  // Ends a COPY; a refused row says which line (record) it was.
  int16_t EndCopy(std::string& fault, int64_t& line) {
    if (!copying) return RM_OK;
    copying = false;
    int16_t s = Flush(fault);
    if (s != RM_OK) return s;
    if (PQputCopyEnd(link->conn, nullptr) != 1) {
      link->Lost();
      return RM_LINK_LOST;
    }
    PQsetnonblocking(link->conn, 1);
    PgResult r;
    s = link->Collect(r, 0);
    if (s != RM_OK && r.get()) {
      fault = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                  ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                  : "";
      const char* context = PQresultErrorField(r.get(), PG_DIAG_CONTEXT);
      if (const char* at = context ? std::strstr(context, "line ") : nullptr)
        line = std::strtoll(at + 5, nullptr, 10);
    }
    return s;
  }

  // Gives up a COPY that is still open (a load that failed on our side).
  void AbandonCopy() {
    if (!copying) return;
    copying = false;
    copyBuffer.clear();
    if (!link->conn) return;
    PQputCopyEnd(link->conn, "abandoned");
    PQsetnonblocking(link->conn, 1);
    PgResult r;
    link->Collect(r, link->QuietMs());
  }

  int16_t BulkEnd(int64_t records, int64_t nextId, const std::vector<int64_t>& distinct, std::string& fault,
                  int64_t& faultRow) override {
    faultRow = 0;
    int16_t s = EndCopy(fault, faultRow);
    if (s != RM_OK) return s;
    std::string counts;
    for (size_t k = 0; k < distinct.size(); ++k) {
      counts += k ? ", " : "";
      counts += distinct[k] >= 0 ? std::to_string(distinct[k])
                                 : "(SELECT count(DISTINCT k" + std::to_string(k) + ") FROM " + table + ")";
    }
    PgResult r;
    s = link->Simple("UPDATE " + files + " SET records = records + " + std::to_string(records) +
                         ", next_id = " + std::to_string(nextId) + ", counts = ARRAY[" + counts +
                         "]::int8[] WHERE name = " + Quote(name) + " RETURNING " + HeaderColumns(),
                     &r, 0);
    if (s == RM_OK && head.held) TakeHeader(r);
    return s;
  }

  bool OnServer() const override { return true; }

  // VACUUM frees the rows a rolled-back load left and gives the empty end of
  // the table back to the server's disk.
  bool ReclaimSpace() override { return link->Simple("VACUUM " + table, nullptr, 0) == RM_OK; }

  int16_t Scan(const RowVisitor& visit) override {
    int16_t s = link->Ensure();
    if (s != RM_OK) return s;
    std::string sql = "SELECT id, data";
    for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", k" + std::to_string(k);
    sql += " FROM " + table + " ORDER BY id";
    if (!PQsendQueryParams(link->conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1)) {
      link->Lost();
      return RM_LINK_LOST;
    }
    PQsetSingleRowMode(link->conn);
    while (PQflush(link->conn) == 1) link->WaitSocket(POLLIN | POLLOUT, 0);
    bool going = true;
    int16_t status = RM_OK;
    std::vector<bool> nulls(spec.keys.size());
    std::vector<std::string> forms(spec.keys.size());
    while (PGresult* raw = PQgetResult(link->conn)) {
      PgResult r;
      r.Reset(raw);
      const ExecStatusType st = PQresultStatus(raw);
      if (st == PGRES_SINGLE_TUPLE) {
        if (!going) continue;
        for (size_t k = 0; k < spec.keys.size(); ++k) {
          nulls[k] = r.Null(0, static_cast<int>(k + 2));
          forms[k] = nulls[k] ? std::string() : r.Bytes(0, static_cast<int>(k + 2));
        }
        going = visit(r.Int(0, 0), r.Bytes(0, 1), nulls, forms);
      } else if (st != PGRES_TUPLES_OK && status == RM_OK) {
        status = link->StatusOf(raw);
        if (!link->conn) return status;
      }
    }
    if (PQstatus(link->conn) != CONNECTION_OK) {
      link->Lost();
      return RM_LINK_LOST;
    }
    return status;
  }

  int16_t CheckStorage(std::vector<std::string>& faults) override {
    PgResult r;
    const int16_t s = link->Simple(
        "SELECT count(*) FILTER (WHERE indisvalid AND indisready), count(*) FROM pg_index WHERE indrelid = " +
            std::to_string(oid),
        &r);
    if (s != RM_OK) return s;
    const int64_t valid = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    const int64_t all = std::strtoll(PQgetvalue(r.get(), 0, 1), nullptr, 10);
    if (valid != all || all < static_cast<int64_t>(spec.keys.size()) + 1)
      faults.push_back("storage: " + std::to_string(valid) + " usable indexes on the table, " +
                       std::to_string(spec.keys.size() + 1) + " expected");
    return RM_OK;
  }

  int16_t CountDistinct(size_t key, int64_t& count) override {
    PgResult r;
    const int16_t s =
        link->Simple("SELECT count(DISTINCT k" + std::to_string(key) + ") FROM " + table, &r, 0);
    if (s != RM_OK) return s;
    count = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    return RM_OK;
  }

  int16_t InSnapshot(const std::function<int16_t()>& body) override {
    if (link->inTx || link->snapshot) return body();
    int16_t s = link->Simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (s != RM_OK) return s;
    link->snapshot = true;
    const int16_t out = body();
    if (link->snapshot) {
      link->snapshot = false;
      s = link->Simple("COMMIT");
    }
    return out != RM_OK ? out : s;
  }
};

int16_t ServerFile::Attach(int8_t mode, bool, std::unique_ptr<OpenLocks>& locks) {
  auto l = std::make_unique<ServerLocks>(this);
  switch (l->LockFile(mode == RM_MODE_EXCLUSIVE)) {
    case OpenLocks::Result::Ok:
      locks = std::move(l);
      return RM_OK;
    case OpenLocks::Result::Busy:
      return RM_FILE_LOCKED;
    case OpenLocks::Result::Lost:
      return RM_LINK_LOST;
    default:
      return RM_IO_ERROR;
  }
}

}  // namespace

int16_t OpenServerFile(const Where& w, int8_t, const std::function<StoredFile*(const std::string&)>& find,
                       StoredFile*& shared, std::unique_ptr<StoredFile>& fresh) {
  if (w.status != RM_OK) return w.status;
  if (w.name.empty()) return RM_FILE_NOT_FOUND;
  Link* link = FindLink(w);
  int16_t s = link->Ensure();
  if (s != RM_OK) {
    DropIfIdle(link);
    return s;
  }
  ServerFile* f = static_cast<ServerFile*>(find("server\n" + link->key + "\n" + w.name));
  if (!f) {
    auto made = std::make_unique<ServerFile>();
    made->link = link;
    link->files++;
    if ((s = made->Load(w)) != RM_OK) return s;
    f = made.get();
    fresh = std::move(made);
  }
  shared = f;
  return RM_OK;
}

}  // namespace recmgr
