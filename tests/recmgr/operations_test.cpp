// Operations and statuses of the record manager within one process.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recmgr_test_support.h"

namespace rmtest {
namespace {

using namespace std::string_literals;

// Record length of the Operations file. Stat reports it as the 16-bit value at offset 0, and a
// full read sets the data length to it.
constexpr uint16_t kLen = 20;

// Key 0: bytes 1-4, unique, not modifiable. Key 1: bytes 5-7, duplicates,
// modifiable.
std::string TwoKeySpec() { return MakeSpec(kLen, {{{1, 4, 0}}, {{5, 3, 0x01 | 0x02}}}); }

// Fixture for the Operations tests. Each test starts with a fresh two-key file that is already
// open in f_ and holds three records.
class Operations : public RecmgrTest {
 protected:
  // The records go in as 0004BBB, 0002AAA, 0006AAA. By key 0 they read 0002, 0004, 0006, while
  // their positions follow insertion order: 0004 at 1, 0002 at 2, 0006 at 3, as the transaction
  // test checks. Along the duplicates key 1, the two AAA records come 0002 then 0006, and 0004BBB
  // follows them.
  void SetUp() override {
    RecmgrTest::SetUp();
    // When the base setup skipped the test or failed fatally, the file is never created, so the
    // rest of setup is left out.
    if (IsSkipped() || HasFatalFailure()) return;
    path_ = Path("data.dat");
    ASSERT_EQ(Create(path_, TwoKeySpec()), RM_OK);
    ASSERT_EQ(Open(f_, path_), RM_OK);
    // A fatal failure in any insert ends SetUp, and gtest then skips the test body.
    for (const char* r : {"0004BBBfour", "0002AAAtwo", "0006AAAsix"})
      ASSERT_EQ(Insert(f_, Rec(r, kLen)), RM_OK);
  }
  // Path of the data file, used again by tests that open it through further handles.
  std::string path_;
  // Handle opened in SetUp and shared by the steps of each test, so where one step leaves its
  // position carries into the next.
  File f_;
};

// Checks each positioning operation against keys 0002, 0004 and 0006. A hit returns the record and
// puts its key in the key buffer. A miss, whether key not found or end of file, leaves no current
// record; Next or Previous running off an end behaves differently. For example, GREATER_OR_EQUAL
// 0003 has no exact match and finds 0004, while LESS_OR_EQUAL 0001 lies below 0002 and answers end
// of file.
TEST_P(Operations, PositioningTable) {
  struct Case {
    uint16_t op;
    const char* key;
    int16_t status;
    const char* found;  // key 0 of the record found
  } cases[] = {
      {RM_GET_EQUAL, "0004", RM_OK, "0004"},
      {RM_GET_EQUAL, "0003", RM_KEY_NOT_FOUND, nullptr},
      {RM_GET_GREATER_OR_EQUAL, "0003", RM_OK, "0004"},
      {RM_GET_GREATER_OR_EQUAL, "0004", RM_OK, "0004"},
      {RM_GET_GREATER_OR_EQUAL, "0007", RM_END_OF_FILE, nullptr},
      {RM_GET_GREATER, "0004", RM_OK, "0006"},
      {RM_GET_GREATER, "0006", RM_END_OF_FILE, nullptr},
      {RM_GET_LESS_OR_EQUAL, "0005", RM_OK, "0004"},
      {RM_GET_LESS_OR_EQUAL, "0004", RM_OK, "0004"},
      {RM_GET_LESS_OR_EQUAL, "0001", RM_END_OF_FILE, nullptr},
      {RM_GET_LESS, "0004", RM_OK, "0002"},
      {RM_GET_LESS, "0002", RM_END_OF_FILE, nullptr},
      {RM_GET_FIRST, "", RM_OK, "0002"},
      {RM_GET_LAST, "", RM_OK, "0006"},
  };
  for (const Case& c : cases) {
    // The cases share one loop, so each failure is labelled with the numeric operation and the
    // key. First and Last pass an empty key.
    SCOPED_TRACE(std::to_string(c.op) + " " + c.key);
    Read r = Get(f_, c.op, 0, c.key);
    EXPECT_EQ(r.status, c.status);
    if (c.found) {
      // The whole kLen-byte record comes back, not just its key.
      EXPECT_EQ(r.record.size(), kLen);
      EXPECT_EQ(r.record.substr(0, 4), c.found);
      EXPECT_EQ(r.key.substr(0, 4), c.found) << "the key buffer gets the found key";
    } else {
      // These checks run after every miss, including misses that follow earlier hits on the same
      // handle. They show that the failed positioning cleared the current record rather than
      // leaving the previous one in place.
      EXPECT_EQ(Get(f_, RM_GET_NEXT, 0).status, RM_INVALID_POSITIONING) << "no current record after a miss";
      EXPECT_EQ(Update(f_, Rec("0004BBBx", kLen)), RM_INVALID_POSITIONING);
      EXPECT_EQ(Delete(f_), RM_INVALID_POSITIONING);
    }
  }
}

TEST_P(Operations, NextAndPreviousWalkAndStopAtTheEnds) {
  // Each step: the operation and the record head it finds ("" for status 9).
  // A step that answers 9 stays on its record, past the end it went towards:
  // the step back finds that record again, at either end and along a unique
  // key (0) as along a duplicates key (1).
  struct Step {
    uint16_t op;
    const char* head;
  };
  // Every case opens with First, Last or Equal, so it does not depend on where the previous case
  // left the shared handle.
  struct Case {
    int8_t key;
    std::vector<Step> steps;
  } cases[] = {
      {0,
       {{RM_GET_FIRST, "0002"},
        {RM_GET_NEXT, "0004"},
        {RM_GET_NEXT, "0006"},
        {RM_GET_NEXT, ""},
        {RM_GET_NEXT, ""},
        {RM_GET_PREVIOUS, "0006"},
        {RM_GET_PREVIOUS, "0004"},
        {RM_GET_PREVIOUS, "0002"},
        {RM_GET_PREVIOUS, ""},
        {RM_GET_NEXT, "0002"},
        {RM_GET_NEXT, "0004"}}},
      {0, {{RM_GET_LAST, "0006"}, {RM_GET_NEXT, ""}, {RM_GET_PREVIOUS, "0006"}, {RM_GET_NEXT, ""}}},
      {1,
       {{RM_GET_FIRST, "0002AAA"},
        {RM_GET_PREVIOUS, ""},
        {RM_GET_NEXT, "0002AAA"},
        {RM_GET_NEXT, "0006AAA"},
        {RM_GET_NEXT, "0004BBB"},
        {RM_GET_NEXT, ""},
        {RM_GET_PREVIOUS, "0004BBB"},
        {RM_GET_PREVIOUS, "0006AAA"},
        {RM_GET_PREVIOUS, "0002AAA"}}},
      {1, {{RM_GET_EQUAL, "0002AAA"}, {RM_GET_PREVIOUS, ""}, {RM_GET_NEXT, "0002AAA"}}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // The key "AAA" is passed on every step, but only the Equal step of the last case depends on
      // it. That step finds the first AAA duplicate, 0002AAA.
      const Read r = Get(f_, step.op, c.key, "AAA");
      const std::string head = step.head;
      // An empty head marks a step expected to answer end of file; no record content is checked
      // for it.
      if (head.empty()) {
        EXPECT_EQ(r.status, RM_END_OF_FILE) << "key " << int(c.key) << " step " << i;
      } else {
        ASSERT_EQ(r.status, RM_OK) << "key " << int(c.key) << " step " << i;
        EXPECT_EQ(r.record.substr(0, head.size()), head) << "key " << int(c.key) << " step " << i;
        // The key buffer holds the key being walked. For key 0 that is the first four bytes of the
        // head; for key 1 it is the three bytes after them, so head 0006AAA gives AAA.
        EXPECT_EQ(r.key.substr(0, c.key == 0 ? 4 : 3), head.substr(c.key == 0 ? 0 : 4, c.key == 0 ? 4 : 3));
      }
    }
  }
  // The last case left the handle positioned along key 1. A Next along key 0 is therefore refused
  // with a different-key status instead of switching keys.
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 0).status, RM_DIFFERENT_KEY_NUMBER);
}

