#include "sqlite_log.h"

#include <cstdlib>
#include <string>

#include "engine.h"

namespace recmgr {

struct LogBound {
  int64_t frameBytes = 0;   // page size plus the frame header
  int64_t truncateAt = 0;   // log size from which a commit truncates the log
  int64_t nextAttempt = 0;  // after a truncation that could not finish: the size for the next try
  int64_t bound = 0;
};

namespace {

constexpr int kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// As SQLite's automatic checkpoint: copy the log back every 1000 pages.
constexpr int kPassiveFrames = 1000;
// How long a truncating checkpoint waits for the readers of the moment: the
// longer the nearer the log is to its bound.
constexpr int kShortWaitMs = 50;
constexpr int kLongWaitMs = 1000;

// Truncates the log, waiting at most `waitMs` for readers and writers of
// other connections; the connection's own busy timeout is put back after.
int TruncateLog(sqlite3* db, int waitMs) {
  sqlite3_busy_timeout(db, waitMs);
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, BusyTimeoutMs());
  return rc;
}

// Runs after every commit of the connection, its write lock released;
// `frames` is the number of pages in the log. A checkpoint that cannot finish
// now is tried again at the next commit; it never fails the commit.
int AfterCommit(void* arg, sqlite3* db, const char*, int frames) {
  LogBound& b = *static_cast<LogBound*>(arg);
  const int64_t logBytes = kWalHeaderBytes + static_cast<int64_t>(frames) * b.frameBytes;
  if (logBytes >= b.truncateAt) {
    if (logBytes < b.nextAttempt) return SQLITE_OK;
    // Past half the bound the wait grows: the log must not reach it. One
    // that cannot finish is tried again when the log has grown by another
    // 1/32 of the bound, not at every commit: the writer is not slowed to
    // the pace of the waits.
    const int rc = TruncateLog(db, logBytes >= b.bound / 2 ? kLongWaitMs : kShortWaitMs);
    b.nextAttempt = rc == SQLITE_OK ? 0 : logBytes + b.bound / 32;
  } else if (frames >= kPassiveFrames) {
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

}  // namespace

int64_t LogBoundBytes() {
  int64_t mb = 64;
  if (const char* v = std::getenv("RECMGR_LOG_BOUND_MB")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1 && n <= 4096) mb = n;
  }
  return mb * 1024 * 1024;
}

LogBound* BoundLog(sqlite3* db) {
  auto* b = new LogBound;
  int pageSize = 4096;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    pageSize = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  b->frameBytes = pageSize + kFrameHeaderBytes;
  b->bound = LogBoundBytes();
  b->truncateAt = b->bound / 4;
  // A log restarted by SQLite itself is cut back to this size too.
  const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(b->truncateAt);
  sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
  sqlite3_wal_hook(db, AfterCommit, b);
  return b;
}

void ReleaseLogBound(LogBound* bound) { delete bound; }

}  // namespace recmgr
