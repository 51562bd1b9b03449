// The connection to a server (server_link.h): connecting and the session's
// settings, statements plain and pipelined, notifications, the process's
// transaction, and how a failure reads as a status. A little over 600 lines:
// these share the connection's state and its one wait for an answer.
#include "server_link.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "engine.h"
#include "recmgr.h"
#include "server_storage.h"
#include "utf8.h"

namespace recmgr {
namespace pg {
namespace {

// The server's notices are not printed. A FATAL one arrives between two
// statements when the server ends the session (a restart, a terminated
// backend, a failover's demotion): libpq takes it as a notice, and the
// link must count as lost before anything read earlier is trusted again.
void NoticeHeard(void* arg, const PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
    static_cast<recmgr::pg::Link*>(arg)->ended = true;
}

std::vector<std::unique_ptr<Link>>& Links() {
  static auto* links = new std::vector<std::unique_ptr<Link>>;  // lives for the process
  return *links;
}

}  // namespace

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string Be64(int64_t v) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 8);
  }
  return out;
}
int64_t FromBe(const char* p, int len) {
  uint64_t v = 0;
  for (int i = 0; i < len; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  if (len == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

Params& Params::Int(int64_t v) {
  char be[8];
  for (int i = 7; i >= 0; --i) {
    be[i] = static_cast<char>(v & 0xFF);
    v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 8);
  }
  return Bytes(be, sizeof be);
}

const char* const* Params::Values() const {
  values_.resize(lengths_.size());
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = nulls_[i] ? nullptr : bytes_.data() + offsets_[i];
  return values_.data();
}

const int* Params::Formats() const {
  formats_.resize(lengths_.size(), 1);
  return formats_.data();
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void Link::Close() {
  if (conn) PQfinish(conn);
  conn = nullptr;
  ended = false;
  prepared.clear();
  pendingSetup.clear();
  opensAhead.clear();
}

void Link::Lost() {
  Close();
  state.Lost();
  for (auto& g : generation) ++g.second;
  for (TxParticipant* p : std::exchange(participants, {})) p->TransactionEnded();
}

void Link::Join(TxParticipant* p) {
  if (std::find(participants.begin(), participants.end(), p) == participants.end()) participants.push_back(p);
}

int16_t Link::EndTransaction(bool commit) {
  // The end goes to the server whatever failed in the transaction.
  const int16_t failed = state.Ending();
  std::string sql;
  if (commit && !failed)
    for (TxParticipant* p : participants) sql += p->CommitSql();
  for (TxParticipant* p : std::exchange(participants, {})) p->TransactionEnded();
  const bool committing = commit && !failed;
  // The end goes to the session that holds the transaction or nowhere: a
  // link found lost meanwhile cuts the transaction, and a cut one is not
  // connected again (the header's changes would be made alone, in a
  // session of their own).
  int16_t s = Simple(committing ? CommitStatements(sql + "COMMIT") : sql + "ROLLBACK");
  if (state.TransactionEnded()) s = RM_LINK_LOST;
  if (s != RM_OK && committing && conn) Simple("ROLLBACK");
  if (committing) s = CommitStatus(s);
  if (s == RM_OK && commit && failed) s = failed;
  return s;
}

std::string Link::CommitStatements(const std::string& sql) const {
  // As long as the link waits for the answer, less a moment, so that the
  // server's refusal comes first.
  const int wait = QuietMs() - std::min(QuietMs() / 10, 500);
  return "SET LOCAL lock_timeout = " + std::to_string(std::max(1, wait)) + "; " + sql;
}

bool Link::CommitsWaitForTheStandby() {
  PgResult r;
  return conn && Simple(std::string("SELECT ") + kCommitsWaitForTheStandby, &r) == RM_OK && r.Rows() == 1 &&
         r.Bytes(0, 0) == "t";
}

int16_t Link::StandbyStalled() {
  SetFaultReason("the server's commits wait for its synchronous standby");
  Lost();
  return RM_LINK_LOST;
}

int16_t Link::CommitStatus(int16_t status) {
  if (status != RM_FILE_LOCKED || !CommitsWaitForTheStandby()) return status;
  return StandbyStalled();
}

bool PgResult::Bytea(int row, int col, std::string& out) const {
  if (PQfformat(r_, col) == 1) {
    out = Bytes(row, col);
    return true;
  }
  size_t n = 0;
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col)), &n);
  if (!bytes) return false;
  out.assign(reinterpret_cast<const char*>(bytes), n);
  PQfreemem(bytes);
  return true;
}

