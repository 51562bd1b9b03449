// A connection to one PostgreSQL server and schema, shared by every file of
// that installation in this process: statements prepared on their first use,
// every answer awaited within a bound (a server silent past it counts as lost:
// 95, and the next call connects again), the server's notifications read from
// the socket without a round trip.
#ifndef RECMGR_SERVER_LINK_H
#define RECMGR_SERVER_LINK_H

#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recmgr_conf.h"
#include "server_link_state.h"
#include "server_notify.h"
#include "server_socket.h"

namespace recmgr::pg {

int64_t NowMs();
int64_t NowUs();

// Whether any session's commit waits for the synchronous standby, as an
// SQL expression.
inline constexpr const char* kCommitsWaitForTheStandby =
    "EXISTS (SELECT 1 FROM pg_stat_activity WHERE wait_event = 'SyncRep')";

// Big-endian integers, as the server's binary format has them.
std::string Be64(int64_t v);
int64_t FromBe(const char* p, int len);

// A string literal of SQL, and bytes as a bytea literal's text.
std::string Quote(const std::string& s);
std::string Hex(const std::string& bytes);

// The parameters of one statement, all in binary form, kept in one buffer
// with the arrays libpq takes. Clear() empties it and keeps its room, so
// that a statement run again and again fills it without allocating.
class Params {
 public:
  Params& Bytes(const char* p, size_t n) {
    offsets_.push_back(bytes_.size());
    lengths_.push_back(static_cast<int>(n));
    nulls_.push_back(false);
    bytes_.append(p, n);
    return *this;
  }
  Params& Bytes(const std::string& v) { return Bytes(v.data(), v.size()); }
  Params& Bytes(const uint8_t* p, size_t n) { return Bytes(reinterpret_cast<const char*>(p), n); }
  Params& Int(int64_t v);
  Params& Null() {
    offsets_.push_back(bytes_.size());
    lengths_.push_back(0);
    nulls_.push_back(true);
    return *this;
  }
  void Clear() {
    bytes_.clear();
    offsets_.clear();
    lengths_.clear();
    nulls_.clear();
  }
  int Count() const { return static_cast<int>(lengths_.size()); }
  // The arrays of PQsendQueryParams and PQsendQueryPrepared (a null is a
  // null pointer), valid until the next change.
  const char* const* Values() const;
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const;

 private:
  std::string bytes_;
  std::vector<size_t> offsets_;
  std::vector<int> lengths_;
  std::vector<bool> nulls_;
  mutable std::vector<const char*> values_;
  mutable std::vector<int> formats_;
};

// One answer of the server, cleared with its owner.
class PgResult {
 public:
  PgResult() = default;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult() { Reset(nullptr); }
  void Reset(PGresult* r) {
    if (r_) PQclear(r_);
    r_ = r;
  }
  PGresult* get() const { return r_; }
  int Rows() const { return r_ ? PQntuples(r_) : 0; }
  bool Null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string Bytes(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  int64_t Int(int row, int col) const { return FromBe(PQgetvalue(r_, row, col), PQgetlength(r_, row, col)); }
  // A column of an integer type or of bytea in the answer's own format:
  // binary, or text (digits; bytea's hex form). A column of a text type is
  // its Bytes in either.
  int64_t Number(int row, int col) const {
    return PQfformat(r_, col) == 1 ? Int(row, col) : std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
  }
  bool Bytea(int row, int col, std::string& out) const;
  // A boolean column in either format; false when null.
  bool True(int row, int col) const {
    if (Null(row, col)) return false;
    const char c = PQgetvalue(r_, row, col)[0];
    return PQfformat(r_, col) == 1 ? c != 0 : c == 't';
  }

 private:
  PGresult* r_ = nullptr;
};

// The status a failed statement's SQLSTATE means. RM_LINK_LOST: the
// server or the link is gone, or the host no longer takes writes; the link
// is then to be counted as lost.
int16_t StatusOfSqlState(const std::string& sqlstate);

// The locks an open holds in the link's session: a new session after a
// reconnect takes them again.
class SessionLocks {
 public:
  virtual void Retake() = 0;

 protected:
  ~SessionLocks() = default;
};

// A file written inside the process's transaction: it keeps its header's
// changes and writes them, with its notification, in the statement that
// commits. Every participant hears when the transaction ends either way.
class TxParticipant {
 public:
  // What the commit runs first for this file (its header, its NOTIFY).
  virtual std::string CommitSql() = 0;
  virtual void TransactionEnded() = 0;

 protected:
  ~TxParticipant() = default;
};

struct Link {
  std::string key;
  Where where;
  PGconn* conn = nullptr;
  // What the session has open on the server (the process's transaction, a
  // write's own, a snapshot) and whether the link dropped inside it.
  LinkState state;
  bool ended = false;  // the server said it ends the session (a FATAL notice)
  int files = 0;
  std::set<std::string> prepared;
  std::vector<std::string> pendingSetup;       // the session's settings, not yet sent
  std::map<std::string, uint64_t> generation;  // per channel: bumped by each notification
  using Heard = pg::Heard;
  // Per channel, the latest notifications.
  std::map<std::string, std::deque<Heard>> heard;
  std::map<std::string, int> listens;        // channels of open files
  std::vector<TxParticipant*> participants;  // files written inside the transaction
  std::vector<SessionLocks*> locks;

