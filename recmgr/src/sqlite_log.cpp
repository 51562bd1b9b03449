#include "sqlite_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine.h"
#include "os.h"
#include "recmgr_settings.h"

namespace recmgr {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// As SQLite's automatic checkpoint: copy the log back every 1000 pages (more
// often with a small bound).
constexpr int kPassiveFrames = 1000;
// How long a truncating checkpoint waits for the readers of the moment: the
// longer the nearer the log is to its bound.
constexpr int kShortWaitMs = 50;
constexpr int kLongWaitMs = 1000;
// How often a waiting truncation looks again, and whether to give up.
constexpr auto kBusyPoll = std::chrono::microseconds(250);

struct Checkpointer;

}  // namespace

struct LogBound {
  // Set by BoundLog, then only read.
  Checkpointer* owner = nullptr;
  sqlite3* ckpt = nullptr;  // the checkpointer's own connection to the file
  int64_t frameBytes = 0;   // page size plus the frame header
  int64_t bound = 0;
  int64_t truncateAt = 0;    // from here the log is truncated
  int64_t commitWaitAt = 0;  // from here a commit waits for the truncation
  int wakeFrames = 0;        // the checkpointer is woken every so many new pages
  int shortWaitMs = 0, longWaitMs = 0;

  // The committing thread's (calls on one connection never overlap).
  int wokenAt = 0;  // the log's size in pages at the latest wake

  // Under the checkpointer's mutex.
  int frames = 0;  // the log's size in pages at the latest wake
  bool queued = false;
  uint64_t requested = 0;   // wakes so far
  uint64_t served = 0;      // the wakes the checkpointer had seen when it last finished
  int64_t nextAttempt = 0;  // after a truncation that could not finish: the size for the next try

  // The checkpointer thread's.
  bool primed = false;  // its connection has opened the log

  std::atomic<bool> closing{false};  // cuts a waiting truncation short
};

namespace {

struct Checkpointer {
  std::mutex m;
  std::condition_variable work;     // the thread waits here for work
  std::condition_variable changed;  // callers wait here for the thread's progress
  std::deque<LogBound*> queue;
  LogBound* current = nullptr;  // the bound the thread works on, outside the mutex
  int live = 0;                 // bounds not released
  std::thread thread;
  bool running = false;  // `thread` is joinable
  bool waiting = false;  // the thread waits for work, holding nothing
  bool stopping = false;
  bool held = false;                  // tests
  bool exiting = false;               // the process is exiting: no thread starts again
  bool paused = false;                // a fork is under way: nothing starts
  std::atomic<bool> cutShort{false};  // a fork or exit: waits end now
  int testShortWaitMs = -1, testLongWaitMs = -1;
  CheckpointerCounts counts;
};

// The process's checkpointer. A forked child drops the parent's (its thread
// does not exist in the child, and its connections belong to the parent):
// kept reachable, never used, never freed.
std::atomic<Checkpointer*> current{nullptr};
std::vector<Checkpointer*>* inherited = nullptr;

void BeforeFork() {
  Checkpointer* c = current.load();
  if (!c) return;
  // The child must not inherit locks the thread holds (SQLite's of a
  // checkpoint under way, or the allocator's of a thread starting): let a
  // checkpoint end (a wait is cut short), start no other, and fork while
  // the thread waits for work.
  std::unique_lock<std::mutex> lock(c->m);
  c->paused = true;
  c->cutShort = true;
  c->changed.wait(lock, [&] { return c->current == nullptr && (!c->running || c->waiting); });
}

void AfterForkInParent() {
  Checkpointer* c = current.load();
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(c->m);
    c->paused = false;
    c->cutShort = c->exiting;
  }
  c->work.notify_all();
}

void AfterForkInChild() {
  Checkpointer* c = current.load();
  if (!c) return;
  if (!inherited) inherited = new std::vector<Checkpointer*>;
  inherited->push_back(c);
  current.store(nullptr);
}

void StopAtExit();

Checkpointer& Current() {
  static std::once_flag once;
  std::call_once(once, [] {
    os::AtFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    std::atexit(StopAtExit);
  });
  Checkpointer* c = current.load();
  if (c) return *c;
  // Made under the engine's mutex (BoundLog), or by a test.
  auto* made = new Checkpointer;
  if (current.compare_exchange_strong(c, made)) return *made;
  delete made;
  return *c;
}

int64_t LogBytes(const LogBound& b, int frames) {
  return kWalHeaderBytes + static_cast<int64_t>(frames) * b.frameBytes;
}

struct BusyWait {
  Checkpointer* c;
  LogBound* b;
  Clock::time_point deadline;
};