int16_t Link::NoteAnswer(PGresult* r) {
  if (!conn || PQstatus(conn) != CONNECTION_OK || !r) {
    Lost();
    return RM_LINK_LOST;
  }
  const ExecStatusType st = PQresultStatus(r);
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN || st == PGRES_SINGLE_TUPLE)
    return RM_OK;
  const char* sqlstate = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const std::string code = sqlstate ? sqlstate : "";
  if (const char* why = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
    SetFaultReason(std::string("the server says: ") + why);
  const int16_t s = StatusOfSqlState(code);
  if (s == RM_LINK_LOST) Lost();
  // A failed statement aborts the server's transaction: the process's
  // transaction cannot go on, and says so until it ends.
  if (s != RM_OK && conn) state.Failed(s);
  return s;
}

int16_t StatusOfSqlState(const std::string& code) {
  if (code == "23505") return RM_DUPLICATE_KEY;
  if (code == "55P03" || code == "40P01" || code == "40001" || code == "57014") return RM_FILE_LOCKED;
  if (code == "53100") return RM_DISK_FULL;
  if (code == "42501") return RM_ACCESS_DENIED;
  // A write refused because the server is (now) read-only: the host is no
  // longer the primary (a failover under way, or a standby reached through
  // a setting that allows one). As for a lost link: the next call connects
  // again, to whichever host takes writes now.
  if (code == "25006") return RM_LINK_LOST;
  if (code == "42P01" || code == "42703" || code == "3F000") return RM_NOT_A_DATA_FILE;
  if (code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03") return RM_LINK_LOST;
  return RM_IO_ERROR;
}

int Link::QuietMs() const { return where.timeoutSeconds * 1000 + BusyTimeoutMs(); }

// Waits until the socket is ready for `what`; false when `ms` (> 0)
// passed first.
bool Link::WaitSocket(SocketReady what, int ms) { return WaitForSocket(PQsocket(conn), what, ms); }

// Sends what is buffered and waits until the next answer can be taken
// without blocking; false when nothing was heard for `quietMs` (0: no
// bound) or the link failed.
bool Link::AwaitAnswer(int quietMs) {
  int flushed;
  while ((flushed = PQflush(conn)) == 1)
    if (!WaitSocket(SocketReady::ReadOrWrite, quietMs) || !PQconsumeInput(conn)) return false;
  if (flushed < 0) return false;
  while (PQisBusy(conn))
    if (!WaitSocket(SocketReady::Read, quietMs) || !PQconsumeInput(conn)) return false;
  return true;
}

// Collects every answer to what was sent; `out` keeps the last one, or the
// first failure. Nothing heard for `quietMs` (0: no bound): the link is
// lost.
int16_t Link::Collect(PgResult& out, int quietMs) {
  int16_t status = RM_OK;
  for (;;) {
    if (!AwaitAnswer(quietMs)) return Lost(), int16_t{RM_LINK_LOST};
    PGresult* r = PQgetResult(conn);
    if (!r) return status;
    const int16_t s = NoteAnswer(r);
    if (PQresultStatus(r) == PGRES_COPY_IN) {
      out.Reset(r);
      return s;
    }
    if (status == RM_OK) {
      out.Reset(r);
      status = s;
    } else {
      PQclear(r);
    }
    if (!conn) return RM_LINK_LOST;
  }
}

// Collects the answers to what was sent in pipeline mode, up to its sync:
// `slots` has an entry for each statement sent (a preparation is one), and
// the answer is kept where it is not null. The status is the first
// failure's: the server skipped the statements after it.
int16_t Link::CollectEach(const std::vector<PgResult*>& slots, int quietMs) {
  int16_t status = RM_OK;
  size_t slot = 0;
  for (;;) {
    if (!AwaitAnswer(quietMs)) return Lost(), int16_t{RM_LINK_LOST};
    PGresult* r = PQgetResult(conn);
    if (!r) {  // the end of one statement's answers
      ++slot;
      continue;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      return status;
    }
    const int16_t s = st == PGRES_PIPELINE_ABORTED ? status : NoteAnswer(r);
    if (status == RM_OK) status = s;
    if (slot < slots.size() && slots[slot])
      slots[slot]->Reset(r);
    else
      PQclear(r);
    if (!conn) return RM_LINK_LOST;
  }
}

int16_t Link::Simple(const std::string& sql, PgResult* out, int quietMs) {
  if (const int16_t failed = state.Failure()) return failed;
  int16_t s = Ensure();
  if (s != RM_OK) return s;
  if (!pendingSetup.empty()) {
    std::string setup;
    for (const std::string& set : pendingSetup) setup += set + "; ";
    PgResult done;
    if (!PQsendQuery(conn, setup.c_str())) return Lost(), int16_t{RM_LINK_LOST};
    if ((s = Collect(done, QuietMs())) != RM_OK) return s;
    pendingSetup.clear();
  }
  PgResult local;
  PgResult& r = out ? *out : local;
  if (!PQsendQuery(conn, sql.c_str())) return Lost(), int16_t{RM_LINK_LOST};
  return Collect(r, quietMs < 0 ? QuietMs() : quietMs);
}

int16_t Link::SimpleEach(const std::string& sql, const std::vector<PgResult*>& out) {
  if (const int16_t failed = state.Failure()) return failed;
  int16_t s = Ensure();
  if (s != RM_OK) return s;
  std::string text;
  for (const std::string& set : pendingSetup) text += set + "; ";
  const size_t settings = pendingSetup.size();
  text += sql;
  if (!PQsendQuery(conn, text.c_str())) return Lost(), int16_t{RM_LINK_LOST};
  int16_t status = RM_OK;
  for (size_t i = 0;; ++i) {
    if (!AwaitAnswer(QuietMs())) return Lost(), int16_t{RM_LINK_LOST};
    PGresult* r = PQgetResult(conn);
    if (!r) break;
    const int16_t noted = NoteAnswer(r);
    if (status == RM_OK) status = noted;
    if (i >= settings && i - settings < out.size() && out[i - settings])
      out[i - settings]->Reset(r);
    else
      PQclear(r);
    if (!conn) return RM_LINK_LOST;
  }
  // The settings were made with the statements, or undone with them.
  if (status == RM_OK) pendingSetup.clear();
  return status;
}

void Link::EndOpensAhead() {
  std::string sql;
  for (auto& [name, a] : opensAhead) {
    const PgResult& r = a.lock;
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || r.Rows() != 1 || r.Null(0, 1)) continue;
    const std::string oid = r.Bytes(0, 1);
    // Column 0: whether the lock was had; 1: the rows table's identity.
    if (r.True(0, 0) && !a.lockTaken)
      sql += std::string("SELECT ") +
             (a.lockFn == "pg_try_advisory_lock" ? "pg_advisory_unlock" : "pg_advisory_unlock_shared") + "(" +
             oid + "::int8 << 32); ";
    if (a.listening && !a.loadTaken && !listens.count("rm" + oid)) sql += "UNLISTEN rm" + oid + "; ";
  }
  opensAhead.clear();
  unreachable = 0;
  if (!sql.empty() && conn) Simple(sql);
}

