// Creating (or replacing) a data file on a server: its header row in the
// schema's rm_files and a rows table of its own, made in one transaction.
#include <libpq-fe.h>

#include <cstdlib>

#include "recmgr.h"
#include "server_link.h"
#include "server_locks.h"
#include "server_storage.h"

namespace recmgr {

using pg::DropIfIdle;
using pg::FindLink;
using pg::Hex;
using pg::Link;
using pg::PgResult;
using pg::Quote;

// Makes the schema, rm_files and the table-number sequence if they are absent. Then, in one
// transaction, it locks any existing header row, drops that file's rows table and header row when
// replacing, and creates a new rows table with one index per key and a new header row.
int16_t CreateServerFile(const Where& w, const FileSpec& spec, const std::string& specBytes, bool replace,
                         const std::function<bool(const std::string&)>& openHere) {
  if (w.status != RM_OK) return w.status;
  if (w.name.empty()) return RM_CREATE_IO_ERROR;
  Link* link = FindLink(w);
  // Tidy hands the link to DropIfIdle on every return path.
  struct Tidy {
    Link* l;
    ~Tidy() { DropIfIdle(l); }
  } tidy{link};
  // Creation runs its own BEGIN and COMMIT, so it cannot happen inside the process's transaction.
  if (link->state.InTransaction()) return RM_TRANSACTION_ERROR;
  const std::string s = w.schema;
  const std::string files = s + ".rm_files";
  int16_t status =
      link->Simple("CREATE SCHEMA IF NOT EXISTS " + s + "; CREATE TABLE IF NOT EXISTS " + files +
                   "(name text PRIMARY KEY, table_no bigint NOT NULL UNIQUE, format int8 NOT NULL,"
                   " spec bytea NOT NULL, owner bytea, owner_mode int8 NOT NULL DEFAULT 0,"
                   " records int8 NOT NULL, next_id int8 NOT NULL, counts int8[] NOT NULL);"
                   " CREATE SEQUENCE IF NOT EXISTS " +
                   s + ".rm_table_no");
  if (status == RM_DUPLICATE_KEY) status = RM_OK;  // another process made them at the same moment
  if (status != RM_OK) return status == RM_LINK_LOST ? status : int16_t{RM_CREATE_IO_ERROR};
  // A file this process has open is not replaced. openHere is asked with "server", the link's key
  // and the name, one per line.
  if (replace && openHere("server\n" + link->key + "\n" + w.name)) return RM_FILE_LOCKED;
  const std::string name = link->StoredName(w.name);
  if ((status = link->Simple("BEGIN")) != RM_OK) return status;
  auto fail = [&](int16_t code) {
    if (link->conn) link->Simple("ROLLBACK");
    return code;
  };
  PgResult r;
  // FOR UPDATE holds the header row until the end, so two replaces of one file go one after the
  // other. The third column is the rows table's oid, or 0 when that table does not exist.
  status = link->Simple("SELECT table_no, format, coalesce(to_regclass('" + s +
                            ".r' || table_no)::oid::int8, 0) FROM " + files + " WHERE name = " + Quote(name) +
                            " FOR UPDATE",
                        &r);
  if (status != RM_OK) return fail(status);
  uint32_t oldOid = 0;
  std::string drop;
  if (r.Rows() > 0) {
    if (!replace) return fail(RM_FILE_EXISTS);
    // A header of another format is never replaced, even when replace is asked.
    if (std::strtoll(PQgetvalue(r.get(), 0, 1), nullptr, 10) != kFormatVersion) return fail(RM_FILE_EXISTS);
    oldOid = static_cast<uint32_t>(std::strtoll(PQgetvalue(r.get(), 0, 2), nullptr, 10));
    if (oldOid) {
      // Nobody may have it open: its file lock, taken exclusively.
      PgResult l;
      // The lock is only tried, so an open file makes the call answer locked at once instead of
      // waiting; the transaction-level lock ends at COMMIT or ROLLBACK.
      status =
          link->Simple("SELECT pg_try_advisory_xact_lock(" + std::to_string(LockKey(oldOid, 0)) + ")", &l);
      if (status != RM_OK) return fail(status);
      if (PQgetvalue(l.get(), 0, 0)[0] != 't') return fail(RM_FILE_LOCKED);
      drop = "DROP TABLE " + s + ".r" + PQgetvalue(r.get(), 0, 0) + "; ";
    }
    drop += "DELETE FROM " + files + " WHERE name = " + Quote(name) + "; ";
  }
  PgResult n;
  // Table numbers come from the sequence, so the new rows table gets a name different from the one
  // being dropped.
  if ((status = link->Simple("SELECT nextval('" + s + ".rm_table_no')", &n)) != RM_OK) return fail(status);
  const std::string no = PQgetvalue(n.get(), 0, 0);
  const std::string table = s + ".r" + no;
  std::string sql = drop + "CREATE TABLE " + table + "(id int8 PRIMARY KEY, data bytea NOT NULL";
  for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", k" + std::to_string(k) + " bytea";
  sql += "); ";
  std::string counts;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const std::string c = "k" + std::to_string(k);
    // A key with duplicates is indexed on (form, id), which is not unique; any other key's form
    // alone is unique, so a duplicate is refused by the server.
    sql += spec.keys[k].duplicates ? "CREATE INDEX ON " + table + "(" + c + ", id); "
                                   : "CREATE UNIQUE INDEX ON " + table + "(" + c + "); ";
    counts += k ? ",0" : "0";
  }
  // The new header has no owner, owner mode 0, 0 records, next_id 1 and a count of 0 per key. The
  // COMMIT goes in the same message as the rest.
  sql += "INSERT INTO " + files + " VALUES (" + Quote(name) + ", " + no + ", " +
         std::to_string(kFormatVersion) + ", " + Quote(Hex(specBytes)) + "::bytea, NULL, 0, 0, 1, ARRAY[" +
         counts + "]::int8[]); COMMIT";
  status = link->Simple(sql);
  if (status == RM_DUPLICATE_KEY) return fail(RM_FILE_EXISTS);  // made meanwhile by another process
  if (status != RM_OK) return fail(status == RM_LINK_LOST ? status : int16_t{RM_CREATE_IO_ERROR});
  return RM_OK;
}

}  // namespace recmgr