// Pairs each failure status with a call that provokes it. The cases run in order on shared
// handles. The unmodifiable-key case positions first, because an update needs a current record.
// Cases that must have no current record use fresh, a second handle that never positions.
TEST_P(Operations, StatusTable) {
  // forged starts as a copy of the valid f_ and then has bytes 8 to 11 overwritten. garbage is
  // filled with 0xA5 throughout. zero and never stay as constructed.
  File garbage, zero, never, fresh, forged = f_;
  std::memset(garbage.block, 0xA5, sizeof garbage.block);
  std::memset(forged.block + 8, 0xFF, 4);  // the right magic, a slot that does not exist
  ASSERT_EQ(Open(fresh, path_), RM_OK);
  struct Case {
    const char* what;
    int16_t status;
    std::function<int16_t()> call;
  } cases[] = {
      {"unknown operation", RM_INVALID_OPERATION, [&] { return Get(f_, 16, 0).status; }},
      {"lock bias on insert", RM_INVALID_OPERATION,
       [&] {
         std::string d = Rec("0010", kLen);
         uint32_t n = kLen;
         // RM_INSERT and RM_LOCK_WAIT are summed into one operation code. The call is expected to
         // be refused as invalid rather than insert 0010.
         return RecordManagerCall(RM_INSERT + RM_LOCK_WAIT, f_.block, d.data(), &n, nullptr, 0, 0);
       }},
      {"zeroed block", RM_FILE_NOT_OPEN, [&] { return Get(zero, RM_GET_FIRST, 0).status; }},
      {"garbage block", RM_FILE_NOT_OPEN, [&] { return Get(garbage, RM_GET_FIRST, 0).status; }},
      {"forged slot number", RM_FILE_NOT_OPEN, [&] { return Get(forged, RM_GET_FIRST, 0).status; }},
      {"null block", RM_FILE_NOT_OPEN,
       [&] {
         uint32_t n = 0;
         // A null block with a zero data length must answer file-not-open. The next case goes
         // further and also passes a null length pointer.
         return RecordManagerCall(RM_GET_FIRST, nullptr, nullptr, &n, nullptr, 0, 0);
       }},
      {"null everything", RM_FILE_NOT_OPEN,
       [&] { return RecordManagerCall(RM_STAT, nullptr, nullptr, nullptr, nullptr, 0, 0); }},
      {"key number beyond the keys", RM_INVALID_KEY_NUMBER, [&] { return Get(f_, RM_GET_FIRST, 2).status; }},
      {"negative key number", RM_INVALID_KEY_NUMBER,
       [&] { return Get(f_, RM_GET_EQUAL, -1, "0002").status; }},
      {"next before any positioning", RM_INVALID_POSITIONING,
       [&] { return Get(fresh, RM_GET_NEXT, 0).status; }},
      {"update without a current record", RM_INVALID_POSITIONING,
       [&] { return Update(fresh, Rec("0002AAA", kLen)); }},
      {"duplicate unique key", RM_DUPLICATE_KEY, [&] { return Insert(f_, Rec("0002CCC", kLen)); }},
      {"short record on insert", RM_DATA_BUFFER_TOO_SHORT, [&] { return Insert(f_, "0010"); }},
      {"insert with a bad key number", RM_INVALID_KEY_NUMBER,
       [&] { return Insert(f_, Rec("0010", kLen), 5); }},
      {"unmodifiable key changed", RM_KEY_NOT_MODIFIABLE,
       [&] {
         // Positioning on 0002 first makes the update's only fault the change of key 0 from 0002
         // to 0003. TwoKeySpec made key 0 unmodifiable.
         Get(f_, RM_GET_EQUAL, 0, "0002");
         return Update(f_, Rec("0003AAAtwo", kLen));
       }},
      {"get direct at no record", RM_INVALID_RECORD_ADDRESS, [&] { return GetDirect(f_, 999, 0).status; }},
      {"get direct at zero", RM_INVALID_RECORD_ADDRESS, [&] { return GetDirect(f_, 0, 0).status; }},
      {"get direct at a negative position", RM_INVALID_RECORD_ADDRESS,
       [&] { return GetDirect(f_, -7, 0).status; }},
      {"end without begin", RM_TRANSACTION_ERROR,
       [&] {
         uint32_t n = 0;
         // End on a handle with no transaction begun answers a transaction error. The data pointer
         // is null and the length is zero because these operations carry no data.
         return RecordManagerCall(RM_END_TRANSACTION, f_.block, nullptr, &n, nullptr, 0, 0);
       }},
      {"abort without begin", RM_TRANSACTION_ERROR,
       [&] {
         uint32_t n = 0;
         return RecordManagerCall(RM_ABORT_TRANSACTION, f_.block, nullptr, &n, nullptr, 0, 0);
       }},
      {"open a missing file", RM_FILE_NOT_FOUND, [&] { return Open(never, Path("missing.dat")); }},
      {"open in a missing directory", RM_FILE_NOT_FOUND, [&] { return Open(never, Path("no/such.dat")); }},
      {"open with an unknown mode", RM_INVALID_KEY_NUMBER, [&] { return Open(never, path_, -9); }},
      {"create over an existing file", RM_FILE_EXISTS, [&] { return Create(path_, TwoKeySpec(), -1); }},
  };
  // EXPECT rather than ASSERT, so every case is reported even after one fails; c.what names the
  // failing case.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.what;
}

// Close invalidates the block it closes and any byte copy of it, while f_ on the same file keeps
// working. Reset then invalidates every handle at once.
TEST_P(Operations, CloseAndResetInvalidateBlocks) {
  File second;
  ASSERT_EQ(Open(second, path_), RM_OK);
  File copy = second;
  EXPECT_EQ(Close(second), RM_OK);
  EXPECT_EQ(Get(second, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN);
  EXPECT_EQ(Get(copy, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN) << "a copy of a closed block is stale";
  EXPECT_EQ(Get(f_, RM_GET_FIRST, 0).status, RM_OK);
  // A reopened block of the same slot does not revive the stale copy.
  ASSERT_EQ(Open(second, path_), RM_OK);
  EXPECT_EQ(Get(copy, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN);
  // Reset succeeds with two handles open and leaves neither usable.
  EXPECT_EQ(Reset(), RM_OK);
  EXPECT_EQ(Get(f_, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN);
  EXPECT_EQ(Get(second, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN);
  // A block invalidated by Reset cannot be closed again; it answers not open.
  EXPECT_EQ(Close(f_), RM_FILE_NOT_OPEN);
}

TEST_P(Operations, UpdateAndDeleteKeepTheWalkGoing) {
  // Equal on key 1 with AAA finds the first AAA duplicate, 0002, and makes it current along key 1.
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 1, "AAA").record.substr(0, 4), "0002");
  // Moving 0002 from AAA to ZZZ: the walk along key 1 goes on from its new place.
  ASSERT_EQ(Update(f_, Rec("0002ZZZtwo", kLen), 1), RM_OK);
  // Next from the last record answers end of file but stays on 0002ZZZ. That is why the first
  // Previous finds 0002ZZZ again and only the second reaches 0004BBB.
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 1).status, RM_END_OF_FILE);
  EXPECT_EQ(Get(f_, RM_GET_PREVIOUS, 1).record.substr(0, 7), "0002ZZZ");
  EXPECT_EQ(Get(f_, RM_GET_PREVIOUS, 1).record.substr(0, 7), "0004BBB");
  // Deleting leaves no current record, but Next goes on from where it was.
  ASSERT_EQ(Delete(f_), RM_OK);
  // The first Delete removed 0004BBB and cleared the current record, so a second Delete has
  // nothing to remove.
  EXPECT_EQ(Delete(f_), RM_INVALID_POSITIONING);
  // Position reads 0 when nothing is current; real positions start above 0, as PositionsRoundTrip
  // asserts.
  EXPECT_EQ(Position(f_), 0);
  // Next along key 1 starts from where the deleted BBB stood and reaches the next value, ZZZ.
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 1).record.substr(0, 7), "0002ZZZ");
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0004").status, RM_KEY_NOT_FOUND);
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0002").record.substr(7, 3), "two");
}