  ~Link() { Close(); }
  void Close();
  // The link dropped: the session's transaction, snapshot and read-ahead
  // are gone with it.
  void Lost();
  // Commits (the participants' header changes and notifications first) or
  // rolls back the process's transaction; every participant is told.
  int16_t EndTransaction(bool commit);
  // A commit's statements: `sql` (header changes, NOTIFY, COMMIT) after a
  // lock wait as long as the link's bound, since a commit that notifies
  // waits for the commit before it to end, which may be held up by its
  // synchronous standby; and its status: 85 from that wait becomes 95 (the
  // link counts as lost) when commits on the server wait for the standby.
  std::string CommitStatements(const std::string& sql) const;
  int16_t CommitStatus(int16_t status);
  // Whether any session's commit waits for the synchronous standby (a
  // statement of its own on the link; false when it cannot tell).
  bool CommitsWaitForTheStandby();
  // The link given up because the host cannot finish commits (its standby
  // does not answer): counted as lost, 95.
  int16_t StandbyStalled();
  void Join(TxParticipant* p);
  // Connects when not connected: the session's settings, its channels and
  // its opens' locks again. 95 when the server cannot be reached.
  int16_t Ensure();

  // The host the link is connected to (connecting if need be), as libpq
  // names it, and whether that server takes writes (it is the primary).
  int16_t Describe(std::string& host, bool& primary);

  // A command without parameters (may hold several statements).
  int16_t Simple(const std::string& sql, PgResult* out = nullptr, int quietMs = -1);
  // Several statements without parameters in one message, with the
  // session's settings if they are pending: `out[i]`, where given, gets the
  // answer of the i-th. The server runs none after one that fails; their
  // answers stay empty. The status is the first failure's.
  int16_t SimpleEach(const std::string& sql, const std::vector<PgResult*>& out);
  // A prepared statement, made on its first use on this connection: its
  // preparation goes with its first execution, in one round trip. Statements
  // without parameters in `before` (LISTEN) run first, in the same round
  // trip; the answer is the first failure, or the prepared statement's.
  int16_t Run(const std::string& name, const std::string& sql, const Params& p, PgResult& r,
              const std::vector<std::string>& before = {});
  // A statement already prepared on this connection, sent alone.
  int16_t RunPrepared(const std::string& name, const Params& p, PgResult& r);
  // One statement of a batch: prepared under `name` on its first use on the
  // connection and answered in binary, or without a name sent as it stands
  // and answered in text.
  struct Step {
    std::string name, sql;
    const Params* params = nullptr;
  };
  // The statements in one message, answered in one round trip (what has to
  // be prepared is prepared in it); `out[i]`, where given, gets the answer
  // of `steps[i]`. The status is the first failure's: the server skips the
  // statements after it. Outside a transaction of the session's own, the
  // batch is one transaction.
  int16_t Batch(const std::vector<Step>& steps, const std::vector<PgResult*>& out);

  // How the name of a file (bytes, as on the file system) is kept in the
  // header table's text column on this server (connected).
  std::string StoredName(const std::string& name) const;

  // Reads what the server has sent unasked (notifications), without a
  // round trip; a connection found ended counts as lost.
  void Poll();
  // Whether the connection has ended: closed, the server's FATAL notice
  // heard, or the socket hung up (its other end closed or reset it).
  bool Ended();
  // Whether every notification of `channel` after generation `from` came
  // from a commit that `seen` already saw, or that `apart` finds changed
  // nothing of what was read: what was read then is still what the server
  // has.
  bool OnlySeen(const std::string& channel, uint64_t from, const Snapshot& seen,
                const std::function<bool(const Heard&)>& apart = {}) const;
  int16_t Listen(const std::string& channel);
  void Unlisten(const std::string& channel);

  // How long an answer may keep us waiting with nothing heard from the
  // server: a lock wait on the server (the busy timeout) and the link's own
  // bound. Past it the link counts as lost.
  int QuietMs() const;

  // For what the calls above do not cover (COPY, rows one at a time):
  // the status of an answer, noted on the link (a lost link is counted as
  // lost, a failure aborts the process's transaction, the server's reason
  // is kept for the fault text); waits until the
  // socket is ready for `what`, false when `ms` (> 0) passed first;
  // collects every answer to what was sent, `out` keeping the last one or
  // the first failure, nothing heard for `quietMs` (0: no bound) counting as
  // a lost link.
  int16_t NoteAnswer(PGresult* r);
  bool WaitSocket(SocketReady what, int ms);
  bool AwaitAnswer(int quietMs);
  int16_t Collect(PgResult& out, int quietMs);
  int16_t CollectEach(const std::vector<PgResult*>& slots, int quietMs);

  // Opens read ahead together (ReadOpensAhead, server_storage.cpp): per
  // file, by its stored name, the answers its open takes instead of asking.
  // Dropped with the session, and at the end of the opens that asked.
  struct OpenAhead {
    PgResult load;           // the header and rows table, as ServerFile::Load reads them
    bool listening = false;  // the file's LISTEN took effect before `lock` was read
    std::string lockFn;      // the advisory-lock function `lock` ran on the file
    PgResult lock;           // whether the open's file lock was had, then the header
    bool loadTaken = false, lockTaken = false;
  };
  std::map<std::string, OpenAhead> opensAhead;
  // Why the opens read ahead could not connect: the opens answer it without
  // waiting for the server a second time.
  int16_t unreachable = 0;
  // Gives back what no open took of those read ahead, and forgets them.
  void EndOpensAhead();
};

// The process's link for the server and schema `w` names, made if needed.
Link* FindLink(const Where& w);
// Closes the link when no file, lock or transaction uses it.
void DropIfIdle(Link* link);
// Link::EndOpensAhead on every link.
void EndAllOpensAhead();

}  // namespace recmgr::pg

#endif