int16_t Link::RunPrepared(const std::string& name, const Params& p, PgResult& r) {
  if (!PQsendQueryPrepared(conn, name.c_str(), p.Count(), p.Values(), p.Lengths(), p.Formats(), 1))
    return Lost(), int16_t{RM_LINK_LOST};
  return Collect(r, QuietMs());
}

int16_t Link::Run(const std::string& name, const std::string& sql, const Params& p, PgResult& r,
                  const std::vector<std::string>& before) {
  // A statement prepared on this connection, alone: sent as it is, without
  // a batch around it.
  if (before.empty()) {
    if (const int16_t failed = state.Failure()) return failed;
    if (const int16_t s = Ensure(); s != RM_OK) return s;
    if (pendingSetup.empty() && prepared.count(name)) return RunPrepared(name, p, r);
  }
  std::vector<Step> steps;
  for (const std::string& b : before) steps.push_back({{}, b, nullptr});
  steps.push_back({name, sql, &p});
  std::vector<PgResult*> out(steps.size(), nullptr);
  out.back() = &r;
  return Batch(steps, out);
}

int16_t Link::Batch(const std::vector<Step>& steps, const std::vector<PgResult*>& out) {
  if (const int16_t failed = state.Failure()) return failed;
  int16_t s = Ensure();
  if (s != RM_OK) return s;
  auto sendOne = [&](const Step& step, bool prepare) {
    static const Params none;
    const Params& p = step.params ? *step.params : none;
    if (step.name.empty())
      return PQsendQueryParams(conn, step.sql.c_str(), p.Count(), nullptr, p.Values(), p.Lengths(),
                               p.Formats(), 0) == 1;
    if (prepare && !PQsendPrepare(conn, step.name.c_str(), step.sql.c_str(), 0, nullptr)) return false;
    return PQsendQueryPrepared(conn, step.name.c_str(), p.Count(), p.Values(), p.Lengths(), p.Formats(), 1) ==
           1;
  };
  const bool setup = !pendingSetup.empty();
  if (steps.size() == 1 && !setup && !steps[0].name.empty() && prepared.count(steps[0].name)) {
    static const Params none;
    PgResult local;
    return RunPrepared(steps[0].name, steps[0].params ? *steps[0].params : none, out[0] ? *out[0] : local);
  }
  // The session's settings, each statement and the preparations of those
  // not yet prepared go in one message, answered in one round trip.
  if (!PQenterPipelineMode(conn)) return Lost(), int16_t{RM_LINK_LOST};
  std::vector<PgResult*> slots;
  bool sent = true;
  for (const std::string& b : pendingSetup) {
    sent = sent && PQsendQueryParams(conn, b.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    slots.push_back(nullptr);
  }
  // Each preparation's own answer: a statement prepared stays prepared in
  // the session whatever fails after it in the batch.
  std::vector<std::string> preparing;
  std::deque<PgResult> preparations;
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool prepare = !steps[i].name.empty() && !prepared.count(steps[i].name) &&
                         std::find(preparing.begin(), preparing.end(), steps[i].name) == preparing.end();
    if (prepare) {
      preparing.push_back(steps[i].name);
      slots.push_back(&preparations.emplace_back());
    }
    sent = sent && sendOne(steps[i], prepare);
    slots.push_back(i < out.size() ? out[i] : nullptr);
  }
  sent = sent && PQpipelineSync(conn);
  if (!sent) return Lost(), int16_t{RM_LINK_LOST};
  s = CollectEach(slots, QuietMs());
  if (conn) PQexitPipelineMode(conn);
  for (size_t i = 0; conn && i < preparing.size(); ++i)
    if (PQresultStatus(preparations[i].get()) == PGRES_COMMAND_OK) prepared.insert(preparing[i]);
  // The settings were made with the statements, or undone with them.
  if (s == RM_OK && setup) pendingSetup.clear();
  return s;
}