// Both handles read 0004, then other updates it. That makes f_'s read stale, so f_'s update and
// delete both answer record changed and change nothing until f_ reads again.
TEST_P(Operations, RecordChangedSinceRead) {
  File other;
  ASSERT_EQ(Open(other, path_), RM_OK);
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0004").status, RM_OK);
  ASSERT_EQ(Get(other, RM_GET_EQUAL, 0, "0004").status, RM_OK);
  ASSERT_EQ(Update(other, Rec("0004CCCfour", kLen)), RM_OK);
  EXPECT_EQ(Update(f_, Rec("0004DDDfour", kLen)), RM_RECORD_CHANGED);
  EXPECT_EQ(Delete(f_), RM_RECORD_CHANGED);
  // Read again, the update goes through.
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0004").record.substr(4, 3), "CCC");
  EXPECT_EQ(Update(f_, Rec("0004DDDfour", kLen)), RM_OK);
  // The roles swap: f_'s successful update has now made other's earlier read stale.
  ASSERT_EQ(Delete(other), RM_RECORD_CHANGED);
}

TEST_P(Operations, ShortBuffers) {
  // A data buffer shorter than the record: that many bytes and status 22,
  // and the record is current all the same.
  Read r = Get(f_, RM_GET_EQUAL, 0, "0004", 6);
  EXPECT_EQ(r.status, RM_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(r.record, "0004BB");
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 0).record.substr(0, 4), "0006");
  // A zero-length buffer gets nothing copied, and First still answers data-buffer-too-short.
  r = Get(f_, RM_GET_FIRST, 0, "", 0);
  EXPECT_EQ(r.status, RM_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(r.record, "");
  // A key buffer declared shorter than the key.
  std::string data(64, ' ');
  // The key array is 256 bytes holding "0004" followed by zeros. The declared key length passed
  // with it is what the calls below vary.
  char key[256] = "0004";
  uint32_t n = 64;
  // A declared key length of 3 is below key 0's four bytes, so the read is refused. n is not reset
  // before the next call, which passes a null key buffer of length 0 and is refused too.
  EXPECT_EQ(RecordManagerCall(RM_GET_EQUAL, f_.block, data.data(), &n, key, 3, 0), RM_KEY_BUFFER_TOO_SHORT);
  EXPECT_EQ(RecordManagerCall(RM_GET_EQUAL, f_.block, data.data(), &n, nullptr, 0, 0),
            RM_KEY_BUFFER_TOO_SHORT);
  // n goes back to 64 before each read expected to succeed, because a successful read rewrites it;
  // here it becomes kLen, 20.
  n = 64;
  EXPECT_EQ(RecordManagerCall(RM_GET_EQUAL, f_.block, data.data(), &n, key, 4, 0), RM_OK);
  n = 64;
  // A real key buffer with declared length 0 is accepted, unlike the null buffer with length 0
  // above.
  EXPECT_EQ(RecordManagerCall(RM_GET_EQUAL, f_.block, data.data(), &n, key, 0, 0), RM_OK) << "0: full length";
  EXPECT_EQ(n, kLen);
  // Stat and Get Position into buffers too short for them.
  n = 10;
  // Stat here needs 48 bytes, as the Stat test shows: 16 for the file and 16 for each of the two
  // one-segment keys. A 10-byte buffer is refused, and n is left at 10.
  EXPECT_EQ(RecordManagerCall(RM_STAT, f_.block, data.data(), &n, key, 255, 0), RM_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(n, 10u);
  n = 3;
  // Get Position also refuses a 3-byte data buffer.
  EXPECT_EQ(RecordManagerCall(RM_GET_POSITION, f_.block, data.data(), &n, key, 0, 0),
            RM_DATA_BUFFER_TOO_SHORT);
  n = 2;
  // Get Direct refuses a 2-byte data buffer.
  EXPECT_EQ(RecordManagerCall(RM_GET_DIRECT, f_.block, data.data(), &n, key, 0, 0), RM_DATA_BUFFER_TOO_SHORT);
  // Null data length: nothing written, no crash.
  EXPECT_EQ(RecordManagerCall(RM_GET_FIRST, f_.block, data.data(), nullptr, key, 0, 0),
            RM_DATA_BUFFER_TOO_SHORT);
}

// Walks key 0 and records each record's position and bytes. It then reads each one back by
// position and checks what a deletion does to positions.
TEST_P(Operations, PositionsRoundTripAndStayStable) {
  std::vector<std::pair<int32_t, std::string>> seen;
  // The walk stops at the first status other than OK, which is end of file after 0006. Position is
  // taken right after each read, while that record is current.
  for (Read r = Get(f_, RM_GET_FIRST, 0); r.status == RM_OK; r = Get(f_, RM_GET_NEXT, 0)) {
    const int32_t p = Position(f_);
    ASSERT_GT(p, 0);
    seen.emplace_back(p, r.record);
  }
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& [p, record] : seen) {
    // Get Direct along key 1 returns the same record and fills the key buffer with key 1's bytes.
    // Position stays at p.
    Read d = GetDirect(f_, p, 1);
    ASSERT_EQ(d.status, RM_OK);
    EXPECT_EQ(d.record, record);
    EXPECT_EQ(d.key.substr(0, 3), record.substr(4, 3)) << "the key buffer gets key 1";
    EXPECT_EQ(Position(f_), p);
  }
  // Get Direct makes the record current along the key given.
  ASSERT_EQ(GetDirect(f_, seen[0].first, 1).status, RM_OK);  // 0002AAA
  // Direct to 0002AAA along key 1 makes Next follow key 1's duplicates. The next AAA is 0006; key
  // 0 order would have given 0004.
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 1).record.substr(0, 4), "0006");
  // A deleted record's position answers 43 and is not given to a new record.
  ASSERT_EQ(GetDirect(f_, seen[2].first, 0).status, RM_OK);
  ASSERT_EQ(Delete(f_), RM_OK);
  EXPECT_EQ(GetDirect(f_, seen[2].first, 0).status, RM_INVALID_RECORD_ADDRESS);
  ASSERT_EQ(Insert(f_, Rec("0008AAA", kLen)), RM_OK);
  // Position 3 was freed by the delete, and the new record must not take it.
  EXPECT_NE(Position(f_), seen[2].first);
  // seen[1] is 0004, still at its old position with its old bytes.
  EXPECT_EQ(GetDirect(f_, seen[1].first, 0).record, seen[1].second) << "other positions unchanged";
}

// The insert names key 1 and passes a 255-byte key buffer. Afterwards 0005AAA is current along key
// 1, and the buffer holds its key 1 value.
TEST_P(Operations, InsertMakesTheRecordCurrentAlongItsKey) {
  std::string data = Rec("0005AAAfive", kLen);
  char key[256] = {};
  uint32_t n = kLen;
  ASSERT_EQ(RecordManagerCall(RM_INSERT, f_.block, data.data(), &n, key, 255, 1), RM_OK);
  EXPECT_EQ(std::string(key, 3), "AAA");
  // The AAA duplicates sit in insertion order: 0002, 0006, 0005. Next from 0005, the last AAA,
  // reaches 0004BBB, and two Previous steps come back through 0005 to 0006.
  EXPECT_EQ(Get(f_, RM_GET_NEXT, 1).record.substr(0, 4), "0004") << "after the last AAA comes BBB";
  EXPECT_EQ(Get(f_, RM_GET_PREVIOUS, 1).record.substr(0, 4), "0005");
  EXPECT_EQ(Get(f_, RM_GET_PREVIOUS, 1).record.substr(0, 4), "0006");
}

