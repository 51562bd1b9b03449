// The log's checkpointer of the SQLite storage: commits hand it the log and
// go on; it truncates the log when no reader needs it, waits for those that
// do, keeps the log under its bound beside busy readers, and neither a close
// nor a fork leaves a thread or a connection behind. Linked with the static
// engine, whose checkpointer the tests hold, release and watch.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "recmgr_test_processes.h"
#include "recmgr_test_support.h"
#include "sqlite_log.h"

namespace rmtest {
namespace {

using recmgr::CheckpointerCounts;
using recmgr::CheckpointerCountsNow;
using recmgr::HoldCheckpoints;
using recmgr::WaitForCheckpointer;
using recmgr::WaitForCheckpoints;

constexpr int64_t kBound = 1 << 20;  // RECMGR_LOG_BOUND_MB=1
constexpr int kRecordLength = 100;

// -1 when the file is not there.
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string Record(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "%08d", n);
  return Rec(key, kRecordLength);
}

// Another connection that keeps one snapshot of the file open, as a tool
// that reads in one long transaction does.
class PinningReader {
 public:
  explicit PinningReader(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ~PinningReader() { sqlite3_close_v2(db_); }
  void Let() { EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }

 private:
  sqlite3* db_ = nullptr;
};

class Checkpointer : public LocalRecmgrTest {
 protected:
  void SetUp() override {
    LocalRecmgrTest::SetUp();
    setenv("RECMGR_LOG_BOUND_MB", "1", 1);
    recmgr::ResetCheckpointer();
    // Waits that never end by themselves: what ends one is what a test does.
    recmgr::SetCheckpointWaits(100000, 100000);
    path_ = Path("file.dat");
    ASSERT_EQ(Create(path_, MakeSpec(kRecordLength, {{{1, 8}}})), RM_OK);
    ASSERT_EQ(Open(f_, path_), RM_OK);
  }
  void TearDown() override {
    HoldCheckpoints(false);
    LocalRecmgrTest::TearDown();
    recmgr::ResetCheckpointer();
    unsetenv("RECMGR_LOG_BOUND_MB");
    unsetenv("RECMGR_BUSY_TIMEOUT_MS");
  }
  std::string Wal() const { return path_ + "-wal"; }

  // Inserts records until the log holds at least `bytes`; each commit leaves
  // the log at least as long as the one before.
  void GrowLogTo(int64_t bytes) {
    int64_t before = SizeOf(Wal());
    while (SizeOf(Wal()) < bytes) {
      ASSERT_EQ(Insert(f_, Record(inserted_++)), RM_OK);
      const int64_t now = SizeOf(Wal());
      ASSERT_GE(now, before) << "a commit shortened the log";
      before = now;
    }
  }

  int32_t Records() {
    int16_t status = 0;
    const std::string stat = Stat(f_, status);
    EXPECT_EQ(status, RM_OK);
    return static_cast<int32_t>(Le32(stat, 6));
  }