bool Link::Ended() {
  if (!conn || PQstatus(conn) != CONNECTION_OK || ended) return true;
  // The other end hung up: its last words may still be unread.
  return SocketHungUp(PQsocket(conn));
}

void Link::Poll() {
  if (!conn) return;
  // Whatever ended the connection, nothing read on it before is used again:
  // Lost() drops every row read ahead and every header kept.
  if ((!PQconsumeInput(conn) && PQstatus(conn) != CONNECTION_OK) || Ended()) {
    Lost();
    return;
  }
  while (PGnotify* n = PQnotifies(conn)) {
    const uint64_t g = ++generation[n->relname];
    auto& list = heard[n->relname];
    list.push_back(ParseHeard(g, n->extra ? n->extra : ""));
    if (list.size() > 64) list.pop_front();
    PQfreemem(n);
  }
}

bool Link::OnlySeen(const std::string& channel, uint64_t from, const Snapshot& seen,
                    const std::function<bool(const Heard&)>& apart) const {
  const auto g = generation.find(channel);
  if (g == generation.end() || g->second == from) return true;
  const auto h = heard.find(channel);
  if (h == heard.end()) return false;
  // Every generation after `from` must be a notification heard, of a commit
  // the read saw or that changed nothing it read.
  uint64_t next = from + 1;
  for (const Heard& n : h->second) {
    if (n.generation < next) continue;
    if (n.generation != next || n.xid == 0) return false;
    if (!seen.Saw(n.xid) && !(apart && apart(n))) return false;
    ++next;
  }
  return next == g->second + 1;
}