// Stat answers 16 bytes for the file plus 16 for each key segment. File offset 4 holds the key
// count and offset 6 the record count; offset 2 is expected to hold 1024. Within each segment
// block (at 16 and 32), offset 0 is the position, 2 the length, 4 the flags and 6 the count of
// distinct values.
TEST_P(Operations, StatReportsTheLayoutAndCounts) {
  // Inserting 0001BBB brings the file to four records. Key 1 still has only AAA and BBB.
  ASSERT_EQ(Insert(f_, Rec("0001BBB", kLen)), RM_OK);
  int16_t status;
  std::string s = Stat(f_, status);
  ASSERT_EQ(status, RM_OK);
  ASSERT_EQ(s.size(), 16u + 32u);
  EXPECT_EQ(Le16(s, 0), kLen);
  EXPECT_EQ(Le16(s, 2), 1024);
  EXPECT_EQ(Le16(s, 4), 2);
  EXPECT_EQ(Le32(s, 6), 4u);
  EXPECT_EQ(Le16(s, 16), 1);
  EXPECT_EQ(Le16(s, 18), 4);
  EXPECT_EQ(Le32(s, 16 + 6), 4u) << "key 0: four distinct values";
  // 0x03 is key 1's flags as TwoKeySpec gave them: duplicates 0x01 plus modifiable 0x02.
  EXPECT_EQ(Le16(s, 32 + 4), 0x03);
  EXPECT_EQ(Le32(s, 32 + 6), 2u) << "key 1: AAA and BBB";
  // Updates and deletes keep the counts.
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0004").status, RM_OK);
  // Changing 0004 from BBB to CCC adds a third key 1 value, while BBB survives through 0001BBB.
  ASSERT_EQ(Update(f_, Rec("0004CCC", kLen)), RM_OK);
  s = Stat(f_, status);
  EXPECT_EQ(Le32(s, 32 + 6), 3u);
  ASSERT_EQ(Delete(f_), RM_OK);
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0002").status, RM_OK);
  ASSERT_EQ(Delete(f_), RM_OK);
  // After deleting 0004CCC and 0002AAA, two records remain. That leaves two values for key 0 and
  // two for key 1.
  s = Stat(f_, status);
  EXPECT_EQ(Le32(s, 6), 2u);
  EXPECT_EQ(Le32(s, 16 + 6), 2u);
  EXPECT_EQ(Le32(s, 32 + 6), 2u) << "0006 AAA and 0001 BBB remain";
}

TEST_P(Operations, ReadOnlyOpenRefusesWrites) {
  File ro;
  ASSERT_EQ(Open(ro, path_, RM_MODE_READ_ONLY), RM_OK);
  // A read-only handle refuses writes. Update and Delete are refused even after the Get makes a
  // record current.
  EXPECT_EQ(Insert(ro, Rec("0009", kLen)), RM_ACCESS_DENIED);
  ASSERT_EQ(Get(ro, RM_GET_FIRST, 0).status, RM_OK);
  EXPECT_EQ(Update(ro, Rec("0002AAA", kLen)), RM_ACCESS_DENIED);
  EXPECT_EQ(Delete(ro), RM_ACCESS_DENIED);
  // Accelerated and verify modes open the file and read it as normal mode does.
  for (int8_t mode : {RM_MODE_ACCELERATED, RM_MODE_VERIFY}) {
    File other;
    ASSERT_EQ(Open(other, path_, mode), RM_OK) << int(mode);
    EXPECT_EQ(Get(other, RM_GET_LAST, 0).record.substr(0, 4), "0006");
  }
}

TEST_P(Operations, ExclusiveOpenKeepsOthersOut) {
  // f_ from SetUp still holds the file open and would make the exclusive open below fail, so Reset
  // drops it first.
  Reset();
  File ex, other;
  ASSERT_EQ(Open(ex, path_, RM_MODE_EXCLUSIVE), RM_OK);
  EXPECT_EQ(Open(other, path_), RM_FILE_LOCKED);
  ASSERT_EQ(Close(ex), RM_OK);
  ASSERT_EQ(Open(other, path_), RM_OK);
  // Exclusive is refused in turn once another handle has the file open.
  EXPECT_EQ(Open(ex, path_, RM_MODE_EXCLUSIVE), RM_FILE_LOCKED) << "not while another has it open";
}

TEST_P(Operations, Transactions) {
  uint32_t n = 0;
  // tx refers to f_, so after f_ is reopened it acts on the new block.
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, f_.block, nullptr, &n, nullptr, 0, 0); };
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  // A Begin while a transaction is open is refused; transactions do not nest.
  EXPECT_EQ(tx(RM_BEGIN_TRANSACTION), RM_TRANSACTION_ERROR);
  ASSERT_EQ(Insert(f_, Rec("0010", kLen)), RM_OK);
  ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0002").status, RM_OK);
  ASSERT_EQ(Delete(f_), RM_OK);
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0010").status, RM_OK) << "the transaction sees its own writes";
  EXPECT_EQ(Insert(f_, Rec("0004", kLen)), RM_DUPLICATE_KEY) << "a failed operation inside leaves the rest";
  // Close is refused while a transaction is open on the handle.
  EXPECT_EQ(Close(f_), RM_TRANSACTION_ERROR);
  ASSERT_EQ(tx(RM_ABORT_TRANSACTION), RM_OK);
  // Abort undoes both the insert of 0010 and the delete of 0002, so Stat counts three records
  // again.
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0010").status, RM_KEY_NOT_FOUND);
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0002").status, RM_OK);
  int16_t status;
  EXPECT_EQ(Le32(Stat(f_, status), 6), 3u);

  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  ASSERT_EQ(Insert(f_, Rec("0010", kLen)), RM_OK);
  ASSERT_EQ(Insert(f_, Rec("0011", kLen)), RM_OK);
  ASSERT_EQ(tx(RM_END_TRANSACTION), RM_OK);
  EXPECT_EQ(tx(RM_END_TRANSACTION), RM_TRANSACTION_ERROR);
  // After Reset and a fresh open, End's two inserts remain: the last record is 0011, and there are
  // five records.
  Reset();
  ASSERT_EQ(Open(f_, path_), RM_OK);
  EXPECT_EQ(Get(f_, RM_GET_LAST, 0).record.substr(0, 4), "0011");
  EXPECT_EQ(Le32(Stat(f_, status), 6), 5u);
  // Reset abandons an open transaction.
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  ASSERT_EQ(Insert(f_, Rec("0012", kLen)), RM_OK);
  // Reset with a transaction open leaves no trace of 0012 after reopening.
  Reset();
  ASSERT_EQ(Open(f_, path_), RM_OK);
  EXPECT_EQ(Get(f_, RM_GET_EQUAL, 0, "0012").status, RM_KEY_NOT_FOUND);
}

