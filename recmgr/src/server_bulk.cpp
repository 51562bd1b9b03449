// A data file on a server (server_file.h): rmutil's bulk work (rows sent
// by COPY, the header set at the end), scans in position order, the
// storage's own checks and consistent snapshots.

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

using pg::PgResult;
using pg::Quote;

// Sends what BulkRow gathered as one piece of COPY data. The buffer is cleared only after a
// successful send, and a refused send counts the link as lost.
int16_t ServerFile::Flush(std::string& fault) {
  if (copyBuffer.empty()) return RM_OK;
  if (PQputCopyData(link->conn, copyBuffer.data(), static_cast<int>(copyBuffer.size())) != 1) {
    fault = PQerrorMessage(link->conn);
    link->Lost();
    return RM_LINK_LOST;
  }
  copyBuffer.clear();
  return RM_OK;
}

int16_t ServerFile::BulkRow(int64_t id, const uint8_t* data, const KeyForms& forms, std::string& fault) {
  changes.known = false;  // a load's rows are not listed in its notification
  // The first row opens the COPY, with columns id, data, k0, k1 and so on in key order. The
  // connection is made blocking so that PQputCopyData waits instead of queuing; EndCopy and
  // AbandonCopy make it non-blocking again.
  if (!copying) {
    std::string cols = "id, data";
    for (size_t k = 0; k < spec.keys.size(); ++k) cols += ", k" + std::to_string(k);
    PgResult r;
    const int16_t s = link->Simple("COPY " + table + "(" + cols + ") FROM STDIN", &r);
    if (s != RM_OK) return s;
    copying = true;
    PQsetnonblocking(link->conn, 0);
  }
  // COPY's text format unescapes a doubled backslash, so each value goes as two backslashes, x,
  // then two lowercase hex digits per byte. For example, bytes 1 and 255 become the backslashes
  // followed by x01ff.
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
    // \N is COPY's null, used for a key whose form is null.
    if (forms.nulls[k])
      copyBuffer += "\\N";
    else
      bytea(forms.forms[k]);
  }
  copyBuffer += '\n';
  // Rows gather until the buffer holds 1 MiB (1u << 20 bytes) and then go in one send; EndCopy
  // sends whatever is left.
  if (copyBuffer.size() >= (1u << 20)) return Flush(fault);
  return RM_OK;
}

// Sends the rest of the rows and the end of data, then collects the COPY's answer. When a row is
// refused, the server's primary message becomes the fault, and the number after "line " in its
// context becomes `line`.
int16_t ServerFile::EndCopy(std::string& fault, int64_t& line) {
  if (!copying) return RM_OK;
  // Cleared first, so AbandonCopy does nothing after a failure here.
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

// Ends the COPY with an error message, so the server keeps none of its rows. It waits for the
// answer at most link->QuietMs(); with no connection there is nothing to end.
void ServerFile::AbandonCopy() {
  if (!copying) return;
  copying = false;
  copyBuffer.clear();
  if (!link->conn) return;
  PQputCopyEnd(link->conn, "abandoned");
  PQsetnonblocking(link->conn, 1);
  PgResult r;
  link->Collect(r, link->QuietMs());
}

// Ends the COPY, then sets the header in one statement: records is added to the count and next_id
// is replaced. Each key's count is the caller's number, or is counted on the server when that
// number is negative. For example, distinct {3, -1} gives ARRAY[3, (SELECT count(DISTINCT k1) FROM
// table)].
int16_t ServerFile::BulkEnd(int64_t records, int64_t nextId, const std::vector<int64_t>& distinct,
                            std::string& fault, int64_t& faultRow) {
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
  // The returned header is taken only while this session holds the header row.
  if (s == RM_OK && head.held) TakeHeader(r);
  return s;
}

// Streams every row in id order with binary columns, one result per row in single-row mode, so the
// table is never all in memory. Once visit answers false, the remaining results are still drained,
// because the connection takes no new query until they are.
int16_t ServerFile::Scan(const RowVisitor& visit) {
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
  while (PQflush(link->conn) == 1) link->WaitSocket(SocketReady::ReadOrWrite, 0);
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
      status = link->NoteAnswer(raw);
      if (!link->conn) return status;
    }
  }
  if (PQstatus(link->conn) != CONNECTION_OK) {
    link->Lost();
    return RM_LINK_LOST;
  }
  return status;
}

// The rows table needs a usable index for id and one for each key. An index that is not valid or
// not ready, or fewer than keys + 1 indexes, is reported as a fault while the call itself answers
// RM_OK.
int16_t ServerFile::CheckStorage(std::vector<std::string>& faults) {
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

int16_t ServerFile::CountDistinct(size_t key, int64_t& count) {
  PgResult r;
  const int16_t s = link->Simple("SELECT count(DISTINCT k" + std::to_string(key) + ") FROM " + table, &r, 0);
  if (s != RM_OK) return s;
  count = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
  return RM_OK;
}

// Runs body in a read-only, repeatable-read transaction so that all its reads see one snapshot.
// Inside a transaction or snapshot that is already open, it simply joins that one.
int16_t ServerFile::InSnapshot(const std::function<int16_t()>& body) {
  if (link->state.InTransaction() || link->state.InSnapshot()) return body();
  int16_t s = link->Simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (s != RM_OK) return s;
  link->state.SnapshotBegun();
  const int16_t out = body();
  // A lost link ended the snapshot: nothing to commit.
  if (link->state.SnapshotEnded()) s = link->Simple("COMMIT");
  return out != RM_OK ? out : s;
}

}  // namespace recmgr
