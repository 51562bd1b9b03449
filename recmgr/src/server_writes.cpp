// A data file on a server (server_file.h): its writes step by step, as the
// engine makes them inside the process's transaction, and the end of a
// write's own transaction: the header's changes and the notification go
// with the commit.

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "recmgr.h"
#include "server_file.h"
#include "server_link.h"

namespace recmgr {

using pg::Params;
using pg::PgResult;
using pg::Quote;

// Widens key k's [low, high] range, compared byte by byte, to take in this form; null forms leave
// it alone. Example: forms "m", "c", then "t" give c..t. The resize sizes the vectors to the key
// count when they start empty.
void ServerFile::NoteChange(const KeyForms& forms) {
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

// The old forms come from the record StoredData last read, when it is this id at full length.
// Otherwise no range can be sent.
void ServerFile::NoteStoredChange(int64_t id) {
  if (id == storedId && storedData.size() == spec.recordLength)
    NoteChange(FormsOf(spec, reinterpret_cast<const uint8_t*>(storedData.data())));
  else
    changes.known = false;
}

// Empty when the ranges aren't known or their text passes 6000 characters; CommitSql then notifies
// with the transaction id alone.
std::string ServerFile::ChangesPayload() const {
  if (!changes.known) return {};
  const std::string out = pg::FormatChanges(spec.keys.size(), changes.any, changes.range);
  return out.size() > 6000 ? std::string() : out;
}

// No row means either the header row was skipped as locked, or the file has no row in files.
bool ServerFile::TakeHeader(const PgResult& r) {
  if (r.Rows() == 0) return false;
  head.records = r.Number(0, kHeadRecords);
  head.nextId = r.Number(0, kHeadNextId);
  head.counts = CountsOf(r.Bytes(0, kHeadCounts), spec.keys.size());
  head.held = true;
  head.changed = false;
  return true;
}

// `first` (a ROLLBACK when a batch left a transaction open) goes ahead of the query. Any answer
// but "t" gives kWriteBusy. A "t" gives kWriteStalled until QuietMs has passed since the first
// such answer, then StandbyStalled's status, with the timer restarted.
int16_t ServerFile::WhyNotTaken(const std::string& first) {
  PgResult there;
  const int16_t s = link->Simple(
      first + "SELECT " + pg::kCommitsWaitForTheStandby + " FROM " + files + " WHERE name = " + Quote(name),
      &there);
  if (s != RM_OK) return s;
  if (there.Rows() == 0) return RM_NOT_A_DATA_FILE;
  if (there.Bytes(0, 0) != "t") {
    stalledSinceMs = 0;
    return kWriteBusy;
  }
  const int64_t now = pg::NowMs();
  if (stalledSinceMs == 0) stalledSinceMs = now;
  if (now - stalledSinceMs < link->QuietMs()) return kWriteStalled;
  stalledSinceMs = 0;
  return link->StandbyStalled();
}

// Inside the process's transaction, the header lock, once taken, serves every later write, and no
// BEGIN is sent when a transaction is already open. A write of its own begins and locks each time.
// beforeOp lets EndWrite undo a failed operation's header changes.
int16_t ServerFile::BeginWrite(bool inProcessTransaction) {
  if (readOnlyStorage) return RM_ACCESS_DENIED;
  if (inProcessTransaction && link->state.TransactionCut()) return RM_LINK_LOST;
  if (const int16_t failed = link->state.Failure(); inProcessTransaction && failed) return failed;
  int16_t s = link->Ensure();
  if (s != RM_OK) return s;
  if (!(inProcessTransaction && head.held)) {
    // The header row, locked without waiting: the engine waits between
    // attempts without holding up other threads.
    const bool begins = !(inProcessTransaction && link->state.InTransaction());
    PgResult r;
    s = link->Simple(std::string(begins ? "BEGIN; " : "") + "SELECT " + HeaderColumns() + " FROM " + files +
                         " WHERE name = " + Quote(name) + " FOR UPDATE SKIP LOCKED",
                     &r);
    if (s == RM_OK && !TakeHeader(r)) s = WhyNotTaken();
    if (s == RM_OK) stalledSinceMs = 0;
    if (s != RM_OK) {
      // Only a BEGIN sent here is rolled back; an open process transaction stays open.
      if (begins && link->conn) link->Simple("ROLLBACK");
      return s;
    }
    changes = Changes();
    if (inProcessTransaction) {
      link->state.TransactionBegun();
      link->Join(this);
    } else {
      link->state.WriteBegun();
    }
  }
  inTransaction = inProcessTransaction;
  beforeOp = head;
  writeBegun = true;
  return RM_OK;
}

// Example: records 5, next_id 9 and counts {3, 0} set records = 5, next_id = 9, counts =
// ARRAY[3,0]::int8[]. Nothing is updated when the header is unchanged.
std::string ServerFile::CommitSql() {
  std::string sql;
  if (head.changed) {
    std::string counts;
    for (size_t k = 0; k < head.counts.size(); ++k) counts += (k ? "," : "") + std::to_string(head.counts[k]);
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

void ServerFile::TransactionEnded() {
  head.held = false;
  head.changed = false;
  changes = Changes();
}

int16_t ServerFile::EndWrite(bool commit) {
  if (!writeBegun) return RM_OK;
  writeBegun = false;
  AbandonCopy();
  ++*generation_;
  DropAhead();
  if (inTransaction) {
    // Its statements changed nothing on the server when it failed: only
    // its header changes are undone.
    if (!commit && head.held) head = beforeOp;
    return link->state.Failure();
  }
  return Conclude(commit);
}

// CommitSql must run before TransactionEnded, which clears head.changed and the pending changes
// that CommitSql reads. `after` goes with the COMMIT or ROLLBACK, and again with the ROLLBACK that
// follows a failed commit on a live connection.
int16_t ServerFile::Conclude(bool commit, const std::string& after) {
  const std::string sql = commit ? CommitSql() + "COMMIT" : "ROLLBACK";
  TransactionEnded();
  if (link->state.WriteCut() || !link->conn) {
    link->state.WriteEnded();
    return RM_LINK_LOST;
  }
  // The end goes to the session that holds the write or nowhere: a link
  // found lost meanwhile cuts the write, and a cut one is not connected
  // again.
  int16_t s = link->Simple((commit ? link->CommitStatements(sql) : sql) + after);
  // A true answer from WriteEnded is taken as the link having been lost while the end was sent.
  if (link->state.WriteEnded()) s = RM_LINK_LOST;
  if (s != RM_OK && commit && link->conn) link->Simple("ROLLBACK" + after);
  return commit ? link->CommitStatus(s) : s;
}

// The row read, or id 0 when there is none, is kept so that NoteStoredChange can note the old key
// forms of a later update or delete of that id.
int16_t ServerFile::StoredData(int64_t id, std::string& data, bool& found) {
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

int16_t ServerFile::Exists(size_t key, const std::string& form, int64_t exceptId, bool& found) {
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

// Needs the header lock from BeginWrite. Example: nextId 7 gives id 7 and leaves 8; the header
// goes out with the commit.
int16_t ServerFile::TakeId(int64_t& id) {
  if (!head.held) return RM_NOT_A_DATA_FILE;
  id = head.nextId++;
  head.records++;
  head.changed = true;
  return RM_OK;
}

// Key k becomes parameter $k+3, after id and data, as InsertSql and UpdateRow number them; a null
// form is sent as NULL.
Params& ServerFile::AddForms(Params& p, const KeyForms& forms) const {
  for (size_t k = 0; k < forms.forms.size(); ++k)
    if (forms.nulls[k])
      p.Null();
    else
      p.Bytes(forms.forms[k]);
  return p;
}

// Result column k+1 belongs to key k: an EXISTS for a duplicates key, a constant false for a
// unique one. The EXISTS sees the table before the insert, since data-modifying CTEs don't see
// each other's rows.
std::string ServerFile::InsertSql() const {
  std::string cols = "id, data", vals = "$1::int8, $2::bytea", had;
  bool unique = false;  // a key without duplicates: the insert may clash
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    unique |= !spec.keys[k].duplicates;
    const std::string c = "k" + std::to_string(k), param = "$" + std::to_string(k + 3) + "::bytea";
    cols += ", " + c;
    vals += ", " + param;
    had += spec.keys[k].duplicates ? ", EXISTS (SELECT 1 FROM " + table + " WHERE " + c + " = " + param + ")"
                                   : std::string(", false");
  }
  return "WITH ins AS (INSERT INTO " + table + "(" + cols + ") VALUES (" + vals + ")" +
         (unique ? " ON CONFLICT DO NOTHING" : "") + " RETURNING 1) SELECT (SELECT count(*) FROM ins)" + had;
}

int16_t ServerFile::InsertRow(int64_t id, const uint8_t* data, const KeyForms& forms) {
  // The statement is built once per file and reused by name; only its parameters are refilled.
  if (insert.sql.empty()) {
    insert.name = stmt + "ins";
    insert.sql = InsertSql();
  }
  insert.params.Clear();
  insert.params.Int(id).Bytes(data, spec.recordLength);
  PgResult r;
  const int16_t s = link->Run(insert.name, insert.sql, AddForms(insert.params, forms), r);
  if (s != RM_OK) return s;
  // ON CONFLICT DO NOTHING leaves a count of 0 on a unique-key clash.
  if (r.Rows() != 1 || r.Int(0, 0) != 1) return RM_DUPLICATE_KEY;
  for (size_t k = 0; k < spec.keys.size(); ++k)
    if (!forms.nulls[k] && PQgetvalue(r.get(), 0, static_cast<int>(k + 1))[0] == 0) head.counts[k]++;
  head.changed = true;
  NoteChange(forms);
  return RM_OK;
}

int16_t ServerFile::UpdateRow(int64_t id, const uint8_t* data, const KeyForms& forms) {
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
  // No row changed means either a clash with another row's unique key or no row with this id; both
  // answer RM_DUPLICATE_KEY.
  if (Changed(r) != 1) return RM_DUPLICATE_KEY;
  NoteStoredChange(id);
  NoteChange(forms);
  return RM_OK;
}

int16_t ServerFile::DeleteRow(int64_t id) {
  PgResult r;
  const int16_t s =
      link->Run(stmt + "del", "DELETE FROM " + table + " WHERE id = $1::int8", Params().Int(id), r);
  if (s != RM_OK) return s;
  // Changed is 0 when no row had this id, which leaves records as it was.
  head.records -= Changed(r);
  head.changed = true;
  NoteStoredChange(id);
  return RM_OK;
}

// head.changed is set only by a non-zero delta, and deltas past the key count are ignored.
int16_t ServerFile::BumpCounts(const std::vector<int>& delta) {
  for (size_t k = 0; k < delta.size() && k < head.counts.size(); ++k)
    if (delta[k] != 0) {
      head.counts[k] += delta[k];
      head.changed = true;
    }
  return RM_OK;
}

int16_t ServerFile::SetOwner(const std::string* owner, int mode) {
  Params p;
  p.Bytes(name);
  if (owner)
    p.Bytes(*owner);
  else
    p.Null();
  p.Int(mode);
  PgResult r;
  return link->Run(stmt + "owner",
                   "UPDATE " + files + " SET owner = $2::bytea, owner_mode = $3::int8 WHERE name = $1::text",
                   p, r);
}

// Every file's finish bumps the channel's generation, even after another file has ended the
// transaction.
int16_t ServerFile::FinishTransaction(bool commit) {
  inTransaction = false;
  DropAhead();
  ++link->generation[channel];
  // The first file of the transaction to finish ends it for all of them.
  if (link->state.InTransaction()) return link->EndTransaction(commit);
  // The server rolled the transaction back when the link dropped.
  if (link->state.TransactionEnded()) return RM_LINK_LOST;
  return RM_OK;
}

}  // namespace recmgr