// What a transaction of inserts, updates and deletes leaves in the file
// (records, positions, each key's distinct values) after End and after
// Abort, and what Stat answers inside it; failed operations inside it
// (a duplicate on insert and on update, a changed record) leave the rest.
TEST_P(Operations, ATransactionsWritesAndCountsAfterEndAndAbort) {
  uint32_t n = 0;
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, f_.block, nullptr, &n, nullptr, 0, 0); };
  // Record count and per-key distinct-value counts, read from Stat at offsets 6, 16+6 and 32+6.
  struct Counts {
    uint32_t records, key0, key1;
    bool operator==(const Counts&) const = default;
  };
  auto counts = [&] {
    int16_t status;
    const std::string s = Stat(f_, status);
    // EXPECT, because gtest's ASSERT cannot be used in a lambda that returns a value.
    EXPECT_EQ(status, RM_OK);
    return Counts{Le32(s, 6), Le32(s, 16 + 6), Le32(s, 32 + 6)};
  };
  // Lists the key 0 walk as the first seven bytes plus "@" plus the position. One comparison then
  // covers both content and positions.
  auto heads = [&] {
    std::vector<std::string> out;
    for (Read r = Get(f_, RM_GET_FIRST, 0); r.status == RM_OK; r = Get(f_, RM_GET_NEXT, 0))
      out.push_back(r.record.substr(0, 7) + "@" + std::to_string(Position(f_)));
    return out;
  };
  // The file: 0002AAA@2, 0004BBB@1, 0006AAA@3.
  const std::vector<std::string> before = heads();
  ASSERT_EQ(before, (std::vector<std::string>{"0002AAA@2", "0004BBB@1", "0006AAA@3"}));
  // The same steps run in both transactions. A failed ASSERT in this void lambda only returns from
  // the lambda; the test goes on.
  auto writes = [&] {
    ASSERT_EQ(Insert(f_, Rec("0010CCC", kLen)), RM_OK);
    ASSERT_EQ(Insert(f_, Rec("0011AAA", kLen)), RM_OK);
    // 0004DDD repeats 0004's value in the unique key 0.
    EXPECT_EQ(Insert(f_, Rec("0004DDD", kLen)), RM_DUPLICATE_KEY);
    ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0002").status, RM_OK);
    // 0002's key 1 goes from AAA to DDD; key 1 is modifiable.
    ASSERT_EQ(Update(f_, Rec("0002DDD", kLen)), RM_OK);
    ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0004").status, RM_OK);
    ASSERT_EQ(Delete(f_), RM_OK);
    ASSERT_EQ(Get(f_, RM_GET_EQUAL, 0, "0006").status, RM_OK);
    // 0006 to 0010 changes the unmodifiable key 0.
    EXPECT_EQ(Update(f_, Rec("0010AAA", kLen)), RM_KEY_NOT_MODIFIABLE);
    // Inside the transaction there are 3 + 2 inserts - 1 delete = 4 records, four key 0 values,
    // and key 1 values DDD, AAA and CCC.
    EXPECT_EQ(Counts({4, 4, 3}), counts()) << "Stat inside the transaction: 0002DDD 0006AAA 0010CCC 0011AAA";
    ASSERT_EQ(Insert(f_, Rec("0012BBB", kLen)), RM_OK);
  };
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  writes();
  ASSERT_EQ(tx(RM_ABORT_TRANSACTION), RM_OK);
  // Abort restores both the records and their positions.
  EXPECT_EQ(heads(), before) << "after Abort";
  EXPECT_EQ(counts(), Counts({3, 3, 2}));

  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  writes();
  ASSERT_EQ(tx(RM_END_TRANSACTION), RM_OK);
  // The deleted 0004 freed position 1, but the new records take 4, 5 and 6.
  const std::vector<std::string> after = {"0002DDD@2", "0006AAA@3", "0010CCC@4", "0011AAA@5", "0012BBB@6"};
  EXPECT_EQ(heads(), after) << "after End: positions as if the aborted one never ran";
  // There are five records. Key 1 now has DDD, AAA, CCC and BBB.
  EXPECT_EQ(counts(), Counts({5, 5, 4}));
  // Another process's view, and the next position, after the transaction.
  Reset();
  ASSERT_EQ(Open(f_, path_), RM_OK);
  EXPECT_EQ(heads(), after);
  ASSERT_EQ(Insert(f_, Rec("0013EEE", kLen)), RM_OK);
  // Position 7 follows the highest used position, 6.
  EXPECT_EQ(Position(f_), 7);
  // EEE is a fifth key 1 value.
  EXPECT_EQ(counts(), Counts({6, 6, 5}));
}

// An update that would give a unique key a value another record has answers
// 5 and changes nothing, alone or inside a transaction that then goes on.
TEST_P(Operations, AnUpdateOntoAnotherRecordsUniqueKeyChangesNothing) {
  Reset();
  const std::string path = Path("modifiable.dat");
  // Both keys are unique and modifiable: 0x02 without the duplicates flag 0x01.
  ASSERT_EQ(Create(path, MakeSpec(kLen, {{{1, 4, 0x02}}, {{5, 3, 0x02}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  for (const char* r : {"0001AAA", "0002BBB", "0003CCC"}) ASSERT_EQ(Insert(f, Rec(r, kLen)), RM_OK);
  uint32_t n = 0;
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, f.block, nullptr, &n, nullptr, 0, 0); };
  // The first pass, run alone, renames 0001AAA to 0007DDD. The second pass, inside a transaction,
  // finds 0007 and renames it again.
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "alone");
    if (inTransaction) {
      ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
    }
    ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, inTransaction ? "0007" : "0001").status, RM_OK);
    // A refused update changes nothing and keeps the record current. After two refusals, the third
    // update still applies.
    EXPECT_EQ(Update(f, Rec("0003XYZ", kLen)), RM_DUPLICATE_KEY) << "key 0 of 0003CCC";
    EXPECT_EQ(Update(f, Rec("0009BBB", kLen)), RM_DUPLICATE_KEY) << "key 1 of 0002BBB";
    ASSERT_EQ(Update(f, Rec(inTransaction ? "0008EEE" : "0007DDD", kLen)), RM_OK);
    if (inTransaction) {
      ASSERT_EQ(tx(RM_END_TRANSACTION), RM_OK);
    }
  }
  std::vector<std::string> heads;
  for (Read r = Get(f, RM_GET_FIRST, 0); r.status == RM_OK; r = Get(f, RM_GET_NEXT, 0))
    heads.push_back(r.record.substr(0, 7));
  // 0001 ended as 0008EEE. None of the refused values were kept.
  EXPECT_EQ(heads, (std::vector<std::string>{"0002BBB", "0003CCC", "0008EEE"}));
  int16_t status;
  // The distinct key 1 values are BBB, CCC and EEE; DDD is gone after the second rename.
  EXPECT_EQ(Le32(Stat(f, status), 32 + 6), 3u) << "key 1's distinct values";
}