// The checkpointer connection's busy handler: waits for the readers (or the
// writer) of the moment until the deadline, a close of the file, a fork or
// the process's exit.
int WhileBusy(void* arg, int attempts) {
  auto& w = *static_cast<BusyWait*>(arg);
  if (attempts == 0) {
    {
      std::lock_guard<std::mutex> lock(w.c->m);
      ++w.c->counts.readerWaits;
    }
    w.c->changed.notify_all();
  }
  if (w.b->closing.load() || w.c->cutShort.load() || Clock::now() >= w.deadline) return 0;
  std::this_thread::sleep_for(kBusyPoll);
  return 1;
}

// One piece of work on one log, outside the mutex: copy it back; truncate it
// when `truncate`, waiting at most `waitMs`. Answers whether it was truncated.
bool Checkpoint(Checkpointer& c, LogBound& b, bool truncate, int waitMs) {
  // A connection that has read nothing has not opened the log: its
  // checkpoint would do nothing.
  if (!b.primed)
    b.primed = sqlite3_exec(b.ckpt, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_wal_checkpoint_v2(b.ckpt, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (!truncate) return false;
  BusyWait w{&c, &b, Clock::now() + std::chrono::milliseconds(waitMs)};
  sqlite3_busy_handler(b.ckpt, WhileBusy, &w);
  const int rc = sqlite3_wal_checkpoint_v2(b.ckpt, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_handler(b.ckpt, nullptr, nullptr);
  return rc == SQLITE_OK;
}

void Run(Checkpointer* c) {
  std::unique_lock<std::mutex> lock(c->m);
  for (;;) {
    c->waiting = true;
    c->changed.notify_all();
    c->work.wait(lock, [&] { return c->stopping || (!c->held && !c->paused && !c->queue.empty()); });
    c->waiting = false;
    if (c->stopping) return;
    LogBound& b = *c->queue.front();
    c->queue.pop_front();
    b.queued = false;
    c->current = &b;
    const uint64_t seen = b.requested;
    const int64_t bytes = LogBytes(b, b.frames);
    const bool truncate = bytes >= b.truncateAt && bytes >= b.nextAttempt;
    const int waitMs = bytes >= b.bound / 2 ? b.longWaitMs : b.shortWaitMs;
    lock.unlock();

    const bool truncated = Checkpoint(*c, b, truncate, waitMs);

    lock.lock();
    ++c->counts.passive;
    if (truncate) {
      ++(truncated ? c->counts.truncated : c->counts.truncateFailed);
      // One that cannot finish is tried again when the log has grown by
      // another 1/32 of the bound, not at every wake.
      b.nextAttempt = truncated ? 0 : bytes + b.bound / 32;
    }
    b.served = seen;
    c->current = nullptr;
    c->changed.notify_all();
  }
}

// Under the mutex: starts the thread unless it runs (or cannot start now).
void StartLocked(Checkpointer& c) {
  if (c.running || c.exiting) return;
  try {
    c.thread = std::thread(Run, &c);
  } catch (const std::system_error&) {
    return;  // tried again at the next wake
  }
  c.running = true;
  ++c.counts.threadsStarted;
}

// Stops and joins the thread; the caller holds no lock.
void Stop(Checkpointer& c) {
  std::unique_lock<std::mutex> lock(c.m);
  if (!c.running) return;
  c.stopping = true;
  c.work.notify_all();
  lock.unlock();
  c.thread.join();
  lock.lock();
  c.running = false;
  c.stopping = false;
  c.changed.notify_all();
}

void StopAtExit() {
  Checkpointer* c = current.load();
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(c->m);
    c->exiting = true;
    c->cutShort = true;
  }
  Stop(*c);
}

// Runs after every commit of the connection, its write lock released;
// `frames` is the number of pages in the log. Hands the log to the
// checkpointer every `wakeFrames` new pages; never checkpoints itself. From
// three quarters of the bound, when a truncation is due, it waits for the
// checkpointer's try.
int AfterCommit(void* arg, sqlite3*, const char*, int frames) {
  LogBound& b = *static_cast<LogBound*>(arg);
  if (frames < b.wokenAt) b.wokenAt = 0;  // the log was restarted
  const int64_t bytes = LogBytes(b, frames);
  const bool late = bytes >= b.commitWaitAt;
  if (frames - b.wokenAt < b.wakeFrames && !late) return SQLITE_OK;
  Checkpointer& c = *b.owner;
  std::unique_lock<std::mutex> lock(c.m);
  // A truncation that could not finish is tried again only once the log
  // has grown by another 1/32 of the bound: a reader that keeps its snapshot
  // does not hold up every commit.
  const bool mustWait = late && bytes >= b.nextAttempt;
  if (frames - b.wokenAt < b.wakeFrames && !mustWait) return SQLITE_OK;
  b.wokenAt = frames;
  b.frames = frames;
  const uint64_t request = ++b.requested;
  ++c.counts.wakes;
  if (!b.queued) {
    c.queue.push_back(&b);
    b.queued = true;
  }
  StartLocked(c);
  c.work.notify_one();
  if (mustWait) {
    ++c.counts.commitWaits;
    c.changed.wait(lock, [&] { return b.served >= request || !c.running || c.held || c.paused; });
  }
  return SQLITE_OK;
}

int PageSize(sqlite3* db) {
  int pageSize = 4096;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    pageSize = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  return pageSize;
}

}  // namespace

int64_t LogBoundBytes() { return int64_t{ProcessSetting(Setting("RECMGR_LOG_BOUND_MB"))} * 1024 * 1024; }

LogBound* BoundLog(sqlite3* db) {
  sqlite3* ckpt = nullptr;
  const char* file = sqlite3_db_filename(db, "main");
  if (!file ||
      sqlite3_open_v2(file, &ckpt, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close_v2(ckpt);
    return nullptr;  // SQLite's own automatic checkpoint then stays
  }
  auto* b = new LogBound;
  b->ckpt = ckpt;
  b->frameBytes = PageSize(db) + kFrameHeaderBytes;
  b->bound = LogBoundBytes();
  b->truncateAt = b->bound / 4;
  b->commitWaitAt = b->bound / 4 * 3;
  b->wakeFrames = static_cast<int>(std::clamp<int64_t>(b->bound / 32 / b->frameBytes, 1, kPassiveFrames));
  // A truncation holds the write lock while it waits: never for longer than
  // half of what a writer waits for it.
  const int busyHalf = BusyTimeoutMs() / 2;
  Checkpointer& c = Current();
  {
    std::lock_guard<std::mutex> lock(c.m);
    b->owner = &c;
    b->shortWaitMs = c.testShortWaitMs >= 0 ? c.testShortWaitMs : std::min(kShortWaitMs, busyHalf);
    b->longWaitMs = c.testLongWaitMs >= 0 ? c.testLongWaitMs : std::min(kLongWaitMs, busyHalf);
    ++c.live;
  }
  // A log restarted by SQLite itself is cut back to this size too.
  const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(b->truncateAt);
  sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(ckpt, limit.c_str(), nullptr, nullptr, nullptr);
  sqlite3_wal_hook(db, AfterCommit, b);
  return b;
}

void ReleaseLogBound(LogBound* bound) {
  if (!bound) return;
  Checkpointer& c = *bound->owner;
  // A bound inherited across fork is the parent's: never touched here.
  if (&c != current.load()) return;
  bool last;
  {
    std::unique_lock<std::mutex> lock(c.m);
    if (bound->queued) c.queue.erase(std::find(c.queue.begin(), c.queue.end(), bound));
    bound->queued = false;
    bound->closing = true;
    c.changed.wait(lock, [&] { return c.current != bound; });
    last = --c.live == 0;
  }
  c.changed.notify_all();
  if (last) Stop(c);
  sqlite3_close_v2(bound->ckpt);
  delete bound;
}

CheckpointerCounts CheckpointerCountsNow() {
  Checkpointer& c = Current();
  std::lock_guard<std::mutex> lock(c.m);
  CheckpointerCounts n = c.counts;
  n.running = c.running;
  n.queued = c.queue.size();
  return n;
}

void HoldCheckpoints(bool hold) {
  Checkpointer& c = Current();
  {
    std::lock_guard<std::mutex> lock(c.m);
    c.held = hold;
  }
  c.work.notify_all();
  c.changed.notify_all();
}

void WaitForCheckpointer(const std::function<bool(const CheckpointerCounts&)>& done) {
  Checkpointer& c = Current();
  std::unique_lock<std::mutex> lock(c.m);
  c.changed.wait(lock, [&] {
    CheckpointerCounts n = c.counts;
    n.running = c.running;
    n.queued = c.queue.size();
    return done(n);
  });
}

void WaitForCheckpoints() {
  Checkpointer& c = Current();
  std::unique_lock<std::mutex> lock(c.m);
  c.changed.wait(lock, [&] { return c.current == nullptr && (c.queue.empty() || c.held || !c.running); });
}

void SetCheckpointWaits(int shortMs, int longMs) {
  Checkpointer& c = Current();
  std::lock_guard<std::mutex> lock(c.m);
  c.testShortWaitMs = shortMs;
  c.testLongWaitMs = longMs;
}

void ResetCheckpointer() {
  Checkpointer& c = Current();
  {
    std::lock_guard<std::mutex> lock(c.m);
    c.counts = {};
    c.held = false;
    c.testShortWaitMs = c.testLongWaitMs = -1;
  }
  c.work.notify_all();
  c.changed.notify_all();
}

}  // namespace recmgr
