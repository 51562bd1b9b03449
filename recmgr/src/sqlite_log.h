// The bound on a data file's write-ahead log (SQLite's `-wal` file).
//
// SQLite's own automatic checkpoint copies the log back into the file but
// can restart the log from its beginning only at a moment when no reader is
// using it; readers that overlap without pause never leave such a moment, and
// the log then grows without limit. Every writing connection gets a commit
// hook instead: past a size it runs a checkpoint that truncates the log,
// waiting a bounded time for the readers of the moment (new readers read the
// file itself once it has been copied back, so they do not hold it up).
#ifndef RECMGR_SQLITE_LOG_H
#define RECMGR_SQLITE_LOG_H

#include <sqlite3.h>

#include <cstdint>

namespace recmgr {

// The bound the log is kept under, in bytes: 64 MB
// (RECMGR_LOG_BOUND_MB overrides it, 1 to 4096).
int64_t LogBoundBytes();

// Installs the commit hook on a writing connection; the hook's state lives
// as long as the connection (`LogBound` is released by ReleaseLogBound).
struct LogBound;
LogBound* BoundLog(sqlite3* db);
void ReleaseLogBound(LogBound* bound);

}  // namespace recmgr

#endif
