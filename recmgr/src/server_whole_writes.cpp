// A data file on a server (server_file.h): an insert, update or delete
// outside the process's transaction made whole, its checks and its change in
// one statement sent with the header's lock, then the commit.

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

// One batch sends BEGIN, the header row locked without waiting, and the change. The change
// therefore runs under the header lock, or finds h empty and changes nothing when the row was
// skipped. On RM_OK the transaction stays open for the caller's Conclude, and `after` holds what
// must go with that end. `began` is true only when the header row came back.
int16_t ServerFile::WholeBegin(const std::string& what, const std::string& sql, const Params& p, PgResult& r,
                               bool& began, std::string& after, OpenLocks* locks, int64_t id) {
  began = false;
  if (readOnlyStorage) return RM_ACCESS_DENIED;
  int16_t s = link->Ensure();
  if (s != RM_OK) return s;
  link->state.WriteBegun();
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
    stalledSinceMs = 0;
    ++link->generation[channel];  // this process's own write: what was read of the file may change
    DropAhead();
    changes = Changes();
    after = locks ? EndOpenLock(id, *locks) : std::string();
    if (s == RM_OK) return RM_OK;
    // The lock was taken but the change failed, so the transaction is rolled back here. A lost
    // link outranks a failed rollback, which outranks the change's own error.
    const int16_t rolled = Conclude(false, after);
    return s == RM_LINK_LOST ? s : rolled != RM_OK ? rolled : s;
  }
  if (link->state.WriteEnded() || !link->conn) return RM_LINK_LOST;
  // The batch failed before the header query answered, so its error is reported. A header query
  // that answered with no row goes to WhyNotTaken, which rolls back first.
  if (s != RM_OK && PQresultStatus(lock.get()) != PGRES_TUPLES_OK) {
    link->Simple("ROLLBACK");
    return s;
  }
  return WhyNotTaken("ROLLBACK; ");
}

// Every whole statement selects from h, so a header row skipped as locked by another transaction
// leaves h empty and the change does nothing. SKIP LOCKED does not skip this transaction's own
// lock, taken earlier in the batch.
std::string ServerFile::HeaderHeld(Numbered& p) const {
  return "h AS MATERIALIZED (SELECT next_id FROM " + files + " WHERE name = " + p.Text(name) +
         " FOR UPDATE SKIP LOCKED)";
}

// got is false without trying when other OpenLocks hold the record open. Otherwise the advisory
// lock is tried once per row of h, so with no header row (SELECT got FROM l) is NULL and the
// change's condition fails.
std::string ServerFile::RecordLock(Numbered& p, int64_t id, OpenLocks& locks) const {
  const void* holder = RecordHolder(id);
  const bool otherOpen = holder && holder != dynamic_cast<ServerLocks*>(&locks);
  return "l AS MATERIALIZED (SELECT CASE WHEN " + p.Bool(otherOpen) +
         " THEN false ELSE pg_try_advisory_xact_lock(" + p.Int(LockKey(oid, id)) + ") END AS got FROM h)";
}

// This acts only when these locks hold the record open, and marks it ended before the outcome is
// known. The fragment starts with a separator and is appended to the COMMIT or ROLLBACK, so the
// session-level advisory lock ends with it.
std::string ServerFile::EndOpenLock(int64_t id, OpenLocks& locks) {
  auto* mine = dynamic_cast<ServerLocks*>(&locks);
  if (!mine || RecordHolder(id) != mine) return {};
  mine->Ended(id);
  return "; SELECT pg_advisory_unlock(" + std::to_string(LockKey(oid, id)) + ")";
}

// Adds one boolean column per duplicates key, in key order: whether a row other than exceptId has
// this form. A null form never matches. A key's distinct count grows only when no other row had
// the new value, and falls only when none keeps the old one.
std::string ServerFile::OthersHave(Numbered& p, const KeyForms& forms, const std::string& exceptId) const {
  std::string out;
  for (size_t k = 0; k < spec.keys.size(); ++k)
    if (spec.keys[k].duplicates)
      out += ", EXISTS (SELECT 1 FROM " + table + " WHERE k" + std::to_string(k) + " = " +
             p.Bytes(forms.forms[k], forms.nulls[k]) + (exceptId.empty() ? "" : " AND id <> " + exceptId) +
             ")";
  return out;
}

// The id is next_id, read from h in the same statement and used only between 1 and kMaxPosition.
// Data-modifying CTEs don't see each other's rows, so the EXISTS columns see the table before the
// insert.
int16_t ServerFile::InsertWhole(const uint8_t* data, const KeyForms& forms, int64_t& id) {
  Numbered p;
  std::string cols = "id, data",
              vals =
                  "next_id, " + p.Bytes(std::string(reinterpret_cast<const char*>(data), spec.recordLength));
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
  // No id came back: either next_id was out of range (the file is full) or ON CONFLICT skipped the
  // row on a unique key.
  if (r.Null(0, 0)) {
    s = head.nextId <= 0 || head.nextId > kMaxPosition ? int16_t{RM_DISK_FULL} : int16_t{RM_DUPLICATE_KEY};
    Conclude(false);
    return s;
  }
  id = r.Int(0, 0);
  head.nextId = id + 1;
  head.records++;
  // Column 0 is the id, and each duplicates key takes the next column. Example: keys unique,
  // duplicates, duplicates read columns 1 and 2, and the unique key reads none.
  int c = 1;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const bool seen = spec.keys[k].duplicates && True(r, c++);
    if (!forms.nulls[k] && !seen) head.counts[k]++;
  }
  head.changed = true;
  NoteChange(forms);
  return Conclude(true);
}

// Result columns: 0 the record lock, 1 whether the stored data still equals `expected` (false when
// the row is gone), 2 the rows updated, then the old forms' EXISTS columns, then the new forms'.
// The update also needs that no other row holds any new unique key value.
int16_t ServerFile::UpdateWhole(int64_t id, const std::string& expected, const uint8_t* data,
                                const KeyForms& forms, OpenLocks& locks, bool& began) {
  const KeyForms old = FormsOf(spec, reinterpret_cast<const uint8_t*>(expected.data()));
  Numbered p;
  const std::string at = p.Int(id);
  std::string sets = "data = " + p.Bytes(std::string(reinterpret_cast<const char*>(data), spec.recordLength));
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
  // Read in this order, a missing lock is reported before a changed record. With both checks
  // passing, an update of no row can only be a unique-key clash.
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
  // c walks the old-form columns from 3, and c + dups the matching new-form ones. Example: an old
  // value another row shares and a new value no row had give delta 0 + 1 = +1.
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

// Column 0 is the lock, 1 the rows deleted, and from 2 come the EXISTS columns that leave this id
// out.
int16_t ServerFile::DeleteWhole(int64_t id, const std::string& expected, OpenLocks& locks, bool& began) {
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

}  // namespace recmgr
