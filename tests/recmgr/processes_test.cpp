// Two processes on one file: visibility, torn records, record locks, killed
// holders and writers, file locks. The other process is a forked child that
// opens its own files (the parent has none open at the fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "recmgr_test_processes.h"
#include "recmgr_test_support.h"

namespace rmtest {
namespace {

// Forks a child process that opens the same record file after the fork, and checks what the parent
// sees of the child's commits, record locks, transactions and exclusive opens. It also checks that
// a killed child leaves no lock or half-made change behind. Parent and child keep in step through
// single characters passed with Send and Receive: one side blocks in Receive until the other has
// done its step. Each child that is not killed returns 0, or a nonzero code for its failing step;
// the codes count up in the order of the step names later passed to Finish, whose answer must be
// "done". LocalReadAhead repeats the visibility checks for a local file's walk, which reads rows
// ahead.
constexpr uint16_t kLen = 32;

// Record n: its 4-digit number, then 28 copies of one fill byte. A reader
// that sees two different fill bytes in one record saw a torn record.
std::string Numbered(int n, char fill) {
  // head has room for four digits and the terminator. Any n from 0 to 9999 gives exactly four
  // characters, so the record is exactly kLen bytes: Numbered(7, 'b') is "0007" followed by 28
  // 'b'.
  char head[8];
  std::snprintf(head, sizeof head, "%04d", n);
  return std::string(head) + std::string(kLen - 4, fill);
}

// A record is whole when it is kLen bytes long and every byte from offset 5 on equals the fill
// byte at offset 4. "0007" followed by 28 'b' passes; a record with 'b' in its first half and 'c'
// after fails.
bool Whole(const std::string& r) {
  if (r.size() != kLen) return false;
  for (size_t i = 5; i < r.size(); ++i)
    if (r[i] != r[4]) return false;
  return true;
}

// Each test starts from a file of 100 records, 0000 to 0198 in steps of two, all filled with 'a',
// under one unique key on the four-digit head. The odd numbers are therefore free for inserts.
class Processes : public RecmgrTest {
 protected:
  void SetUp() override {
    RecmgrTest::SetUp();
    // The base SetUp may skip or fail the test; building the file after that would run against an
    // unready fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    path_ = Path("shared.dat");
    ASSERT_EQ(Create(path_, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
    File f;
    ASSERT_EQ(Open(f, path_), RM_OK);
    for (int n = 0; n < 200; n += 2) ASSERT_EQ(Insert(f, Numbered(n, 'a')), RM_OK);
    Reset();  // nothing open across a fork
  }
  void TearDown() override {
    // Two tests set this variable before forking; clearing it here keeps their busy timeout away
    // from later tests in this process.
    unsetenv("RECMGR_BUSY_TIMEOUT_MS");
    RecmgrTest::TearDown();
  }
  std::string path_;
};

using Clock = std::chrono::steady_clock;

// A child holds 0010's lock while a thread of this process waits for it through one block. A
// second block, used from the main thread, must keep its normal pace, and the waiter must get the
// lock once the child unlocks.
TEST_P(Processes, AWaitingThreadHoldsUpNoOtherThread) {
  Child holder([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    // The child reports 'l' only once it holds the lock the parent's thread will queue for.
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status != RM_OK) return 2;
    self.Send('l');
    // Blocks until the parent has finished its rounds and sends 'u'.
    self.Receive();
    uint32_t n = 0;
    return RecordManagerCall(RM_UNLOCK, f.block, nullptr, &n, nullptr, 0, 0) == RM_OK ? 0 : 3;
  });
  ASSERT_EQ(holder.Receive(), 'l');
  Watchdog watchdog(std::chrono::seconds(60), "a +100 wait beside another thread");
  File waiter, other;
  ASSERT_EQ(Open(waiter, path_), RM_OK);
  ASSERT_EQ(Open(other, path_), RM_OK);
  // started tells the main thread that the async lambda is running. The 50 ms sleep then gives the
  // Get time to reach its wait, so the timeout check below shows a real wait and not a thread that
  // has not yet begun.
  std::atomic<bool> started{false};
  auto wait = std::async(std::launch::async, [&] {
    started = true;
    return Get(waiter, RM_GET_EQUAL + RM_LOCK_WAIT, 0, "0010");
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the wait goes on";
  // Meanwhile the other thread reads, locks and unlocks through its own block
  // at its normal pace.
  Clock::duration slowest{};
  uint32_t none = 0;
  // Each of forty rounds on the other block reads first and next, locks 0020 without waiting and
  // unlocks it. A round held up by the waiting thread shows as a slow round or a failed status.
  for (int round = 0; round < 40; ++round) {
    const auto start = Clock::now();
    Read first = Get(other, RM_GET_FIRST, 0);
    Read next = Get(other, RM_GET_NEXT, 0);
    Read locked = Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020");
    // The unlock passes a zero length and no buffers.
    const int16_t unlocked = RecordManagerCall(RM_UNLOCK, other.block, nullptr, &none, nullptr, 0, 0);
    slowest = std::max(slowest, Clock::now() - start);
    ASSERT_EQ(first.status, RM_OK);
    ASSERT_EQ(next.status, RM_OK);
    ASSERT_EQ(locked.status, RM_OK);
    ASSERT_EQ(unlocked, RM_OK);
  }
  EXPECT_LT(slowest, std::chrono::milliseconds(500)) << "one round of four calls";
  EXPECT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still waiting";
  // Only now does the child unlock; the waiter then has up to 10 seconds to return.
  holder.Send('u');
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Read got = wait.get();
  EXPECT_EQ(got.status, RM_OK);
  EXPECT_EQ(got.record.substr(0, 4), "0010");
  EXPECT_EQ(holder.Finish({"open", "lock 0010", "unlock"}), "done");
  // The waiter holds the lock now: the other block is refused it.
  EXPECT_EQ(Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status, RM_RECORD_LOCKED);
}

// A lock held by one block of this process must make another block's waiting read answer
// RM_RECORD_LOCKED within a second, not wait. In the same-thread case, a wait could only end
// through a call this thread would never get to make.
TEST_P(Processes, AWaitForThisProcesssOwnLockAnswersAtOnce) {
  Watchdog watchdog(std::chrono::seconds(60), "a wait on this process's own lock");
  File holder, waiter;
  ASSERT_EQ(Open(holder, path_), RM_OK);
  ASSERT_EQ(Open(waiter, path_), RM_OK);
  ASSERT_EQ(Get(holder, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status, RM_OK);
  // This is the held record's position, so GetDirect asks for the same record by position.
  int32_t position = Position(holder);
  // From another thread and from this one, by key and by position.
  struct Case {
    const char* what;
    std::function<int16_t()> call;
  } cases[] = {
      {"Get Equal +100 from another thread",
       [&] {
         return std::async(std::launch::async,
                           [&] { return Get(waiter, RM_GET_EQUAL + RM_LOCK_WAIT, 0, "0010").status; })
             .get();
       }},
      {"Get Direct +100 from another thread",
       [&] {
         return std::async(std::launch::async,
                           [&] { return GetDirect(waiter, position, 0, RM_LOCK_WAIT).status; })
             .get();
       }},
      {"Get Next +100 from this thread",
       [&] {
         // Standing on 0008 makes Next land on 0010, the held record. The -1 makes this case fail
         // visibly if 0008 cannot be read.
         if (Get(waiter, RM_GET_EQUAL, 0, "0008").status != RM_OK) return int16_t{-1};
         return Get(waiter, RM_GET_NEXT + RM_LOCK_WAIT, 0).status;
       }},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    // Each case must answer locked, and in under a second.
    EXPECT_EQ(c.call(), RM_RECORD_LOCKED) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << c.what;
  }
  // The holder's own calls go on; once it lets go, the wait succeeds.
  uint32_t none = 0;
  ASSERT_EQ(RecordManagerCall(RM_UNLOCK, holder.block, nullptr, &none, nullptr, 0, 0), RM_OK);
  // Once the holder unlocks, the waiter's lock succeeds; the waiter then holds it, so the holder
  // is refused.
  EXPECT_EQ(Get(waiter, RM_GET_EQUAL + RM_LOCK_WAIT, 0, "0010").status, RM_OK);
  EXPECT_EQ(Get(holder, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status, RM_RECORD_LOCKED);
}

// A reader stands on a record; another block or process deletes it and
// inserts it again (it gets a higher position). Along the unique key the
// reader's Next finds the next value, never the same one again; along the
// duplicates key the re-inserted record now follows its equal values.
TEST_P(Processes, DeleteAndInsertAgainUnderAWalk) {
  // Each of the six runs (three cases, two movers) rebuilds this file, because each run moves
  // 0042.
  const std::string path = Path("walk.dat");
  // Key 0 unique on bytes 1-4, key 1 with duplicates on bytes 5-7.
  auto makeFile = [&] {
    File f;
    bool ok =
        Create(path, MakeSpec(kLen, {{{1, 4, 0}}, {{5, 3, 0x01}}}), 0) == RM_OK && Open(f, path) == RM_OK;
    // Three records share AAA, in insertion order 0040, 0042, 0044 along key 1; 0046 alone holds
    // BBB.
    for (const char* r : {"0040AAA", "0042AAA", "0044AAA", "0046BBB"})
      ok = ok && Insert(f, Rec(r, kLen)) == RM_OK;
    Reset();
    return ok;
  };
  auto moveRecord = [&](File& f) {
    Read r = Get(f, RM_GET_EQUAL, 0, "0042");
    // Reads 0042, deletes it and inserts the same bytes again, so the record comes back with the
    // same keys but a new position.
    return r.status == RM_OK && Delete(f) == RM_OK && Insert(f, r.record) == RM_OK;
  };
  struct Case {
    int8_t key;
    const char* standOn;  // key value to stand on
    uint16_t op;
    std::vector<std::string> expected;  // heads of the records found until 9
  } cases[] = {
      {0, "0042", RM_GET_NEXT, {"0044", "0046"}},
      {0, "0042", RM_GET_PREVIOUS, {"0040"}},
      {1, "AAA", RM_GET_NEXT, {"0044", "0042", "0046"}},
  };
  for (bool otherProcess : {false, true}) {
    for (const Case& c : cases) {
      const std::string where = std::string(otherProcess ? "another process" : "another block") + ", key " +
                                std::to_string(c.key) + (c.op == RM_GET_NEXT ? ", Next" : ", Previous");
      ASSERT_TRUE(makeFile()) << where;
      // The other process is forked before this one opens anything.
      std::unique_ptr<Child> mover;
      // The mover is forked before the reader opens anything, and it waits in Receive until the
      // reader stands on 0042.
      if (otherProcess)
        mover = std::make_unique<Child>([&](Child& self) {
          self.Receive();
          File f;
          const bool moved = Open(f, path) == RM_OK && moveRecord(f);
          self.Send('m');
          return moved ? 0 : 1;
        });
      File reader;
      ASSERT_EQ(Open(reader, path), RM_OK);
      Read at = Get(reader, RM_GET_EQUAL, c.key, c.standOn);
      // Equal on AAA lands on the first duplicate, 0040; one Next along key 1 reaches 0042.
      if (c.key == 1) at = Get(reader, RM_GET_NEXT, 1);  // the second AAA: 0042
      ASSERT_EQ(at.record.substr(0, 4), "0042") << where;
      if (otherProcess) {
        mover->Send('g');
        ASSERT_EQ(mover->Receive(), 'm') << where;
        ASSERT_EQ(mover->Finish({"open and move the record"}), "done") << where;
      } else {
        File other;
        ASSERT_EQ(Open(other, path), RM_OK);
        ASSERT_TRUE(moveRecord(other)) << where;
        ASSERT_EQ(Close(other), RM_OK);
      }
      AfterCommitElsewhere();
      std::vector<std::string> seen;
      // The walk stops at the first status other than RM_OK or at ten records. A walk that loops
      // on the moved record therefore still ends, and the comparison shows the loop.
      for (Read r = Get(reader, c.op, c.key); r.status == RM_OK && seen.size() < 10;
           r = Get(reader, c.op, c.key))
        seen.push_back(r.record.substr(0, 4));
      // For key 1 with Next, the walk starts from the old 0042 and finds 0044, then the
      // re-inserted 0042 (now last among the AAA duplicates), then 0046.
      EXPECT_EQ(seen, c.expected) << where;
      // Reset closes the reader before makeFile rebuilds the file for the next run.
      Reset();
    }
  }
}

// The parent stands on 0000 while the child inserts 0001 and later deletes 0004. After each commit
// the parent's Next must reflect it: first 0001 filled with 'z' and then 0002, and after the
// delete 0006, skipping 0004.
TEST_P(Processes, NextSeesWhatAnotherProcessCommitted) {
  Child child([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    // The child opens before it waits, so its block is already open when the parent's walk begins.
    self.Receive();
    if (Insert(f, Numbered(1, 'z')) != RM_OK) return 2;
    self.Send('i');
    self.Receive();
    if (Get(f, RM_GET_EQUAL, 0, "0004").status != RM_OK || Delete(f) != RM_OK) return 3;
    self.Send('d');
    return 0;
  });
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  ASSERT_EQ(Get(f, RM_GET_FIRST, 0).record.substr(0, 4), "0000");
  child.Send('g');
  ASSERT_EQ(child.Receive(), 'i');
  AfterCommitElsewhere();
  EXPECT_EQ(Get(f, RM_GET_NEXT, 0).record, Numbered(1, 'z'));
  EXPECT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 4), "0002");
  child.Send('g');
  ASSERT_EQ(child.Receive(), 'd');
  AfterCommitElsewhere();
  EXPECT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 4), "0006") << "the deleted record is passed over";
  EXPECT_EQ(child.Finish({"open", "insert 0001", "delete 0004"}), "done");
}

// What the next step of a walk sees of another process's commit, 300 rounds
// of each change to the record after the one the walk stands on. The other
// process commits and then says so through a pipe. Strict (SQLite; a server
// with readahead_ms = 0): the step right after sees it. A server by default:
// a step may miss a commit for readahead_ms after its rows arrived, and a
// step after that sees it.
TEST_P(Processes, TheNextStepSeesAnotherProcesssCommitAsPromised) {
  constexpr int kRounds = 300;
  enum Change { Inserted, Updated, Deleted };
  for (const bool strict : {true, false}) {
    if (!strict && !OnServer()) continue;
    // The readahead setting is appended to the test directory's recmgr.conf only on a server: 0
    // for the strict pass, kReadAheadMs for the default pass.
    if (OnServer())
      std::ofstream(dir_ / "recmgr.conf", std::ios::app)
          << "readahead_ms = " << (strict ? 0 : kReadAheadMs) << "\n";
    for (const Change change : {Inserted, Updated, Deleted}) {
      const std::string what =
          std::string(strict ? "strict, " : "by default, ") + (change == Inserted  ? "insert"
                                                               : change == Updated ? "update"
                                                                                   : "delete");
      SCOPED_TRACE(what);
      // Records 0, 2, 4 ... 4 * kRounds + 4; round i stands on 4i and the
      // other process inserts 4i + 1, or updates or deletes 4i + 2.
      const std::string path = Path("seen" + std::to_string(strict) + std::to_string(change) + ".dat");
      {
        File f;
        ASSERT_EQ(Create(path, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
        ASSERT_EQ(Open(f, path), RM_OK);
        uint32_t n = 0;
        // The 603 records 0000 to 1204 go in under one transaction.
        ASSERT_EQ(RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0), RM_OK);
        for (int r = 0; r <= 4 * kRounds + 4; r += 2) ASSERT_EQ(Insert(f, Numbered(r, 'a')), RM_OK);
        ASSERT_EQ(RecordManagerCall(RM_END_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0), RM_OK);
        Reset();  // nothing open across the fork
      }
      Child other([&](Child& self) {
        File f;
        if (Open(f, path) != RM_OK) return 1;
        for (int i = 0; i < kRounds; ++i) {
          // Each round waits for 'g', so the change is made only after the reader stands on 4i.
          if (self.Receive() != 'g') return 2;
          int16_t s = RM_OK;
          if (change == Inserted) {
            s = Insert(f, Numbered(4 * i + 1, 'z'));
          } else {
            char key[8];
            std::snprintf(key, sizeof key, "%04d", 4 * i + 2);
            s = Get(f, RM_GET_EQUAL, 0, key).status;
            if (s == RM_OK) s = change == Updated ? Update(f, Numbered(4 * i + 2, 'u')) : Delete(f);
          }
          if (s != RM_OK) return 3;
          self.Send('c');
        }
        return 0;
      });
      File reader;
      ASSERT_EQ(Open(reader, path, RM_MODE_READ_ONLY), RM_OK);
      int missed = 0;
      for (int i = 0; i < kRounds; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "%04d", 4 * i);
        // Records whose number is a multiple of four are never changed, so every round's starting
        // record exists. Round 5 stands on 0020; the child then inserts 0021, or updates or
        // deletes 0022.
        ASSERT_EQ(Get(reader, RM_GET_GREATER_OR_EQUAL, 0, key).record.substr(0, 4), key);
        other.Send('g');
        ASSERT_EQ(other.Receive(), 'c') << "round " << i;
        // By default a step may miss a commit for kReadAheadMs after its rows arrive. Sleeping one
        // millisecond past that puts this step where it must see the commit.
        if (!strict) std::this_thread::sleep_for(std::chrono::milliseconds(kReadAheadMs + 1));
        // For round 5 these are 0021 filled with 'z', 0022 filled with 'u', or 0024 filled with
        // 'a' once 0022 is gone.
        const std::string expected = change == Inserted  ? Numbered(4 * i + 1, 'z')
                                     : change == Updated ? Numbered(4 * i + 2, 'u')
                                                         : Numbered(4 * i + 4, 'a');
        // Misses are counted rather than asserted, so all 300 rounds run and the failure reports
        // how many missed.
        if (Get(reader, RM_GET_NEXT, 0).record != expected) ++missed;
      }
      EXPECT_EQ(missed, 0) << "steps that did not see the commit, of " << kRounds;
      EXPECT_EQ(other.Finish({"open", "hear the reader", "change the record"}), "done");
      Reset();
    }
  }
}

// Each writer round inserts an odd record, rewrites an even one with a new fill, and deletes the
// odd one again. In round 123, for example, the odd record is 0047, the fill is 'e' and the even
// record is 0046.
TEST_P(Processes, ReaderWalksWhileAWriterChangesTheFile) {
  Child writer([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    self.Send('r');
    // The loop ends once the parent's 's' is pending, or after 100000 rounds.
    for (int round = 0; !self.Pending() && round < 100000; ++round) {
      const int odd = 1 + 2 * (round % 100);
      const char fill = static_cast<char>('b' + round % 20);
      if (Insert(f, Numbered(odd, fill)) != RM_OK) return 2;
      const int even = 2 * (round % 100);
      // key holds four digits and the terminator; the even and odd numbers stay between 0 and 199.
      char key[5];
      std::snprintf(key, sizeof key, "%04d", even);
      if (Get(f, RM_GET_EQUAL, 0, key).status != RM_OK) return 3;
      if (Update(f, Numbered(even, fill)) != RM_OK) return 4;
      char oddKey[5];
      std::snprintf(oddKey, sizeof oddKey, "%04d", odd);
      if (Get(f, RM_GET_EQUAL, 0, oddKey).status != RM_OK || Delete(f) != RM_OK) return 5;
    }
    return 0;
  });
  ASSERT_EQ(writer.Receive(), 'r');
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  std::set<char> fills;
  int odds = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // There are at least 15 walks. Beyond that, walks go on until three distinct fill bytes and one
  // odd record have been seen, or until 10 seconds have passed.
  for (int walk = 0;
       walk < 15 || ((fills.size() < 3 || odds == 0) && std::chrono::steady_clock::now() < deadline);
       ++walk) {
    std::string last;
    int evens = 0;
    for (Read r = Get(f, RM_GET_FIRST, 0); r.status == RM_OK; r = Get(f, RM_GET_NEXT, 0)) {
      ASSERT_TRUE(Whole(r.record)) << "torn record " << r.record;
      // last starts empty, which sorts before any head. Heads that strictly rise mean no record
      // was seen twice or out of order within one walk.
      ASSERT_LT(last, r.record.substr(0, 4)) << "key order";
      last = r.record.substr(0, 4);
      const int n = std::atoi(last.c_str());
      if (n % 2 == 0)
        ++evens;
      else
        ++odds;
      // Byte 4 is the fill byte, so fills collects the 'a' from SetUp and each writer fill seen.
      fills.insert(r.record[4]);
    }
    // Even records are only ever updated, never deleted, so each walk must count all 100.
    EXPECT_EQ(evens, 100) << "every record the writer never deletes is seen on each walk";
  }
  writer.Send('s');
  EXPECT_EQ(
      writer.Finish({"open", "insert an odd key", "read an even key", "update it", "delete the odd key"}),
      "done");
  EXPECT_GE(fills.size(), 3u) << "the walks saw the writer's updates";
  EXPECT_GT(odds, 0) << "and its inserts";
}

// The child locks 0002 and later 0004. Only the locked record is refused to the parent: unlocked
// reads pass, while writes and locked direct reads of the held record are refused. A waiting lock
// returns once the child unlocks.
TEST_P(Processes, RecordLockHeldByAnotherProcess) {
  Child holder([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0002").status != RM_OK) return 2;
    self.Send('l');
    if (self.Receive() != 'n') return 3;
    // The next locked read through the same block ends the first lock.
    if (Get(f, RM_GET_NEXT + RM_LOCK_NOWAIT, 0).status != RM_OK) return 4;
    self.Send('l');
    if (self.Receive() != 'u') return 5;
    // The 300 ms pause before unlocking makes the parent's wait measurable; the parent expects it
    // to last at least 200 ms.
    usleep(300 * 1000);
    uint32_t n = 0;
    if (RecordManagerCall(RM_UNLOCK, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 6;
    // Waits for 'x', so the child keeps its file open until the parent is done.
    self.Receive();
    return 0;
  });
  ASSERT_EQ(holder.Receive(), 'l');
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0002").status, RM_RECORD_LOCKED);
  // This locks 0004 through f; the unlock below frees it again before the child moves its lock
  // there.
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0004").status, RM_OK) << "other records are free";
  uint32_t none = 0;
  ASSERT_EQ(RecordManagerCall(RM_UNLOCK, f.block, nullptr, &none, nullptr, 0, 0), RM_OK);
  // f now stands on 0002 without a lock, so the Update and Delete below aim at the child's record.
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "0002").status, RM_OK) << "a read without a lock is not held up";
  EXPECT_EQ(Update(f, Numbered(2, 'q')), RM_RECORD_LOCKED);
  EXPECT_EQ(Delete(f), RM_RECORD_LOCKED);
  int32_t position = Position(f);
  EXPECT_EQ(GetDirect(f, position, 0, RM_LOCK_NOWAIT).status, RM_RECORD_LOCKED);
  EXPECT_EQ(GetDirect(f, position, 0).status, RM_OK);

  holder.Send('n');
  ASSERT_EQ(holder.Receive(), 'l');
  // The parent now holds 0002's lock, and the child holds 0004.
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0002").status, RM_OK)
      << "released by the next locked read";
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0004").status, RM_RECORD_LOCKED);
  holder.Send('u');
  const auto start = std::chrono::steady_clock::now();
  // After the wait returns, the parent holds 0004's lock, which is why its Update of 0004 goes
  // through.
  Read r = Get(f, RM_GET_EQUAL + RM_LOCK_WAIT, 0, "0004");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, RM_OK);
  EXPECT_GE(waited, std::chrono::milliseconds(200)) << "+100 waited for the holder";
  EXPECT_EQ(Update(f, Numbered(4, 'w')), RM_OK);
  // 'x' lets the child return.
  holder.Send('x');
  EXPECT_EQ(holder.Finish({"open", "lock 0002", "hear n", "lock the next record", "hear u", "unlock"}),
            "done");
}

TEST_P(Processes, AKilledHolderLeavesNoLock) {
  Child holder([&](Child& self) {
    File f;
    if (Open(f, path_, RM_MODE_NORMAL) != RM_OK) return 1;
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status != RM_OK) return 2;
    self.Send('l');
    // pause keeps the child, and its lock, alive until the parent kills it.
    pause();
    return 0;
  });
  ASSERT_EQ(holder.Receive(), 'l');
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0010").status, RM_RECORD_LOCKED);
  holder.Kill();
  holder.Wait();
  // The kernel drops a dead process's lock-file locks at once; a server
  // ends the dead client's session, and its locks, once it reads the
  // closed connection: the read that waits for a lock (+100) gets it then.
  const int bias = OnServer() ? RM_LOCK_WAIT : RM_LOCK_NOWAIT;
  EXPECT_EQ(Get(f, RM_GET_EQUAL + bias, 0, "0010").status, RM_OK);
  // The update goes through only if the parent now holds 0010's lock.
  EXPECT_EQ(Update(f, Numbered(10, 'k')), RM_OK);
}

// The child locks 0020 through one block and 0022 through another. Closing the first block frees
// only 0020; Reset then frees 0022.
TEST_P(Processes, CloseAndResetReleaseLocks) {
  Child holder([&](Child& self) {
    File a, b;
    if (Open(a, path_) != RM_OK || Open(b, path_) != RM_OK) return 1;
    if (Get(a, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020").status != RM_OK) return 2;
    if (Get(b, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0022").status != RM_OK) return 3;
    self.Send('l');
    self.Receive();
    if (Close(a) != RM_OK) return 4;
    self.Send('c');
    self.Receive();
    if (Reset() != RM_OK) return 5;
    self.Send('r');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(holder.Receive(), 'l');
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020").status, RM_RECORD_LOCKED);
  holder.Send('c');
  ASSERT_EQ(holder.Receive(), 'c');
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020").status, RM_OK) << "Close released it";
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0022").status, RM_RECORD_LOCKED);
  holder.Send('r');
  ASSERT_EQ(holder.Receive(), 'r');
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0022").status, RM_OK) << "Reset released it";
  // 'x' lets the child return.
  holder.Send('x');
  EXPECT_EQ(holder.Finish({"open twice", "lock 0020 through a", "lock 0022 through b", "close a", "reset"}),
            "done");
}

// The child begins a transaction, inserts the 50 odd records 0001 to 0099 and deletes 0000, then
// is killed before ending it. None of this may remain.
TEST_P(Processes, AKilledWriterLeavesTheFileAsItWas) {
  Child writer([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    uint32_t n = 0;
    if (RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 2;
    for (int i = 1; i < 100; i += 2)
      if (Insert(f, Numbered(i, 'x')) != RM_OK) return 3;
    if (Get(f, RM_GET_FIRST, 0).status != RM_OK || Delete(f) != RM_OK) return 4;
    self.Send('w');
    pause();
    return 0;
  });
  ASSERT_EQ(writer.Receive(), 'w');
  writer.Kill();
  writer.Wait();
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  int16_t status;
  // The value read at offset 6 of the Stat answer must be 100, the count SetUp inserted, not 149
  // (100 + 50 - 1).
  EXPECT_EQ(Le32(Stat(f, status), 6), 100u);
  EXPECT_EQ(Get(f, RM_GET_FIRST, 0).record, Numbered(0, 'a'));
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "0001").status, RM_KEY_NOT_FOUND);
  // A successful insert shows that the dead child's transaction holds nothing.
  EXPECT_EQ(Insert(f, Numbered(1, 'y')), RM_OK) << "no write lock left behind";
}

TEST_P(Processes, AnotherProcessesTransactionBlocksWritesNotReads) {
  // Set before the fork, so the child inherits it too; TearDown clears it.
  setenv("RECMGR_BUSY_TIMEOUT_MS", "150", 1);
  Child writer([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    uint32_t n = 0;
    if (RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 2;
    if (Insert(f, Numbered(3, 't')) != RM_OK) return 3;
    self.Send('t');
    self.Receive();
    if (RecordManagerCall(RM_END_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 4;
    self.Send('e');
    return 0;
  });
  ASSERT_EQ(writer.Receive(), 't');
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  // While the child's transaction is open, this insert answers RM_FILE_LOCKED; reads still pass
  // but do not see 0003.
  EXPECT_EQ(Insert(f, Numbered(5, 'p')), RM_FILE_LOCKED);
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "0003").status, RM_KEY_NOT_FOUND) << "uncommitted work is not seen";
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "0002").status, RM_OK);
  writer.Send('c');
  ASSERT_EQ(writer.Receive(), 'e');
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "0003").status, RM_OK);
  EXPECT_EQ(Insert(f, Numbered(5, 'p')), RM_OK);
  EXPECT_EQ(writer.Finish({"open", "begin a transaction", "insert 0003", "end the transaction"}), "done");
}

TEST_P(Processes, AWriteWaitingForAnotherProcesssHoldsUpNoOtherThread) {
  // Set before the fork, so both processes run with it.
  setenv("RECMGR_BUSY_TIMEOUT_MS", "20000", 1);  // the wait outlasts the other thread's reads
  // Three transactions, each begun and ended when told, holding the write
  // lock in between.
  Child writer([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    uint32_t n = 0;
    // The child inserts 0003, 0005 and 0011 in turn, one per transaction. Before each begin and
    // each end it waits for the parent.
    for (int number : {3, 5, 11}) {
      self.Receive();
      if (RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 2;
      if (Insert(f, Numbered(number, 't')) != RM_OK) return 3;
      self.Send('t');
      self.Receive();
      if (RecordManagerCall(RM_END_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != RM_OK) return 4;
      self.Send('e');
    }
    return 0;
  });
  Watchdog watchdog(std::chrono::seconds(60), "a write waiting beside another thread");
  File waiter, other;
  ASSERT_EQ(Open(waiter, path_), RM_OK);
  ASSERT_EQ(Open(other, path_), RM_OK);
  // The waiter stands on 0002, so the update case rewrites that record.
  ASSERT_EQ(Get(waiter, RM_GET_EQUAL, 0, "0002").status, RM_OK);
  // An insert, an update, and an insert inside this process's transaction,
  // from one thread, each waiting for the write lock while the other thread
  // reads.
  uint32_t none = 0;
  // Runs a transaction call on the waiter block, with no buffers.
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, waiter.block, nullptr, &none, nullptr, 0, 0); };
  for (const char* what : {"insert", "update", "insert in a transaction"}) {
    SCOPED_TRACE(what);
    writer.Send('b');
    ASSERT_EQ(writer.Receive(), 't');
    std::atomic<bool> started{false};
    // Only the third name contains "transaction". Of the other two, a leading 'i' picks the insert
    // of 0007, and otherwise the update of 0002 to fill 'u'.
    const bool inTransaction = std::string(what).find("transaction") != std::string::npos;
    if (inTransaction) {
      // The waiter's transaction begins while the child holds the write lock; only the insert
      // inside it is expected to wait.
      ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
    }
    auto write = std::async(std::launch::async, [&] {
      started = true;
      if (inTransaction) return Insert(waiter, Numbered(9, 'x'), -1);
      return what[0] == 'i' ? Insert(waiter, Numbered(7, 'w'), -1) : Update(waiter, Numbered(2, 'u'));
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the write waits";
    Clock::duration slowest{};
    for (int round = 0; round < 20; ++round) {
      const auto start = Clock::now();
      const Read first = Get(other, RM_GET_FIRST, 0);
      const Read next = Get(other, RM_GET_NEXT, 0);
      slowest = std::max(slowest, Clock::now() - start);
      ASSERT_EQ(first.status, RM_OK);
      ASSERT_EQ(next.status, RM_OK);
    }
    EXPECT_LT(slowest, std::chrono::milliseconds(500)) << "one round of two reads";
    EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still waiting";
    // 'c' makes the child end its transaction, after which the waiting write must finish within 10
    // seconds.
    writer.Send('c');
    ASSERT_EQ(writer.Receive(), 'e');
    ASSERT_EQ(write.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(write.get(), RM_OK);
    if (inTransaction) {
      EXPECT_EQ(tx(RM_END_TRANSACTION), RM_OK);
    }
  }
  EXPECT_EQ(writer.Finish({"open", "begin a transaction", "insert", "end the transaction"}), "done");
  // Afterwards 0003, 0005 and 0011 from the child and 0007 and 0009 from the waiter are all
  // present, and 0002 carries fill 'u'.
  for (const char* key : {"0003", "0005", "0007", "0009", "0011"})
    EXPECT_EQ(Get(other, RM_GET_EQUAL, 0, key).status, RM_OK) << key;
  EXPECT_EQ(Get(other, RM_GET_EQUAL, 0, "0002").record, Numbered(2, 'u'));
}

TEST_P(Processes, ExclusiveOpenByAnotherProcess) {
  Child owner([&](Child& self) {
    File f;
    if (Open(f, path_, RM_MODE_EXCLUSIVE) != RM_OK) return 1;
    self.Send('x');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(owner.Receive(), 'x');
  File f;
  // While the child's exclusive open stands, a normal open from this process answers
  // RM_FILE_LOCKED.
  EXPECT_EQ(Open(f, path_), RM_FILE_LOCKED);
  owner.Send('q');
  EXPECT_EQ(owner.Finish({"open exclusively"}), "done");
  EXPECT_EQ(Open(f, path_), RM_OK) << "the exclusive lock went with the process";
}

// This instantiates the Processes tests; inside them, OnServer() picks the server-only steps.
RECMGR_BOTH_STORAGES(Processes);

// A walk of a local file reads rows ahead; each step must still find what a
// read would find then: every commit of another process that finished
// before it, every write of another block of this process, committed or
// inside the process's transaction, and nothing of a transaction rolled back.
class LocalReadAhead : public LocalRecmgrTest {
 protected:
  // Change picks which record the writer touches and how.
  enum class Change { Insert, Update, Delete };
  // Who picks where the change comes from: a forked process, another block, another block inside a
  // transaction it keeps open, or a transaction that is aborted.
  enum class Who { OtherProcess, OtherBlock, OtherBlockInTransaction, RolledBack };

  // Records 0, 2 ... 198; nothing left open.
  std::string MakeFile(const std::string& name) {
    const std::string path = Path(name);
    File f;
    // These are EXPECT rather than ASSERT checks because the helper returns a value, and gtest's
    // ASSERT macros only work in functions returning void.
    EXPECT_EQ(Create(path, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
    EXPECT_EQ(Open(f, path), RM_OK);
    uint32_t n = 0;
    EXPECT_EQ(RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0), RM_OK);
    for (int r = 0; r < 200; r += 2) EXPECT_EQ(Insert(f, Numbered(r, 'a')), RM_OK);
    EXPECT_EQ(RecordManagerCall(RM_END_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0), RM_OK);
    // Closing everything lets a Child be forked after this returns.
    Reset();
    return path;
  }

  // The change to records 21 or 22, from a block of its own.
  static int16_t Apply(File& f, Change change) {
    if (change == Change::Insert) return Insert(f, Numbered(21, 'z'));
    // For update and delete the block must first stand on 0022; if that read fails, its status is
    // returned as is.
    const int16_t s = Get(f, RM_GET_EQUAL, 0, "0022").status;
    if (s != RM_OK) return s;
    return change == Change::Update ? Update(f, Numbered(22, 'u')) : Delete(f);
  }
  // Gives the record a reader standing on 0020 must find next after Apply: 0021 filled with 'z',
  // 0022 filled with 'u', or 0024 once 0022 is deleted.
  static std::string AfterTwenty(Change change) {
    return change == Change::Insert   ? Numbered(21, 'z')
           : change == Change::Update ? Numbered(22, 'u')
                                      : Numbered(24, 'a');
  }

  // A walk of `rows` records from `from`; the last one read.
  static std::string Walk(File& f, int rows, const std::string& from = "0000") {
    // Walk(f, 11) from 0000 reads 0000 through 0020 and returns Numbered(20, 'a'). A failing
    // status comes back as text, so the assertion message shows it.
    Read r = Get(f, RM_GET_GREATER_OR_EQUAL, 0, from);
    for (int i = 1; i < rows && r.status == RM_OK; ++i) r = Get(f, RM_GET_NEXT, 0);
    return r.status == RM_OK ? r.record : "status " + std::to_string(r.status);
  }

  // Sends a transaction call such as begin, end or abort on f's block, with no buffers.
  static int16_t Transaction(File& f, int op) {
    uint32_t n = 0;
    return RecordManagerCall(op, f.block, nullptr, &n, nullptr, 0, 0);
  }
};

TEST_F(LocalReadAhead, EveryStepSeesWhatChangedAheadOfIt) {
  // round numbers the twelve cases (four sources times three changes), gives each its own file and
  // marks the first case.
  int round = 0;
  for (const Who who : {Who::OtherProcess, Who::OtherBlock, Who::OtherBlockInTransaction, Who::RolledBack})
    for (const Change change : {Change::Insert, Change::Update, Change::Delete}) {
      SCOPED_TRACE("who " + std::to_string(static_cast<int>(who)) + ", change " +
                   std::to_string(static_cast<int>(change)));
      const std::string path = MakeFile("ahead" + std::to_string(++round) + ".dat");
      std::unique_ptr<Child> other;
      if (who == Who::OtherProcess)
        other = std::make_unique<Child>([&](Child& self) {
          File f;
          if (Open(f, path) != RM_OK) return 1;
          if (self.Receive() != 'g') return 2;
          if (Apply(f, change) != RM_OK) return 3;
          self.Send('c');
          return 0;
        });
      File reader, writer;
      ASSERT_EQ(Open(reader, path), RM_OK);
      ASSERT_EQ(Open(writer, path), RM_OK);
      // A first walk of 60 records: the next one reads that many at once
      // (without it, a walk reads 2, 4, 8 ... records ahead as it goes:
      // the first round).
      if (round > 1) {
        // Sixty records from 0000 end on 0118.
        ASSERT_EQ(Walk(reader, 60), Numbered(118, 'a'));
      }
      if (who == Who::RolledBack) {
        // Rows read ahead inside the transaction, after its write, are gone
        // with it.
        ASSERT_EQ(Transaction(writer, RM_BEGIN_TRANSACTION), RM_OK);
        // With the change applied inside the open transaction, the reader walks to 0020.
        ASSERT_EQ(Apply(writer, change), RM_OK);
        ASSERT_EQ(Walk(reader, 11), Numbered(20, 'a'));
        ASSERT_EQ(Transaction(writer, RM_ABORT_TRANSACTION), RM_OK);
        // The abort undoes each kind of change, so in all three cases the next record is 0022
        // filled with 'a'.
        EXPECT_EQ(Get(reader, RM_GET_NEXT, 0).record, Numbered(22, 'a'));
        continue;
      }
      if (who == Who::OtherBlockInTransaction) {
        ASSERT_EQ(Transaction(writer, RM_BEGIN_TRANSACTION), RM_OK);
      }
      // The reader stands on 0020 before the change is made.
      ASSERT_EQ(Walk(reader, 11), Numbered(20, 'a'));
      if (who == Who::OtherProcess) {
        other->Send('g');
        ASSERT_EQ(other->Receive(), 'c');
      } else {
        ASSERT_EQ(Apply(writer, change), RM_OK);
      }
      // For OtherBlockInTransaction the writer's transaction is still open here, so this step must
      // see an uncommitted write of this same process.
      EXPECT_EQ(Get(reader, RM_GET_NEXT, 0).record, AfterTwenty(change));
      if (who == Who::OtherBlockInTransaction) {
        ASSERT_EQ(Transaction(writer, RM_END_TRANSACTION), RM_OK);
      }
      // other exists only when a forked process made the change.
      if (other) {
        EXPECT_EQ(other->Finish({"open", "hear the reader", "change the records"}), "done");
      }
      // Reset closes reader and writer before the next case builds its file.
      Reset();
    }
}

// Past the last record a walk answers 9 from what it read ahead, until
// another process adds a record there.
TEST_F(LocalReadAhead, TheEndMovesWithAnotherProcesssInsert) {
  const std::string path = MakeFile("end.dat");
  Child other([&](Child& self) {
    File f;
    if (Open(f, path) != RM_OK) return 1;
    if (self.Receive() != 'g') return 2;
    if (Insert(f, Numbered(199, 'z')) != RM_OK) return 3;
    self.Send('c');
    return 0;
  });
  File reader;
  ASSERT_EQ(Open(reader, path), RM_OK);
  // A hundred records from 0000 end on 0198, the last one.
  ASSERT_EQ(Walk(reader, 100), Numbered(198, 'a'));
  // Reads ahead past the last of the 50 records from 100.
  ASSERT_EQ(Walk(reader, 50, "0100"), Numbered(198, 'a'));
  // Past 0198, Next answers RM_END_OF_FILE.
  EXPECT_EQ(Get(reader, RM_GET_NEXT, 0).status, RM_END_OF_FILE);
  other.Send('g');
  ASSERT_EQ(other.Receive(), 'c');
  // Once the child has inserted 0199, the same walk's Next finds it instead of answering the end
  // again.
  EXPECT_EQ(Get(reader, RM_GET_NEXT, 0).record, Numbered(199, 'z'));
  EXPECT_EQ(other.Finish({"open", "hear the reader", "insert"}), "done");
}

}  // namespace
}  // namespace rmtest
