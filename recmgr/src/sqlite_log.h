// The bound on a data file's write-ahead log (SQLite's `-wal` file), kept by
// a checkpointer thread of the process rather than by the committing call.
//
// SQLite's own automatic checkpoint copies the log back into the file but
// can restart the log from its beginning only at a moment when no reader is
// using it; readers that overlap without pause never leave such a moment, and
// the log then grows without limit. Every writing connection gets a commit
// hook instead, which only looks at the log's size: every so many pages it
// wakes the process's checkpointer, which works through a connection of its
// own to the file. The checkpointer copies the log back without holding up
// anyone (a passive checkpoint) and, past a quarter of the bound, truncates
// the log, waiting a bounded time for the readers of the moment (new readers
// read the file itself once it has been copied back, so they do not hold it
// up). A truncation holds the file's write lock while it waits (SQLite's
// rule), so a writer of any process may wait for it then as for another
// writer. Only past three quarters of the bound does a commit wait for the
// checkpointer: the log's bound comes before the writer's pace.
//
// The checkpointer runs while a bound exists and is joined when the last one
// is released, or at exit; a forked child starts afresh, never touching the
// parent's thread or connections.
#ifndef RECMGR_SQLITE_LOG_H
#define RECMGR_SQLITE_LOG_H

#include <sqlite3.h>

#include <cstdint>
#include <functional>

namespace recmgr {

// The bound the log is kept under, in bytes: the setting
// RECMGR_LOG_BOUND_MB (its default and range in recmgr_settings.h).
int64_t LogBoundBytes();

// Installs the commit hook on a writing connection and opens the
// checkpointer's connection to the same file. Released before the writing
// connection closes: a checkpoint of it under way is cut short and waited
// for, and the checkpointer is joined when it was the last.
struct LogBound;
LogBound* BoundLog(sqlite3* db);
void ReleaseLogBound(LogBound* bound);

// What the process's checkpointer has done since it was last reset, for
// tests and diagnostics.
struct CheckpointerCounts {
  uint64_t wakes = 0;           // commits that handed it work
  uint64_t passive = 0;         // passive checkpoints run
  uint64_t truncated = 0;       // truncations that emptied the log
  uint64_t truncateFailed = 0;  // truncations given up (readers, a writer, a close or a fork)
  uint64_t readerWaits = 0;     // truncations that had to wait for another connection
  uint64_t commitWaits = 0;     // commits that waited, past three quarters of the bound
  uint64_t threadsStarted = 0;
  bool running = false;  // its thread exists
  size_t queued = 0;     // logs waiting for it
};
CheckpointerCounts CheckpointerCountsNow();

// Tests: holds the checkpointer (work queues up, none starts) or lets it go.
void HoldCheckpoints(bool hold);
// Tests: waits until `done` holds of the counts, checked at each change.
void WaitForCheckpointer(const std::function<bool(const CheckpointerCounts&)>& done);
// Tests: waits until no work is queued (or held) and none is under way.
void WaitForCheckpoints();
// Tests: how long a truncation waits for readers below and from half the
// bound (50 ms and 1 s unless set; each at most half the busy timeout).
void SetCheckpointWaits(int shortMs, int longMs);
// Tests: starts clean (counts zero, not held, the waits as they were);
// meant for when no writing connection is open.
void ResetCheckpointer();

}  // namespace recmgr

#endif