// Open Files opens each request as Open would, in order, each with its own
// status, and answers the first failure; what a refused open took (on a
// server: the file lock asked with the others) is given back.
TEST_P(Operations, OpenFilesOpensEachAsOpenWould) {
  const std::string owned = Path("owned.dat");
  ASSERT_EQ(Create(owned, TwoKeySpec()), RM_OK);
  {
    File o;
    ASSERT_EQ(Open(o, owned), RM_OK);
    char name[8] = "ABCD";
    uint32_t n = 5;
    // data holds the name, and n = 5 counts its four bytes plus the terminating zero. The key
    // buffer passes the same four bytes with length 4, and mode 0 is passed.
    ASSERT_EQ(RecordManagerCall(RM_SET_OWNER, o.block, name, &n, name, 4, 0), RM_OK);
  }
  // Reset drops f_ and o. Afterwards the only holders of either file are the request handles below
  // and, later, the child process.
  ASSERT_EQ(Reset(), RM_OK);
  const std::string missing = Path("missing.dat");
  File files[6];
  struct Ask {
    const std::string* path;
    const char* owner;
    int8_t mode;
    int16_t status;
  } asks[] = {
      {&path_, nullptr, RM_MODE_NORMAL, RM_OK},
      {&missing, nullptr, RM_MODE_NORMAL, RM_FILE_NOT_FOUND},
      {&owned, "ABCE", RM_MODE_NORMAL, RM_INVALID_OWNER},
      {&path_, nullptr, RM_MODE_EXCLUSIVE, RM_FILE_LOCKED},  // the first request has it open
      {&owned, "ABCD", RM_MODE_READ_ONLY, RM_OK},
      {&path_, nullptr, 9, RM_INVALID_KEY_NUMBER},
  };
  // Each request carries its block, path, optional owner name and mode. Its status starts at -1
  // and is overwritten by the call.
  std::vector<RmOpenRequest> requests;
  for (size_t i = 0; i < std::size(asks); ++i)
    requests.push_back({files[i].block, asks[i].path->c_str(), asks[i].owner, asks[i].mode, -1});
  // The length is in bytes: six whole requests.
  uint32_t length = static_cast<uint32_t>(requests.size() * sizeof(RmOpenRequest));
  // The call answers RM_FILE_NOT_FOUND, request 1's status and the first failure. Later requests
  // are still attempted, and request 4 succeeds.
  EXPECT_EQ(RecordManagerCall(RM_OPEN_FILES, nullptr, requests.data(), &length, nullptr, 0, 0),
            RM_FILE_NOT_FOUND);
  for (size_t i = 0; i < std::size(asks); ++i)
    EXPECT_EQ(requests[i].status, asks[i].status) << "request " << i;
  EXPECT_EQ(Get(files[0], RM_GET_FIRST, 0).status, RM_OK);
  // owned has no records, so a read through the successful open reaches end of file.
  EXPECT_EQ(Get(files[4], RM_GET_FIRST, 0).status, RM_END_OF_FILE);
  // The refused request 2 left its handle unopened.
  EXPECT_EQ(Get(files[2], RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN);
  EXPECT_EQ(Insert(files[4], Rec("0001AAA", kLen)), RM_ACCESS_DENIED) << "read-only";

#ifndef _WIN32
  // Another process: the file the refused opens asked for is not held, the
  // one opened is.
  auto exclusiveElsewhere = [](const std::string& path, const char* owner) {
    // The child's exit code carries the status of its exclusive open attempt.
    const pid_t child = fork();
    if (child == 0) {
      // Its lock given back before it ends: a server ends a session that
      // just closes some moments later.
      File x;
      const int16_t s = Open(x, path, RM_MODE_EXCLUSIVE, owner);
      if (s == RM_OK) Close(x);
      _exit(s);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Any child that does not exit normally gives -1, which matches no status expected here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // files[0] still holds path_, so another process cannot open it exclusively.
  EXPECT_EQ(exclusiveElsewhere(path_, ""), RM_FILE_LOCKED);
  // files[4] is the only successful open of owned. Once it is closed, an exclusive open elsewhere
  // succeeds only if the refused request 2 kept nothing.
  ASSERT_EQ(Close(files[4]), RM_OK);
  EXPECT_EQ(exclusiveElsewhere(owned, "ABCD"), RM_OK) << "nothing kept of the refused open";
#else
  ASSERT_EQ(Close(files[4]), RM_OK);
#endif
  File o;
  // A file with an owner refuses opens without its name, so this handle passes ABCD before
  // clearing the name from owned.
  ASSERT_EQ(Open(o, owned, RM_MODE_NORMAL, "ABCD"), RM_OK);
  uint32_t n = 0;
  ASSERT_EQ(RecordManagerCall(RM_CLEAR_OWNER, o.block, nullptr, &n, nullptr, 0, 0), RM_OK);

  // A buffer that is not a whole number of requests.
  uint32_t odd = sizeof(RmOpenRequest) - 1;
  EXPECT_EQ(RecordManagerCall(RM_OPEN_FILES, nullptr, requests.data(), &odd, nullptr, 0, 0),
            RM_DATA_BUFFER_TOO_SHORT);
  // A zero length with a null buffer is refused in the same way.
  uint32_t none = 0;
  EXPECT_EQ(RecordManagerCall(RM_OPEN_FILES, nullptr, nullptr, &none, nullptr, 0, 0),
            RM_DATA_BUFFER_TOO_SHORT);
}

TEST_P(Operations, OwnerNames) {
  // The name is copied into a zeroed 16-byte buffer, and n counts it plus the terminating zero.
  // The name's length goes as the key length, and mode goes in the last argument.
  auto setOwner = [&](File& f, const std::string& name, int8_t mode) {
    char data[16] = {};
    std::memcpy(data, name.data(), name.size());
    uint32_t n = static_cast<uint32_t>(name.size() + 1);
    return RecordManagerCall(RM_SET_OWNER, f.block, data, &n, data, static_cast<uint8_t>(name.size()), mode);
  };
  auto clearOwner = [&](File& f) {
    uint32_t n = 0;
    return RecordManagerCall(RM_CLEAR_OWNER, f.block, nullptr, &n, nullptr, 0, 0);
  };
  // An empty name, the 11-byte TOOLONGNAME and mode 7 are all refused; four-byte names such as
  // ABCD are accepted.
  EXPECT_EQ(setOwner(f_, "", 0), RM_INVALID_OWNER);
  EXPECT_EQ(setOwner(f_, "TOOLONGNAME", 0), RM_INVALID_OWNER);
  EXPECT_EQ(setOwner(f_, "ABCD", 7), RM_INVALID_OWNER);
  ASSERT_EQ(setOwner(f_, "ABCD", 0), RM_OK);
  File g;
  // With ABCD set, an open is refused with no name, with ABCE, or with abcd.
  EXPECT_EQ(Open(g, path_), RM_INVALID_OWNER);
  EXPECT_EQ(Open(g, path_, 0, "ABCE"), RM_INVALID_OWNER);
  EXPECT_EQ(Open(g, path_, 0, "abcd"), RM_INVALID_OWNER) << "names are exact bytes";
  ASSERT_EQ(Open(g, path_, 0, "ABCD"), RM_OK);
  EXPECT_EQ(Insert(g, Rec("0020", kLen)), RM_OK);
  // Mode 1: without the name the file opens read-only; a wrong name is refused.
  ASSERT_EQ(setOwner(g, "WXYZ", 1), RM_OK);
  File h;
  ASSERT_EQ(Open(h, path_), RM_OK);
  EXPECT_EQ(Get(h, RM_GET_FIRST, 0).status, RM_OK);
  EXPECT_EQ(Insert(h, Rec("0021", kLen)), RM_ACCESS_DENIED);
  // A read-only handle, opened without the name, cannot clear the owner either.
  EXPECT_EQ(clearOwner(h), RM_ACCESS_DENIED);
  // h is opened again. The replaced name ABCD is no longer accepted.
  EXPECT_EQ(Open(h, path_, 0, "ABCD"), RM_INVALID_OWNER);
  ASSERT_EQ(Open(h, path_, 0, "WXYZ"), RM_OK);
  // A handle opened with the current name can clear it.
  ASSERT_EQ(clearOwner(h), RM_OK);
  File k;
  EXPECT_EQ(Open(k, path_), RM_OK);
  // After the clear, k opens both with no name and with an unrelated one.
  EXPECT_EQ(Open(k, path_, 0, "ANY"), RM_OK) << "a name given to a file without one is ignored";
}

// --- Collation -------------------------------------------------------------

std::vector<std::string> WalkHeads(File& f, int8_t key, size_t head, bool backwards = false) {
  std::vector<std::string> out;
  // Walks forward from First or backward from Last. It collects the first head bytes of each
  // record and stops at the first status other than OK.
  for (Read r = Get(f, backwards ? RM_GET_LAST : RM_GET_FIRST, key); r.status == RM_OK;
       r = Get(f, backwards ? RM_GET_PREVIOUS : RM_GET_NEXT, key))
    out.push_back(r.record.substr(0, head));
  return out;
}

// Adds nothing to the base fixture; each test creates its own files.
class Collation : public RecmgrTest {};

TEST_P(Collation, SegmentKinds) {
  // Maps a to z onto A to Z and leaves every other byte as it is. It serves as the collating block
  // for segments flagged 0x20.
  std::string upper(256, '\0');
  for (int b = 0; b < 256; ++b) upper[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
  struct Case {
    const char* what;
    Seg seg;
    std::vector<std::string> inserted;
    std::vector<std::string> expected;  // first two bytes of each record, in key order
  } cases[] = {
      {"plain bytes, unsigned",
       {1, 2, 0x01},
       {"\x02\x00"s, "\x01\xFF"s, "\xFF\x01"s, "\x01\x02"s},
       {"\x01\x02"s, "\x01\xFF"s, "\x02\x00"s, "\xFF\x01"s}},
      {"unsigned little-endian integer",
       {1, 2, 0x01 | 0x04},
       {"\x00\x01"s, "\x01\x00"s, "\xFF\x00"s, "\x00\x02"s},
       {"\x01\x00"s, "\xFF\x00"s, "\x00\x01"s, "\x00\x02"s}},
      {"alternate collating sequence",
       {1, 2, 0x01 | 0x20},
       {"bb", "AB", "Ba", "ac"},
       {"AB", "ac", "Ba", "bb"}},
      {"descending", {1, 2, 0x01 | 0x40}, {"AA", "CA", "BB", "AB"}, {"CA", "BB", "AB", "AA"}},
      {"descending integer",
       {1, 2, 0x01 | 0x04 | 0x40},
       {"\x00\x01"s, "\x01\x00"s, "\xFF\x00"s},
       {"\x00\x01"s, "\xFF\x00"s, "\x01\x00"s}},
  };
  int n = 0;
  // For the little-endian case, 00 01, 01 00, FF 00 and 00 02 read as 256, 1, 255 and 512, giving
  // the expected order. Descending integer reverses 1, 255, 256. Through the table, bb, AB, Ba, ac
  // compare as BB, AB, BA, AC, so they sort AB, ac, Ba, bb.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // n gives each case its own file, c0 to c4.
    const std::string path = Path("c" + std::to_string(n++) + ".dat");
    const bool alt = c.seg.flags & 0x20;
    // The table is passed only when the segment uses it; other cases get an empty one.
    ASSERT_EQ(Create(path, MakeSpec(8, {{c.seg}}, alt ? upper : std::string{})), RM_OK);
    File f;
    ASSERT_EQ(Open(f, path), RM_OK);
    for (const std::string& v : c.inserted) ASSERT_EQ(Insert(f, Rec(v, 8)), RM_OK);
    EXPECT_EQ(WalkHeads(f, 0, 2), c.expected);
    std::vector<std::string> back = c.expected;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(WalkHeads(f, 0, 2, true), back);
    // Positioning uses the same order: Get Greater than the first value.
    Read r = Get(f, RM_GET_GREATER, 0, c.expected[0]);
    ASSERT_EQ(r.status, RM_OK);
    EXPECT_EQ(r.record.substr(0, 2), c.expected[1]);
    // For the table case the key buffer holds "ac" as stored, not its mapped form "AC".
    EXPECT_EQ(r.key.substr(0, 2), c.expected[1]) << "the key buffer holds the stored bytes";
  }
}

TEST_P(Collation, AlternateSequenceMakesValuesEqual) {
  std::string upper(256, '\0');
  for (int b = 0; b < 256; ++b) upper[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
  const std::string path = Path("alt.dat");
  // Flags 0x20 without 0x01 make the key unique under the table. "ABC" then equals "abc", so the
  // second insert is a duplicate, and Equal with "AbC" finds abc1.
  ASSERT_EQ(Create(path, MakeSpec(8, {{{1, 3, 0x20}}}, upper)), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  ASSERT_EQ(Insert(f, Rec("abc1", 8)), RM_OK);
  EXPECT_EQ(Insert(f, Rec("ABC2", 8)), RM_DUPLICATE_KEY);
  Read r = Get(f, RM_GET_EQUAL, 0, "AbC");
  ASSERT_EQ(r.status, RM_OK);
  EXPECT_EQ(r.record.substr(0, 4), "abc1");
}

TEST_P(Collation, MultiSegmentKeys) {
  // Key: byte 3 descending, then bytes 1-2 as an unsigned integer, then byte 4.
  const std::string path = Path("multi.dat");
  // Read as (byte 3, integer, byte 4), the records are A/1/b, A/256/a, B/2/z, A/1/a and A/5/a.
  // Byte 3 descending puts B first. The A records then order by integer: 1 (a before b), 5, 256.
  // That gives records 2, 3, 0, 4, 1.
  ASSERT_EQ(Create(path, MakeSpec(8, {{{3, 1, 0x01 | 0x40}, {1, 2, 0x01 | 0x04}, {4, 1, 0x01}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  const std::vector<std::string> records = {std::string("\x01\x00"
                                                        "Ab",
                                                        4),
                                            std::string("\x00\x01"
                                                        "Aa",
                                                        4),
                                            std::string("\x02\x00"
                                                        "Bz",
                                                        4),
                                            std::string("\x01\x00"
                                                        "Aa",
                                                        4),
                                            std::string("\x05\x00"
                                                        "Aa",
                                                        4)};
  for (const std::string& r : records) ASSERT_EQ(Insert(f, Rec(r, 8)), RM_OK);
  const std::vector<std::string> expected = {records[2], records[3], records[0], records[4], records[1]};
  EXPECT_EQ(WalkHeads(f, 0, 4), expected);
  // The key value in the key buffer is the segments joined, as stored.
  Read r = Get(f, RM_GET_FIRST, 0);
  // The key is the segments joined in key order: byte 3, then bytes 1 and 2, then byte 4.
  EXPECT_EQ(r.key.substr(0, 4), std::string("B\x02\x00z", 4));
  // An Equal search key is given in the same joined form.
  r = Get(f, RM_GET_EQUAL, 0,
          std::string("A\x01\x00"
                      "a",
                      4));
  ASSERT_EQ(r.status, RM_OK);
  EXPECT_EQ(r.record.substr(0, 4), records[3]);
}

TEST_P(Collation, DuplicatesFollowInsertionOrder) {
  const std::string path = Path("dups.dat");
  // Key 0 (bytes 1-2) allows duplicates. Key 1 (bytes 3-4) is unique, and the tags A0 to Z0 and A1
  // to D1 keep it so.
  ASSERT_EQ(Create(path, MakeSpec(8, {{{1, 2, 0x01}}, {{3, 2, 0x00}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  // Inserted interleaved with other values; the duplicates keep their order.
  std::vector<std::string> expectedB;
  for (int i = 0; i < 30; ++i) {
    const std::string tag =
        std::string(1, static_cast<char>('A' + i % 26)) + std::string(1, char('0' + i / 26));
    // Every third record, i = 1, 4, … 28, is BB: ten duplicates interleaved with AA and CC.
    const std::string value = (i % 3 == 0) ? "AA" : (i % 3 == 1) ? "BB" : "CC";
    ASSERT_EQ(Insert(f, Rec(value + tag, 8)), RM_OK);
    if (value == "BB") expectedB.push_back(value + tag);
  }
  std::vector<std::string> got;
  // The loop stops on the first record past the BB values or at end of file.
  for (Read r = Get(f, RM_GET_EQUAL, 0, "BB"); r.status == RM_OK && r.record.substr(0, 2) == "BB";
       r = Get(f, RM_GET_NEXT, 0))
    got.push_back(r.record.substr(0, 4));
  EXPECT_EQ(got, expectedB);
  // Backwards from the last duplicate.
  got.clear();
  // Less-or-equal on BB lands on the last BB duplicate, so the backward walk meets them in reverse
  // insertion order.
  for (Read r = Get(f, RM_GET_LESS_OR_EQUAL, 0, "BB"); r.status == RM_OK && r.record.substr(0, 2) == "BB";
       r = Get(f, RM_GET_PREVIOUS, 0))
    got.push_back(r.record.substr(0, 4));
  std::reverse(got.begin(), got.end());
  EXPECT_EQ(got, expectedB);
  // Less than CC lands on the last BB; greater than AA lands on the first.
  EXPECT_EQ(Get(f, RM_GET_LESS, 0, "CC").record.substr(0, 4), expectedB.back());
  EXPECT_EQ(Get(f, RM_GET_GREATER, 0, "AA").record.substr(0, 4), expectedB.front());
}

TEST_P(Collation, NullKeysAreLeftOut) {
  const std::string path = Path("null.dat");
  // Key 1 covers bytes 3-4 with flags 0x01 and 0x08.
  ASSERT_EQ(Create(path, MakeSpec(8, {{{1, 2, 0x00}}, {{3, 2, 0x01 | 0x08}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  ASSERT_EQ(Insert(f, Rec("01XX", 8)), RM_OK);
  ASSERT_EQ(Insert(f, Rec("02  ", 8)), RM_OK);
  ASSERT_EQ(Insert(f, std::string("03\0\0    ", 8)), RM_OK);
  ASSERT_EQ(Insert(f, Rec("04AA", 8)), RM_OK);
  // Key 1's walk holds only 04 (AA) and 01 (XX), in key order. Record 02, with two spaces there,
  // and record 03, with two zero bytes, are absent, while key 0 still walks all four.
  EXPECT_EQ(WalkHeads(f, 1, 2), (std::vector<std::string>{"04", "01"}));
  EXPECT_EQ(WalkHeads(f, 0, 2).size(), 4u);
  int16_t status;
  // The distinct-value count for key 1 leaves out the two absent records.
  EXPECT_EQ(Le32(Stat(f, status), 32 + 6), 2u);
}

// --- Create validation ---------------------------------------------------

class CreateValidation : public RecmgrTest {};

TEST_P(CreateValidation, Table) {
  std::string identity(256, '\0');
  for (int b = 0; b < 256; ++b) identity[b] = static_cast<char>(b);
  // Byte 32 is the first byte after the 16-byte file part and the one 16-byte segment, where the
  // collating block begins. Zeroing it makes the block's signature bad.
  std::string badSignature = MakeSpec(20, {{{1, 4, 0x20}}}, identity);
  badSignature[32] = 0x00;
  // The first segment allows duplicates (0x01) and the second does not.
  std::string mixedKey = MakeSpec(20, {{{1, 4, 0x01}, {5, 2, 0x00}}});
  std::string unknownFlag = MakeSpec(20, {{{1, 4, 0x80}}});
  // length is the declared data length. "valid, exact length" works out as 16 + 3 segments × 16 =
  // 64. "cut short" gives 20, less than the 32-byte specification. "shorter than the file
  // specification" gives 10, less than its 16-byte file part.
  struct Case {
    const char* what;
    std::string spec;
    uint32_t length;
    int16_t status;
  } cases[] = {
      {"valid", MakeSpec(20, {{{1, 4}}}), 1536, RM_OK},
      {"valid, exact length", MakeSpec(20, {{{1, 4}}, {{5, 2, 0x01}, {9, 2, 0x05}}}), 64, RM_OK},
      {"valid with a collating sequence", MakeSpec(20, {{{1, 4, 0x20}}}, identity), 1536, RM_OK},
      {"record length 0", MakeSpec(0, {{{1, 4}}}), 1536, RM_BAD_RECORD_LENGTH},
      {"record length too large", MakeSpec(5000, {{{1, 4}}}), 1536, RM_BAD_RECORD_LENGTH},
      {"page size 100", MakeSpec(20, {{{1, 4}}}, {}, 100), 1536, RM_BAD_PAGE_SIZE},
      {"page size 1000", MakeSpec(20, {{{1, 4}}}, {}, 1000), 1536, RM_BAD_PAGE_SIZE},
      {"no keys", MakeSpec(20, {}), 1536, RM_BAD_KEY_COUNT},
      {"25 keys", MakeSpec(20, std::vector<std::vector<Seg>>(25, {{1, 1}})), 1536, RM_BAD_KEY_COUNT},
      {"segment at position 0", MakeSpec(20, {{{0, 4}}}), 1536, RM_BAD_KEY_POSITION},
      {"segment past the record", MakeSpec(20, {{{18, 4}}}), 1536, RM_BAD_KEY_POSITION},
      {"segment of length 0", MakeSpec(20, {{{1, 0}}}), 1536, RM_BAD_KEY_LENGTH},
      {"key longer than 255", MakeSpec(400, {{{1, 200}, {201, 100}}}), 1536, RM_BAD_KEY_LENGTH},
      {"unknown flag", unknownFlag, 1536, RM_BAD_KEY_LENGTH},
      {"segments disagree on duplicates", mixedKey, 1536, RM_BAD_KEY_LENGTH},
      {"collating block with a bad signature", badSignature, 1536, RM_BAD_KEY_LENGTH},
      {"alternate flag without a block", MakeSpec(20, {{{1, 4, 0x20}}}), 48, RM_DATA_BUFFER_TOO_SHORT},
      {"cut short", MakeSpec(20, {{{1, 4}}}), 20, RM_DATA_BUFFER_TOO_SHORT},
      {"shorter than the file specification", MakeSpec(20, {{{1, 4}}}), 10, RM_DATA_BUFFER_TOO_SHORT},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = Path("v" + std::to_string(n++) + ".dat");
    std::string buffer = c.spec;
    // Padding to 1536 bytes makes the declared length, not the string size, decide how much the
    // call may read.
    buffer.resize(1536, ' ');
    uint32_t length = c.length;
    uint8_t block[128] = {};
    // The block is a zeroed local and the path goes in the key buffer with its length. -1 refuses
    // an existing file, as in StatusTable.
    EXPECT_EQ(RecordManagerCall(RM_CREATE, block, buffer.data(), &length, const_cast<char*>(path.c_str()),
                                static_cast<uint8_t>(path.size()), -1),
              c.status)
        << c.what;
    // A refused create leaves no file behind.
    EXPECT_EQ(FileExists(path), c.status == RM_OK) << c.what;
  }
}

TEST_P(CreateValidation, StatGivesBackTheSpecification) {
  std::string upper(256, '\0');
  for (int b = 0; b < 256; ++b) upper[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
  // The first key has two segments, and key 1's flags 0x22 combine modifiable 0x02 with the table
  // flag 0x20.
  std::string spec = MakeSpec(36, {{{1, 2, 0x01}, {3, 7, 0x05}}, {{10, 4, 0x22}}}, upper, 2048);
  spec[10] = 0x34;  // file flags, kept as given
  const std::string path = Path("spec.dat");
  ASSERT_EQ(Create(path, spec), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  int16_t status;
  // Stat gives back the specification byte for byte, including the table, the 2048 page size and
  // the file flags set above.
  EXPECT_EQ(Stat(f, status), spec);
  EXPECT_EQ(status, RM_OK);
}

TEST_P(CreateValidation, ReplaceOnlyOurOwnIdleFiles) {
  const std::string path = Path("r.dat");
  ASSERT_EQ(Create(path, MakeSpec(20, {{{1, 4}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  ASSERT_EQ(Insert(f, Rec("0001", 20)), RM_OK);
  // Mode 0 replaces an existing file, but not while f holds it open.
  EXPECT_EQ(Create(path, MakeSpec(30, {{{1, 4}}}), 0), RM_FILE_LOCKED) << "not while open";
  ASSERT_EQ(Close(f), RM_OK);
  ASSERT_EQ(Create(path, MakeSpec(30, {{{1, 4}}}), 0), RM_OK);
  ASSERT_EQ(Open(f, path), RM_OK);
  int16_t status;
  const std::string s = Stat(f, status);
  // The replacement has record length 30 and no records.
  EXPECT_EQ(Le16(s, 0), 30);
  EXPECT_EQ(Le32(s, 6), 0u);
  // A missing directory on create answers an I/O error, where Open answers file-not-found.
  EXPECT_EQ(Create(Path("no/dir/x.dat"), MakeSpec(20, {{{1, 4}}})), RM_CREATE_IO_ERROR);
  // The remaining check writes its file with std::ofstream at Path(...). It is skipped when
  // OnServer() is true.
  if (OnServer()) return;
  // A file that is not ours is never overwritten.
  const std::string foreign = Path("notes.txt");
  { std::ofstream(foreign) << "keep me"; }
  // Even mode 0 refuses to replace a file the record manager did not create, and the text stays as
  // written.
  EXPECT_EQ(Create(foreign, MakeSpec(20, {{{1, 4}}}), 0), RM_FILE_EXISTS);
  std::ifstream in(foreign);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

RECMGR_BOTH_STORAGES(Operations);
RECMGR_BOTH_STORAGES(Collation);
RECMGR_BOTH_STORAGES(CreateValidation);

}  // namespace
}  // namespace rmtest