// A server whose encoding takes any byte (SQL_ASCII and the single-byte
// ones) keeps the name as it is. On a UTF8 server a byte that is not part of
// valid UTF-8 becomes \xHH (and so does a backslash, which no name taken
// from a path holds, so that the form is never ambiguous); on the other
// multi-byte encodings every byte above 127 does. A name in valid UTF-8,
// the only kind such a server took before, keeps its form.
std::string Link::StoredName(const std::string& name) const {
  const char* e = conn ? PQparameterStatus(conn, "server_encoding") : nullptr;
  const std::string encoding = e ? e : "UTF8";
  const bool utf8 = encoding == "UTF8";
  if (!utf8 && encoding.rfind("EUC_", 0) != 0 && encoding != "MULE_INTERNAL") return name;
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t len =
        utf8 ? unicode::ValidUtf8Length(std::string_view(name).substr(i)) : (p[i] < 0x80 ? 1 : 0);
    if (len > 0 && p[i] != '\\') {
      out.append(name, i, len);
      i += len;
    } else {
      out += "\\x";
      out += digits[p[i] >> 4];
      out += digits[p[i] & 15];
      ++i;
    }
  }
  return out;
}

int16_t Link::Listen(const std::string& channel) {
  if (listens[channel]++ > 0) return RM_OK;
  const int16_t s = Simple("LISTEN " + channel);
  if (s != RM_OK) listens[channel]--;
  return s;
}
void Link::Unlisten(const std::string& channel) {
  if (--listens[channel] > 0) return;
  listens.erase(channel);
  if (conn) Simple("UNLISTEN " + channel);
}

