// What the server link reads besides rows: the status a failure's SQLSTATE
// means, a notification's payload and a statement's snapshot.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recmgr.h"
#include "server_link.h"
#include "server_notify.h"

namespace {

using recmgr::pg::FormatChanges;
using recmgr::pg::Heard;
using recmgr::pg::ParseHeard;
using recmgr::pg::Snapshot;
using recmgr::pg::StatusOfSqlState;
using Ranges = std::vector<std::pair<std::string, std::string>>;

// Each row pairs a SQLSTATE text with the status StatusOfSqlState must give; several states share
// one status, and an empty text, the one-character "0" and "57P04" all come out as RM_IO_ERROR.
TEST(ServerTexts, EachSqlStateHasItsStatus) {
  struct Case {
    const char* sqlstate;
    int16_t status;
  } cases[] = {
      {"23505", RM_DUPLICATE_KEY},
      {"55P03", RM_FILE_LOCKED},
      {"40P01", RM_FILE_LOCKED},
      {"40001", RM_FILE_LOCKED},
      {"57014", RM_FILE_LOCKED},
      {"53100", RM_DISK_FULL},
      {"42501", RM_ACCESS_DENIED},
      {"25006", RM_LINK_LOST},
      {"42P01", RM_NOT_A_DATA_FILE},
      {"42703", RM_NOT_A_DATA_FILE},
      {"3F000", RM_NOT_A_DATA_FILE},
      {"08006", RM_LINK_LOST},
      {"08000", RM_LINK_LOST},
      {"57P01", RM_LINK_LOST},
      {"57P02", RM_LINK_LOST},
      {"57P03", RM_LINK_LOST},
      {"22012", RM_IO_ERROR},
      {"", RM_IO_ERROR},
      {"0", RM_IO_ERROR},
      {"57P04", RM_IO_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusOfSqlState(c.sqlstate), c.status) << c.sqlstate;
}

// Payloads taken, with what they name, and payloads refused: a refused one
// names no transaction and no range.
TEST(ServerTexts, NotificationPayloads) {
  struct Case {
    std::string payload;
    // An xid of 0 doubles as the mark of a refused payload, so the payload "0" is itself refused;
    // `changed` holds one flag per ';'-separated key part, and `ranges` that part's low and high
    // bytes.
    uint64_t xid;  // 0: refused
    std::vector<bool> changed;
    Ranges ranges;
  } cases[] = {
      {"7", 7, {}, {}},
      {"18446744073709551615", 18446744073709551615ull, {}, {}},
      {"7;", 7, {false}, {{}}},
      {"7;;", 7, {false, false}, {{}, {}}},
      {"123;0a,ff", 123, {true}, {{"\x0a", "\xff"}}},
      {"5;;00,0001;", 5, {false, true, false}, {{}, {std::string(1, '\0'), std::string("\0\1", 2)}, {}}},
      {"9;,", 9, {true}, {{"", ""}}},
      {"", 0, {}, {}},
      {";", 0, {}, {}},
      {"0", 0, {}, {}},
      {"07", 0, {}, {}},
      {"+7;", 0, {}, {}},
      {"-1;", 0, {}, {}},
      {" 7", 0, {}, {}},
      {"7 ", 0, {}, {}},
      {"18446744073709551616", 0, {}, {}},
      {"99999999999999999999999", 0, {}, {}},
      {std::string("7\0;", 3), 0, {}, {}},
      {std::string("7;\0", 3), 0, {}, {}},
      {"7;0a", 0, {}, {}},
      {"7;0a,f", 0, {}, {}},
      {"7;0A,ff", 0, {}, {}},
      {"7;0a,ff,00", 0, {}, {}},
      {"7;0g,ff", 0, {}, {}},
      {"7;;0a", 0, {}, {}},
      {"x7", 0, {}, {}},
  };
  // Refused cases cover leading zeros, signs, spaces, values past 18446744073709551615, embedded
  // NULs, odd or capital hex digits, a third value in a range, and a range missing its second
  // half.
  for (const Case& c : cases) {
    const Heard h = ParseHeard(3, c.payload);
    SCOPED_TRACE(testing::PrintToString(c.payload));
    // The generation passed in (3) must come back unchanged, whether the payload is taken or
    // refused.
    EXPECT_EQ(h.generation, 3u);
    EXPECT_EQ(h.xid, c.xid);
    EXPECT_EQ(h.changed, c.changed);
    EXPECT_EQ(h.ranges, c.ranges);
    // What is taken is what the writer makes of it.
    if (c.xid != 0) {
      // A round trip: formatting with the key count `changed.size()` must rebuild the exact
      // accepted payload, so "7;;" comes back from two unchanged keys and "123;0a,ff" from one
      // changed key with range 0x0a to 0xff.
      EXPECT_EQ(std::to_string(c.xid) + FormatChanges(c.changed.size(), c.changed, c.ranges), c.payload);
    }
  }
}

// The writer's side: a key past `changed`, or not changed, is written empty.
TEST(ServerTexts, ChangesAreWrittenPerKey) {
  EXPECT_EQ(FormatChanges(0, {}, {}), "");
  // Three keys but one flag: keys two and three count as unchanged and are written as empty parts,
  // giving ";01,ab;;".
  EXPECT_EQ(FormatChanges(3, {true}, {{"\x01", "\xab"}}), ";01,ab;;");
  // The first key is unchanged, so its range is dropped; the second has an empty low and 0x10 as
  // high, giving ";;,10".
  EXPECT_EQ(FormatChanges(2, {false, true}, {{"\x01", "\x02"}, {"", "\x10"}}), ";;,10");
}

TEST(ServerTexts, Snapshots) {
  // The text is "xmin:xmax:running"; it is taken only when xmin <= xmax and the running ids are
  // strictly ascending and lie in [xmin, xmax), which is why "1:5:5", "2:5:1" and "1:5:2,2" are
  // refused.
  struct Case {
    std::string text;
    bool known;
    uint64_t xmin, xmax;
    std::vector<uint64_t> running;
  } cases[] = {
      {"10:20:", true, 10, 20, {}},
      {"10:10:", true, 10, 10, {}},
      {"10:20:10,14,19", true, 10, 20, {10, 14, 19}},
      {"0:18446744073709551615:", true, 0, 18446744073709551615ull, {}},
      {"", false, 0, 0, {}},
      {"10:20", false, 0, 0, {}},
      {"10::", false, 0, 0, {}},
      {":20:", false, 0, 0, {}},
      {"+10:20:", false, 0, 0, {}},
      {"-1:20:", false, 0, 0, {}},
      {"010:20:", false, 0, 0, {}},
      {"20:10:", false, 0, 0, {}},
      {"1:5:2, 3", false, 0, 0, {}},
      {"1:5:2,", false, 0, 0, {}},
      {"1:5:,2", false, 0, 0, {}},
      {"1:5:3,2", false, 0, 0, {}},
      {"1:5:2,2", false, 0, 0, {}},
      {"1:5:5", false, 0, 0, {}},
      {"2:5:1", false, 0, 0, {}},
      {"1:5:2:3", false, 0, 0, {}},
      {"1:18446744073709551616:", false, 0, 0, {}},
      {std::string("10:20:\0", 7), false, 0, 0, {}},
      {std::string("10:20:11\0x", 10), false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const Snapshot s = Snapshot::Parse(c.text);
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(s.known, c.known);
    // The numbers of a refused snapshot are not compared; it must not report even xid 0 as seen.
    if (!c.known) {
      EXPECT_FALSE(s.Saw(0));  // a snapshot not known saw nothing
      continue;
    }
    EXPECT_EQ(s.xmin, c.xmin);
    EXPECT_EQ(s.xmax, c.xmax);
    EXPECT_EQ(s.running, c.running);
  }
}

// What a known snapshot saw: everything below xmin, nothing from xmax on,
// and between them what was not running.
TEST(ServerTexts, ASnapshotSawWhatCommittedBeforeIt) {
  // With xmin 10, xmax 20 and 10 and 14 running, 9 is seen, 10 and 14 are not, 11 and 19 are, and
  // 20 and 21, at or past xmax, are not.
  const Snapshot s = Snapshot::Parse("10:20:10,14");
  ASSERT_TRUE(s.known);
  struct Case {
    uint64_t xid;
    bool saw;
  } cases[] = {{9, true}, {10, false}, {11, true}, {14, false}, {19, true}, {20, false}, {21, false}};
  for (const Case& c : cases) EXPECT_EQ(s.Saw(c.xid), c.saw) << c.xid;
}

}  // namespace