  std::string path_;
  File f_;
  int inserted_ = 0;
};

// While the checkpointer is held, commits go on past the size from which
// the log is truncated (a commit never checkpoints): the work waits for it.
// Let go, it truncates the log.
TEST_F(Checkpointer, CommitsHandTheLogOverAndGoOn) {
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  const CheckpointerCounts held = CheckpointerCountsNow();
  EXPECT_GT(held.wakes, 0u);
  EXPECT_EQ(held.queued, 1u);
  EXPECT_EQ(held.passive, 0u);
  EXPECT_EQ(held.truncated + held.truncateFailed, 0u);
  EXPECT_EQ(held.commitWaits, 0u) << "below three quarters of the bound no commit waits";
  EXPECT_TRUE(held.running);

  HoldCheckpoints(false);
  WaitForCheckpoints();
  const CheckpointerCounts done = CheckpointerCountsNow();
  EXPECT_GE(done.passive, 1u);
  EXPECT_EQ(done.truncated, 1u);
  EXPECT_EQ(SizeOf(Wal()), 0) << "the log was truncated";

  ASSERT_EQ(Insert(f_, Record(inserted_++)), RM_OK);
  EXPECT_EQ(Records(), inserted_);
  ASSERT_EQ(Close(f_), RM_OK);
  EXPECT_FALSE(CheckpointerCountsNow().running) << "joined at the last close";
  EXPECT_EQ(SizeOf(Wal()), -1) << "the log is folded back at the close";
}

// A reader that keeps its snapshot holds the truncation off, which waits for
// it; once the reader lets go the log is truncated.
TEST_F(Checkpointer, ATruncationWaitsForTheReaderOfTheMoment) {
  GrowLogTo(1);
  PinningReader reader(path_);
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  HoldCheckpoints(false);
  WaitForCheckpointer([](const CheckpointerCounts& c) { return c.readerWaits >= 1; });
  EXPECT_EQ(CheckpointerCountsNow().truncated, 0u);
  EXPECT_GT(SizeOf(Wal()), kBound / 4);

  reader.Let();
  WaitForCheckpointer([](const CheckpointerCounts& c) { return c.truncated + c.truncateFailed >= 1; });
  EXPECT_EQ(CheckpointerCountsNow().truncated, 1u);
  EXPECT_EQ(SizeOf(Wal()), 0);
  EXPECT_EQ(Records(), inserted_);
}

// A reader that keeps its snapshot holds the truncation off for as long as it
// reads, and the log passes its bound (as documented); past three quarters
// of it a commit waits for a try only each time the log has grown by
// another 1/32 of the bound, not at every commit.
TEST_F(Checkpointer, AKeptSnapshotHoldsUpSomeCommitsNotEvery) {
  // A bound of 4 MB: several commits to each 1/32 of it.
  constexpr int64_t kLarger = 4 << 20;
  setenv("RECMGR_LOG_BOUND_MB", "4", 1);
  recmgr::SetCheckpointWaits(0, 0);  // each try gives up at once
  ASSERT_EQ(Reset(), RM_OK);
  ASSERT_EQ(Open(f_, path_), RM_OK);
  GrowLogTo(1);
  PinningReader reader(path_);
  GrowLogTo(kLarger * 3 / 4);
  const CheckpointerCounts before = CheckpointerCountsNow();
  const int insertedBefore = inserted_;
  GrowLogTo(kLarger + kLarger / 4);
  const CheckpointerCounts after = CheckpointerCountsNow();
  const int commits = inserted_ - insertedBefore;
  const uint64_t waits = after.commitWaits - before.commitWaits;
  EXPECT_EQ(after.truncated, 0u);
  EXPECT_GE(waits, 1u);
  EXPECT_LE(waits, 17u) << "one a 1/32 of the bound, over half the bound";
  EXPECT_GT(commits, 2 * static_cast<int>(waits)) << commits << " commits";
  reader.Let();
}

// Closing the file while a truncation waits for a reader cuts the wait
// short: the close returns, the thread is joined, the file stays whole.
TEST_F(Checkpointer, ACloseCutsAWaitingTruncationShort) {
  GrowLogTo(1);
  PinningReader reader(path_);
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  HoldCheckpoints(false);
  WaitForCheckpointer([](const CheckpointerCounts& c) { return c.readerWaits >= 1; });

  ASSERT_EQ(Close(f_), RM_OK);
  const CheckpointerCounts closed = CheckpointerCountsNow();
  EXPECT_EQ(closed.truncateFailed, 1u);
  EXPECT_EQ(closed.truncated, 0u);
  EXPECT_FALSE(closed.running);
  reader.Let();

  ASSERT_EQ(Open(f_, path_), RM_OK);
  EXPECT_EQ(Records(), inserted_);
}

// Work queued for a file that closes is dropped with it: nothing runs on the
// closed file, no thread is left, and the close folds the log back.
TEST_F(Checkpointer, ACloseDropsQueuedWork) {
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  ASSERT_EQ(CheckpointerCountsNow().queued, 1u);
  ASSERT_EQ(Close(f_), RM_OK);
  CheckpointerCounts closed = CheckpointerCountsNow();
  EXPECT_EQ(closed.queued, 0u);
  EXPECT_FALSE(closed.running);
  HoldCheckpoints(false);
  WaitForCheckpoints();
  closed = CheckpointerCountsNow();
  EXPECT_EQ(closed.passive, 0u);
  EXPECT_EQ(SizeOf(Wal()), -1);

  ASSERT_EQ(Open(f_, path_), RM_OK);
  EXPECT_EQ(Records(), inserted_);
}

// What a forked child does while the parent has the file open: the block it
// inherited answers 3 and its close leaves the parent's connections alone;
// its checkpointer is its own (the parent's thread does not exist in it),
// started for a file of its own (SQLite's rule: never the parent's open
// file). Answers 0, or the check that failed.
int ChildWork(File& inherited, const std::string& own) {
  const CheckpointerCounts fresh = CheckpointerCountsNow();
  if (fresh.running || fresh.wakes != 0 || fresh.queued != 0 || fresh.threadsStarted != 0) return 1;
  if (Insert(inherited, Record(0)) != RM_FILE_NOT_OPEN) return 2;
  if (Close(inherited) != RM_FILE_NOT_OPEN) return 3;
  File f;
  if (Open(f, own) != RM_OK) return 4;
  for (int n = 0; n < 100; ++n)  // past the first wake
    if (Insert(f, Record(n)) != RM_OK) return 5;
  WaitForCheckpoints();
  const CheckpointerCounts working = CheckpointerCountsNow();
  if (working.wakes == 0 || working.passive == 0 || !working.running) return 6;
  if (Close(f) != RM_OK) return 7;
  return CheckpointerCountsNow().running ? 8 : 0;
}

// A fork while the parent's checkpointer holds queued work: the child
// starts afresh, and the parent's checkpointer goes on after the fork.
TEST_F(Checkpointer, AForkedChildStartsItsOwn) {
  const std::string own = Path("child.dat");
  ASSERT_EQ(Create(own, MakeSpec(kRecordLength, {{{1, 8}}})), RM_OK);
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  ASSERT_TRUE(CheckpointerCountsNow().running);
  const uint64_t threads = CheckpointerCountsNow().threadsStarted;

  Child child([&](Child&) { return ChildWork(f_, own); });
  ASSERT_EQ(child.Wait(), 0) << "the child's check that failed";

  HoldCheckpoints(false);
  WaitForCheckpoints();
  const CheckpointerCounts parent = CheckpointerCountsNow();
  EXPECT_EQ(parent.truncated, 1u);
  EXPECT_EQ(parent.threadsStarted, threads) << "the thread lived through the fork";
  EXPECT_EQ(SizeOf(Wal()), 0);
  ASSERT_EQ(Insert(f_, Record(inserted_++)), RM_OK);
  EXPECT_EQ(Records(), inserted_);
  File other;
  ASSERT_EQ(Open(other, own), RM_OK);
  int16_t status = 0;
  EXPECT_EQ(Le32(Stat(other, status), 6), 100u) << "the child's records";
}

// A fork while the checkpointer waits for a reader cuts the wait short
// (the child must not inherit SQLite's locks of a checkpoint under way);
// the parent's checkpointer truncates the log once the reader has let go.
TEST_F(Checkpointer, AForkCutsAWaitingTruncationShort) {
  const std::string own = Path("child.dat");
  ASSERT_EQ(Create(own, MakeSpec(kRecordLength, {{{1, 8}}})), RM_OK);
  GrowLogTo(1);
  PinningReader reader(path_);
  HoldCheckpoints(true);
  GrowLogTo(kBound / 4 + kBound / 8);
  HoldCheckpoints(false);
  WaitForCheckpointer([](const CheckpointerCounts& c) { return c.readerWaits >= 1; });

  Child child([&](Child&) { return ChildWork(f_, own); });
  EXPECT_EQ(child.Wait(), 0) << "the child's check that failed";
  WaitForCheckpoints();
  EXPECT_EQ(CheckpointerCountsNow().truncateFailed, 1u);
  EXPECT_EQ(CheckpointerCountsNow().truncated, 0u);

  reader.Let();
  // The next try comes when the log has grown a little more.
  for (int i = 0; i < 10000 && CheckpointerCountsNow().truncated == 0; ++i) {
    ASSERT_EQ(Insert(f_, Record(inserted_++)), RM_OK);
    WaitForCheckpoints();
  }
  EXPECT_EQ(CheckpointerCountsNow().truncated, 1u);
  EXPECT_EQ(SizeOf(Wal()), 0);
  EXPECT_EQ(Records(), inserted_);
}

// Four reader processes page through the file without pause beside a
// writer that makes 4,000 updates: after every commit the log is under its
// bound, and it has been truncated along the way.
TEST_F(Checkpointer, TheLogStaysUnderItsBoundBesideBusyReaders) {
  // The short wait as in use; the long one longer (and the writer's patience
  // with it), so that a loaded machine that keeps a reader from running
  // cannot make it outlast the wait.
  recmgr::SetCheckpointWaits(50, 10000);
  setenv("RECMGR_BUSY_TIMEOUT_MS", "60000", 1);
  constexpr int kRecords = 6000, kReaders = 4, kUpdates = 4000;
  ASSERT_EQ(Reset(), RM_OK);
  ASSERT_EQ(Open(f_, path_), RM_OK);
  // Loaded in one transaction: one commit, past three quarters of the
  // bound, which waits for the checkpointer to truncate the log.
  uint32_t none = 0;
  ASSERT_EQ(Call(RM_BEGIN_TRANSACTION, f_, nullptr, none, nullptr, 0, 0), RM_OK);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(Insert(f_, Record(i)), RM_OK);
  ASSERT_EQ(Call(RM_END_TRANSACTION, f_, nullptr, none, nullptr, 0, 0), RM_OK);
  EXPECT_EQ(CheckpointerCountsNow().commitWaits, 1u);
  EXPECT_EQ(SizeOf(Wal()), 0);

  PageReaders readers(path_, kReaders, [](std::mt19937& rng) {
    return Record(static_cast<int>(rng() % kRecords)).substr(0, 8);
  });
  std::mt19937 rng(99);
  int64_t largest = 0;
  for (int n = 0; n < kUpdates; ++n) {
    const Read r = GetDirect(f_, 1 + static_cast<int32_t>(rng() % kRecords), 0);
    ASSERT_EQ(r.status, RM_OK);
    std::string changed = r.record;
    changed[50] = static_cast<char>('A' + n % 26);
    ASSERT_EQ(Update(f_, changed), RM_OK);
    largest = std::max(largest, SizeOf(Wal()));
  }
  EXPECT_EQ(readers.Stop(), 0) << "readers that saw a call fail";
  EXPECT_LE(largest, kBound);
  EXPECT_GE(CheckpointerCountsNow().truncated, 1u);
  RecordProperty("largest_log_bytes", std::to_string(largest));
}

}  // namespace
}  // namespace rmtest
