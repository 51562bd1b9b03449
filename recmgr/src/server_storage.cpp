// A data file on a server (server_file.h): its opening, its header kept
// for Stat, and the reads along a key with their read-ahead.
#include "server_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine.h"
#include "recmgr.h"
#include "server_file.h"
#include "server_link.h"
#include "server_locks.h"
#include "server_read_ahead.h"

namespace recmgr {

using pg::DropIfIdle;
using pg::FindLink;
using pg::Link;
using pg::NowUs;
using pg::Params;
using pg::PgResult;
using pg::Quote;

ServerFile::ServerFile(Link* l) {
  link = l;
  link->files++;
}

ServerFile::~ServerFile() {
  if (abandoned || !link) return;
  if (!channel.empty()) link->Unlisten(channel);
  std::erase(link->participants, static_cast<pg::TxParticipant*>(this));
  link->files--;
  DropIfIdle(link);
}

bool ServerFile::KnownFresh() {
  if (!known.valid || link->where.readAheadMs <= 0 || !link->state.ReadsKeepable()) return false;
  link->Poll();
  // Notifications of commits the read saw leave the header as it is.
  if (*generation_ != known.generation && link->OnlySeen(channel, known.generation, known.seen))
    known.generation = *generation_;
  return *generation_ == known.generation;
}

std::vector<int64_t> ServerFile::CountsOf(const std::string& list, size_t keys) {
  std::vector<int64_t> counts(keys, 0);
  const char* p = list.c_str();
  for (size_t k = 0; k < keys && *p; ++k) {
    char* end = nullptr;
    counts[k] = std::strtoll(p, &end, 10);
    p = *end == ',' ? end + 1 : end;
  }
  return counts;
}

int16_t ServerFile::TakeKnown(const PgResult& r, int first, uint64_t generation) {
  known.valid = false;
  if (r.Rows() == 0) return RM_NOT_A_DATA_FILE;
  if (r.Number(0, first + kFormat) != kFormatVersion) return RM_NOT_A_DATA_FILE;
  Meta& m = known.meta;
  if (!r.Bytea(0, first + kSpec, m.spec)) return RM_NOT_A_DATA_FILE;
  m.hasOwner = !r.Null(0, first + kOwner);
  m.owner.clear();
  if (m.hasOwner && !r.Bytea(0, first + kOwner, m.owner)) return RM_NOT_A_DATA_FILE;
  m.ownerMode = static_cast<int>(r.Number(0, first + kOwnerMode));
  m.records = r.Number(0, first + kRecords);
  m.nextId = r.Number(0, first + kNextId);
  const std::vector<int64_t> counts = CountsOf(r.Bytes(0, first + kCounts), spec.keys.size());
  known.counts.assign(counts.begin(), counts.end());
  known.seen = pg::Snapshot::Parse(r.Bytes(0, first + kSeen));
  known.generation = generation;
  known.valid = link->state.ReadsKeepable();
  return RM_OK;
}

// In the order of KnownColumn.
std::string ServerFile::KnownColumns() {
  return "format, spec, owner, owner_mode, records, next_id, array_to_string(counts, ','), "
         "txid_current_snapshot()::text";
}

std::string ServerFile::LoadSql(const std::string& schema, const std::string& nameSql) {
  const std::string rows = "to_regclass('" + schema + ".r' || table_no)";
  return "SELECT table_no, coalesce(" + rows + "::oid::int8, 0), (SELECT string_agg(attname, ',') " +
         "FROM pg_attribute WHERE attrelid = " + rows +
         " AND attnum > 0 AND NOT attisdropped), coalesce(has_table_privilege(" + rows +
         ", 'SELECT'), false), " + KnownColumns() + " FROM " + schema + ".rm_files WHERE name = " + nameSql;
}

std::string ServerFile::ListenSql(const std::string& schema, const std::string& nameSql) {
  // The channel's name comes from the rows table's number, so the LISTEN is
  // made on the server; a file without its rows table listens to nothing.
  return "DO $rm$DECLARE o oid; BEGIN SELECT to_regclass('" + schema + ".r' || table_no)::oid INTO o FROM " +
         schema + ".rm_files WHERE name = " + nameSql +
         "; IF o IS NOT NULL THEN EXECUTE 'LISTEN rm' || o; END IF; END$rm$";
}

std::string ServerFile::LockSql(const std::string& schema, const std::string& fn,
                                const std::string& nameSql) {
  return "SELECT " + fn + "(o::int8 << 32), o, " + KnownColumns() + " FROM (SELECT to_regclass('" + schema +
         ".r' || table_no)::oid AS o, * FROM " + schema + ".rm_files WHERE name = " + nameSql + ") f";
}

int16_t ServerFile::Load(const Where& w) {
  name = link->StoredName(w.name);
  files = w.schema + ".rm_files";
  PgResult asked;
  const PgResult* answer = &asked;
  pg::Link::OpenAhead* ahead = nullptr;
  if (auto it = link->opensAhead.find(name); it != link->opensAhead.end() && !it->second.loadTaken &&
                                             PQresultStatus(it->second.load.get()) == PGRES_TUPLES_OK) {
    ahead = &it->second;
    ahead->loadTaken = true;
    answer = &ahead->load;
  } else {
    const int16_t s =
        link->Run("load_" + w.schema, LoadSql(w.schema, "$1::text"), Params().Bytes(name), asked);
    if (s == RM_NOT_A_DATA_FILE) return RM_FILE_NOT_FOUND;  // no installation on this server yet
    if (s != RM_OK) return s;
  }
  const PgResult& r = *answer;
  // The answer's columns: the rows table's number, identity, column names
  // and whether it is readable, then the header's (KnownColumns).
  constexpr int kTableNo = 0, kRowsOid = 1, kColumnNames = 2, kReadable = 3, kHeader = 4;
  if (r.Rows() == 0) return RM_FILE_NOT_FOUND;
  if (r.Number(0, kHeader + kFormat) != kFormatVersion || r.Number(0, kRowsOid) == 0)
    return RM_NOT_A_DATA_FILE;
  std::string specBytes;
  size_t used = 0;
  if (!r.Bytea(0, kHeader + kSpec, specBytes) ||
      ParseFileSpec(reinterpret_cast<const uint8_t*>(specBytes.data()), specBytes.size(), spec, used) !=
          RM_OK)
    return RM_NOT_A_DATA_FILE;
  const int64_t tableNo = r.Number(0, kTableNo);
  oid = static_cast<uint32_t>(r.Number(0, kRowsOid));
  // Every column the file needs must be there, and readable.
  const std::string columns = "," + r.Bytes(0, kColumnNames) + ",";
  for (size_t k = 0; k <= spec.keys.size() + 1; ++k) {
    const std::string c = k == 0 ? "id" : k == 1 ? "data" : "k" + std::to_string(k - 2);
    if (columns.find("," + c + ",") == std::string::npos) return RM_NOT_A_DATA_FILE;
  }
  if (!r.True(0, kReadable)) return RM_ACCESS_DENIED;
  table = w.schema + ".r" + std::to_string(tableNo);
  stmt = "r" + std::to_string(oid) + "_";
  channel = "rm" + std::to_string(oid);
  generation_ = &link->generation[channel];
  identity = "server\n" + link->key + "\n" + w.name;
  SetRecordLength(spec.recordLength);
  // The owner name for the open's check; the header is read again with
  // the open's lock, once the file's notifications are heard.
  if (const int16_t s = TakeKnown(r, kHeader, *generation_); s != RM_OK) return s;
  // Listened for from the open's lock on (Attach); a reconnect listens again.
  link->listens[channel]++;
  // Read ahead with the other opens, the LISTEN has taken effect already.
  if (ahead && ahead->listening) listening = true;
  return RM_OK;
}

OpenLocks::Result ServerFile::TakeFileLock(const std::string& fn, int64_t key) {
  known.valid = false;
  const bool alone = !link->state.ServerTransactionOpen();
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
  // Read ahead with the other opens: the lock on this rows table, by the
  // same function, read after the file's LISTEN took effect.
  constexpr int kHad = 0, kOid = 1, kHeader = 2;
  if (auto it = link->opensAhead.find(name); listening && it != link->opensAhead.end()) {
    pg::Link::OpenAhead& a = it->second;
    const PgResult& r = a.lock;
    if (!a.lockTaken && a.lockFn == fn && PQresultStatus(r.get()) == PGRES_TUPLES_OK && r.Rows() == 1 &&
        !r.Null(0, kHad) && r.Number(0, kOid) == oid) {
      a.lockTaken = true;
      if (TakeKnown(r, kHeader, *generation_) != RM_OK) return OpenLocks::Result::Error;
      return r.True(0, kHad) ? OpenLocks::Result::Ok : OpenLocks::Result::Busy;
    }
  }
  PgResult r;
  const std::string listen = listening ? std::string() : "LISTEN " + channel + "; COMMIT; ";
  const int16_t s = link->Simple(listen + "SELECT " + fn + "(" + std::to_string(key) + "), " +
                                     KnownColumns() + " FROM " + files + " WHERE name = " + Quote(name),
                                 &r);
  if (s == RM_LINK_LOST) return OpenLocks::Result::Lost;
  if (s != RM_OK || r.Rows() == 0) return OpenLocks::Result::Error;
  listening = true;
  // Column 0 says whether the lock was had; the header's follow, in text.
  if (TakeKnown(r, 1, *generation_) != RM_OK) return OpenLocks::Result::Error;
  return r.True(0, 0) ? OpenLocks::Result::Ok : OpenLocks::Result::Busy;
}

std::string ServerFile::SeekSql(size_t k, Seek how, bool batch) const {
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
      batch ? (how == Seek::First || how == Seek::Last ? " LIMIT $1::int8" : " LIMIT $2::int8") : " LIMIT 1";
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

int16_t ServerFile::Deliver(const PgResult& r, Row& row) const {
  if (r.Rows() == 0) return RM_END_OF_FILE;
  RowAt(r, 0, row);
  return row.data.size() == spec.recordLength ? RM_OK : RM_NOT_A_DATA_FILE;
}

bool ServerFile::OutsideRows(const pg::Link::Heard& n, size_t key, bool forward) const {
  if (key >= n.ranges.size()) return false;  // the commit did not say
  if (!n.changed[key]) return true;
  const auto& [low, high] = n.ranges[key];
  const Rows& ahead = Ahead();
  const bool open = ahead.complete || ahead.rows.empty();
  const std::string& last = ahead.rows.empty() ? ahead.anchorForm : ahead.rows.back().key;
  if (forward) return high < ahead.anchorForm || (!open && low > last);
  return low > ahead.anchorForm || (!open && high < last);
}

int16_t ServerFile::Step(size_t key, bool forward, const std::string& form, int64_t id, Row& row) {
  const bool cacheable = link->state.ReadsKeepable() && link->where.readAheadMs > 0;
  bool goesOn = false;  // the walk had read as far as the rows read ahead
  const Rows& ahead = Ahead();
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
      AheadStillHolds(*generation_);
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
  DropAhead();
  if (s != RM_OK) return s;
  if (r.Rows() == 0) return RM_END_OF_FILE;
  RowAt(r, 0, row);
  if (row.data.size() != spec.recordLength) return RM_NOT_A_DATA_FILE;
  ++walkRows;
  if (cacheable) Keep(r, 1, key, forward, generation, row.key, row.id, batch);
  return RM_OK;
}

int16_t ServerFile::Find(size_t key, Seek how, const std::string* form, int64_t id, Row& row) {
  if (how == Seek::Next || how == Seek::Previous) return Step(key, how == Seek::Next, *form, id, row);
  StartWalk();
  // A positioning read other than Equal reads ahead in its direction.
  const bool cacheable = link->state.ReadsKeepable() && link->where.readAheadMs > 0 && how != Seek::Equal;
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

int16_t ServerFile::FindById(size_t key, int64_t id, Row& row) {
  PgResult r;
  const std::string c = "k" + std::to_string(key);
  const int16_t s =
      link->Run(stmt + "id" + std::to_string(key),
                "SELECT id, data, " + c + " FROM " + table + " WHERE id = $1::int8", Params().Int(id), r);
  if (s != RM_OK) return s;
  const int16_t found = Deliver(r, row);
  return found == RM_END_OF_FILE ? int16_t{RM_INVALID_RECORD_ADDRESS} : found;
}

int16_t ServerFile::RefreshKnown() {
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

int16_t ServerFile::ReadMeta(Meta& m) {
  const int16_t s = RefreshKnown();
  if (s != RM_OK) return s;
  m = known.meta;
  if (head.held) {  // this process's write or transaction has them
    m.records = head.records;
    m.nextId = head.nextId;
  }
  return RM_OK;
}

int16_t ServerFile::ReadCounts(int64_t& records, std::vector<uint32_t>& distinct) {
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

int16_t OpenServerFile(const Where& w, int8_t, const std::function<StoredFile*(const std::string&)>& find,
                       StoredFile*& shared, std::unique_ptr<StoredFile>& fresh) {
  if (w.status != RM_OK) return w.status;
  if (w.name.empty()) return RM_FILE_NOT_FOUND;
  Link* link = FindLink(w);
  // Unreachable when the opens asked together: dropped at their end.
  if (link->unreachable) return link->unreachable;
  int16_t s = link->Ensure();
  if (s != RM_OK) {
    DropIfIdle(link);
    return s;
  }
  ServerFile* f = static_cast<ServerFile*>(find("server\n" + link->key + "\n" + w.name));
  if (!f) {
    auto made = std::make_unique<ServerFile>(link);
    if ((s = made->Load(w)) != RM_OK) return s;
    f = made.get();
    fresh = std::move(made);
  }
  shared = f;
  return RM_OK;
}

void ReadOpensAhead(const std::vector<ServerOpen>& opens,
                    const std::function<StoredFile*(const std::string&)>& find) {
  std::vector<Link*> links;
  for (const ServerOpen& o : opens)
    if (o.where.status == RM_OK && !o.where.name.empty() &&
        std::find(links.begin(), links.end(), FindLink(o.where)) == links.end())
      links.push_back(FindLink(o.where));
  for (Link* link : links) {
    // Inside the process's transaction a LISTEN would take effect only at
    // its end: those opens go one by one. A server that cannot be reached
    // is the opens' answer, without waiting for it a second time.
    if (link->state.ServerTransactionOpen()) continue;
    if (const int16_t s = link->Ensure(); s != RM_OK) {
      link->unreachable = s;
      continue;
    }
    // Per file, its Load's question, its LISTEN; then, once those are
    // committed, its lock and the header: one round trip for them all.
    std::vector<std::string> names, loads, listens, lockFns, locks;
    for (const ServerOpen& o : opens) {
      if (FindLink(o.where) != link || find("server\n" + link->key + "\n" + o.where.name)) continue;
      const std::string name = link->StoredName(o.where.name);
      const std::string quoted = Quote(name);
      if (link->opensAhead.count(name) || quoted.find("$rm$") != std::string::npos ||
          std::find(names.begin(), names.end(), name) != names.end())
        continue;
      names.push_back(name);
      loads.push_back(ServerFile::LoadSql(o.where.schema, quoted));
      listens.push_back(ServerFile::ListenSql(o.where.schema, quoted));
      lockFns.push_back(ServerLocks::FileLockFunction(o.mode == RM_MODE_EXCLUSIVE));
      locks.push_back(ServerFile::LockSql(o.where.schema, lockFns.back(), quoted));
    }
    if (names.empty()) continue;
    std::string sql;
    std::vector<PgResult*> answers;
    for (size_t i = 0; i < names.size(); ++i) {
      pg::Link::OpenAhead& a = link->opensAhead[names[i]];
      a.lockFn = lockFns[i];
      sql += loads[i] + "; ";
      answers.push_back(&a.load);
    }
    std::vector<PgResult> listened(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      sql += listens[i] + "; ";
      answers.push_back(&listened[i]);
    }
    sql += "COMMIT";
    PgResult committed;
    answers.push_back(&committed);
    for (size_t i = 0; i < names.size(); ++i) {
      sql += "; " + locks[i];
      answers.push_back(&link->opensAhead[names[i]].lock);
    }
    // A failure leaves the answers after it empty: those opens ask on
    // their own.
    if (link->SimpleEach(sql, answers) == RM_LINK_LOST) continue;
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK) continue;
    for (size_t i = 0; i < names.size(); ++i)
      link->opensAhead[names[i]].listening = PQresultStatus(listened[i].get()) == PGRES_COMMAND_OK;
  }
}

void EndOpensAhead() { pg::EndAllOpensAhead(); }

}  // namespace recmgr