namespace {

// What a failed connection means, with libpq's words as the reason: 95 when
// no server could be reached or none takes this connection now (starting,
// stopping, full, in recovery, or read-only where one that writes is asked
// for: a failover may be under way); 46 when a server (or its certificate)
// answered and refused this client: password, role, database, TLS,
// pg_hba.conf. A setting with several hosts where any one is merely away
// counts as away.
int16_t ConnectFailure(PGconn* c) {
  std::string text = c ? PQerrorMessage(c) : "out of memory";
  std::string reason;
  for (char ch : text) {
    if (ch == '\n' || ch == '\t' || ch == '\r') ch = ' ';
    if (ch != ' ' || (!reason.empty() && reason.back() != ' ')) reason += ch;
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  SetFaultReason(reason);
  static const char* const kAway[] = {
      "starting up",         "shutting down",         "in recovery",       "not yet accepting",
      "not accepting",       "too many clients",      "connection slots",  "hot standby",
      "read-only",           "could not make a",      "timeout expired",   "could not connect",
      "Connection refused",  "could not translate",   "No route to host",  "Network is unreachable",
      "No such file",        "closed the connection", "could not receive", "could not send",
      "SSL SYSCALL",         "EOF detected",          "Connection reset",  "Connection timed out",
      "Host is unreachable", "out of memory"};
  for (const char* away : kAway)
    if (reason.find(away) != std::string::npos) return RM_LINK_LOST;
  return RM_ACCESS_DENIED;
}

}  // namespace

int16_t Link::Ensure() {
  // Nothing of a transaction that the link lost runs on a new connection:
  // the operations of it answer 95 until it ends.
  if (state.Cut()) return RM_LINK_LOST;
  // A connection the server closed meanwhile (it restarted, or ended the
  // session) is noticed before it is used, and the call connects again.
  // Inside the process's transaction it could not be replaced: the
  // statement about to go finds it closed (its send or its answer fails)
  // and cuts the transaction as this would, so the socket is not asked
  // before each of the transaction's statements.
  if (conn && (state.InTransaction() ? !ended && PQstatus(conn) == CONNECTION_OK : !Ended())) return RM_OK;
  if (conn) {
    Lost();
    if (state.Cut()) return RM_LINK_LOST;
  }
  const std::string t = std::to_string(where.timeoutSeconds);
  const std::string third = std::to_string(std::max(1, where.timeoutSeconds / 3));
  const std::string userTimeout = std::to_string(where.timeoutSeconds * 1000);
  // Only a server that takes writes will do (the setting may say
  // otherwise): of several hosts, a standby that answers is passed over.
  const char* keys[] = {"connect_timeout",
                        "keepalives",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "tcp_user_timeout",
                        "target_session_attrs",
                        "application_name",
                        "dbname",
                        nullptr};
  const char* values[] = {t.c_str(),           "1",          third.c_str(), third.c_str(),          "2",
                          userTimeout.c_str(), "read-write", "recmgr",      where.conninfo.c_str(), nullptr};
  conn = PQconnectdbParams(keys, values, 1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    const int16_t s = ConnectFailure(conn);
    Close();
    return s;
  }
  PQsetNoticeReceiver(conn, NoticeHeard, this);
  // The server's side of the link gets the same bound: a host that vanished
  // (cut off, then dead) is noticed within about `timeout` seconds, and its
  // session ends with its advisory locks. Ignored on a Unix socket.
  // Every statement of the record manager reads along an index; a plan made
  // while a table looked small (new, or filled inside this transaction,
  // which its statistics do not know) must not scan the whole table for each
  // row later, so sequential scans are off.
  // String literals (names quoted into statements carry \x escapes of
  // bytes that are not UTF-8) are read as they stand, whatever the server's
  // or the role's default.
  std::vector<std::string> setup = {"SET lock_timeout = " + std::to_string(std::max(1, BusyTimeoutMs())),
                                    "SET standard_conforming_strings = on",
                                    "SET client_min_messages = warning",
                                    "SET bytea_output = hex",
                                    "SET enable_seqscan = off",
                                    "SET tcp_keepalives_idle = " + third,
                                    "SET tcp_keepalives_interval = " + third,
                                    "SET tcp_keepalives_count = 2",
                                    "SET tcp_user_timeout = " + userTimeout};
  PQsetnonblocking(conn, 1);
  if (listens.empty() && locks.empty()) {
    // A first connection: the settings go with its first statement.
    pendingSetup = std::move(setup);
    return RM_OK;
  }
  // Again after a lost link: the settings, the files' channels and the
  // opens' locks before anything else.
  std::string sql;
  for (const std::string& set : setup) sql += set + "; ";
  for (const auto& l : listens) sql += "LISTEN " + l.first + "; ";
  PgResult r;
  if (!PQsendQuery(conn, sql.c_str())) return Lost(), int16_t{RM_LINK_LOST};
  const int16_t s = Collect(r, QuietMs());
  if (s != RM_OK) return s;
  for (SessionLocks* l : locks) l->Retake();
  return RM_OK;
}

int16_t Link::Describe(std::string& host, bool& primary) {
  PgResult r;
  const int16_t s =
      Simple("SELECT pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on'", &r);
  if (s != RM_OK) return s;
  host = PQhost(conn);
  if (const char* a = PQhostaddr(conn); a && *a && host != a) host += std::string(" (") + a + ")";
  host += std::string(" port ") + PQport(conn);
  primary = r.Rows() == 1 && r.Bytes(0, 0) == "f";
  return RM_OK;
}

Link* FindLink(const Where& w) {
  const std::string key = w.conninfo + "\n" + w.schema + "\n" + std::to_string(w.timeoutSeconds);
  for (auto& l : Links())
    if (l->key == key) return l.get();
  auto l = std::make_unique<Link>();
  l->key = key;
  l->where = w;
  Links().push_back(std::move(l));
  return Links().back().get();
}

void EndAllOpensAhead() {
  std::vector<Link*> unreachable;
  for (auto& l : Links()) {
    if (l->unreachable) unreachable.push_back(l.get());
    l->EndOpensAhead();
  }
  for (Link* l : unreachable) DropIfIdle(l);
}

void DropIfIdle(Link* link) {
  if (link->files > 0 || !link->locks.empty() || link->state.InTransaction()) return;
  auto& all = Links();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->get() == link) {
      all.erase(it);
      return;
    }
}

}  // namespace pg

void TidyServerLinks() {
  auto& all = pg::Links();
  for (size_t i = all.size(); i-- > 0;)
    if (all[i]->files == 0 && all[i]->locks.empty() && !all[i]->state.InTransaction())
      all.erase(all.begin() + static_cast<long>(i));
}

void ReleaseServerLinks() {
  for (auto& l : pg::Links()) {
    if (!l->conn || l->state.InTransaction()) continue;
    // Answered before Reset returns: another process may take the locks at
    // once, as after each open's own unlock.
    l->Simple("SELECT pg_advisory_unlock_all(); UNLISTEN *");
    l->Close();
  }
}

void AbandonServerLinks() {
  // The connections belong to the parent: never closed or written here.
  static auto* kept = new std::vector<PGconn*>;
  for (auto& l : pg::Links()) {
    if (l->conn) kept->push_back(l->conn);
    l->conn = nullptr;
    l->locks.clear();
  }
  pg::Links().clear();
}

}  // namespace recmgr
