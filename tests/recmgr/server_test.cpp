// What only the server storage has: round trips and read-ahead, a server
// that cannot be reached, a link lost during a session or a transaction,
// moving files between storages.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <thread>

#include "link_proxy.h"
#include "recmgr_test_processes.h"
#include "recmgr_test_support.h"

namespace rmtest {
namespace {

constexpr uint16_t kLen = 24;

// Receipt-like records: a 2-byte estate, a 4-digit number, then fill.
std::string Receipt(const std::string& estate, int n) {
  char head[8];
  std::snprintf(head, sizeof head, "%04d", n);
  return Rec(estate + head, kLen);
}

// A file of 40 receipts of estate E1 and 60 of E2, key 0 of 6 bytes with
// the segment flags given.
void MakeReceiptsFile(const std::string& path, uint16_t flags) {
  ASSERT_EQ(Create(path, MakeSpec(kLen, {{{1, 6, flags}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, path), RM_OK);
  for (int n = 0; n < 40; ++n) ASSERT_EQ(Insert(f, Receipt("E1", n)), RM_OK);
  for (int n = 0; n < 60; ++n) ASSERT_EQ(Insert(f, Receipt("E2", n)), RM_OK);
  Reset();
}

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class ServerOnly : public RecmgrTest {
 protected:
  void SetUp() override {
    RecmgrTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(server_.c_str(), &error);
    ASSERT_NE(options, nullptr);
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (o->val) settings_[o->keyword] = o->val;
    PQconninfoFree(options);
    proxy_ = std::make_unique<LinkProxy>(std::stoi(settings_["port"]));
    Configure();
    path_ = Path("receipts.dat");
    MakeReceiptsFile(path_, 0);
  }
  void TearDown() override {
    if (proxy_) Configure();  // the files are checked afterwards, through a working link
    RecmgrTest::TearDown();
    proxy_.reset();
  }
  // The directory's setting, through the relay over TCP.
  void Configure(int timeout = 2, int readAheadMs = 5, int port = 0) {
    std::ofstream(dir_ / "recmgr.conf")
        << "server = host=127.0.0.1 port=" << (port ? port : proxy_->port()) << " user=" << settings_["user"]
        << " dbname=" << settings_["dbname"] << "\nschema = " << schema_ << "\ntimeout = " << timeout
        << "\nreadahead_ms = " << readAheadMs << "\n";
  }
  // One receipts page: Get Greater or Equal, then Get Next while the estate
  // lasts, at most 38 in all; the numbers read.
  std::vector<int> Page(File& f, const std::string& estate) {
    std::vector<int> out;
    Read r = Get(f, RM_GET_GREATER_OR_EQUAL, 0, estate);
    while (r.status == RM_OK && r.record.compare(0, 2, estate) == 0 && out.size() < 38) {
      out.push_back(std::stoi(r.record.substr(2, 4)));
      if (out.size() < 38) r = Get(f, RM_GET_NEXT, 0);
    }
    return out;
  }

  // Another process, straight to the server (not through the relay),
  // inserts `record` and commits.
  void InsertElsewhere(const std::string& record) {
    const pid_t child = fork();
    if (child == 0) {
      setenv("RECMGR_SERVER", server_.c_str(), 1);
      File w;
      _exit(Open(w, path_) == RM_OK && Insert(w, record) == RM_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other process's insert";
  }

  std::map<std::string, std::string> settings_;
  std::unique_ptr<LinkProxy> proxy_;
  std::string path_;
};

TEST_P(ServerOnly, RoundTripsOfAReceiptsPageAndAGetEqual) {
  Configure(2, 60000);  // the age bound out of the way: this counts round trips
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  ASSERT_EQ(Page(f, "E2").size(), 38u);  // statements prepared on this connection
  const long before = proxy_->RoundTrips();
  const std::vector<int> page = Page(f, "E2");
  const long pageTrips = proxy_->RoundTrips() - before;
  ASSERT_EQ(page.size(), 38u);
  for (int n = 0; n < 38; ++n) EXPECT_EQ(page[n], n);
  EXPECT_LE(pageTrips, 3) << "a receipts page while nobody writes";
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E10006").status, RM_OK);  // prepared
  const long equalBefore = proxy_->RoundTrips();
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E10007").status, RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E10008").status, RM_OK);
  EXPECT_EQ(proxy_->RoundTrips() - equalBefore, 2) << "one round trip each";
}

// A walk longer than a page that the program makes again and again (a list
// of 80) comes in one round trip once the file has seen it; rows handed out
// from those read ahead are read again from the server when asked for twice.
TEST_P(ServerOnly, AWalkTheProgramRepeatsComesInOneRoundTrip) {
  Configure(2, 60000);  // the age bound out of the way: this counts round trips
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  auto walk = [&](std::vector<std::string>& seen) {
    seen.clear();
    Read r = Get(f, RM_GET_FIRST, 0);
    for (int i = 0; i < 80 && r.status == RM_OK; ++i) {
      seen.push_back(r.record);
      if (i < 79) r = Get(f, RM_GET_NEXT, 0);
    }
  };
  std::vector<std::string> expected, seen;
  for (int n = 0; n < 40; ++n) expected.push_back(Receipt("E1", n));
  for (int n = 0; n < 40; ++n) expected.push_back(Receipt("E2", n));
  walk(seen);  // statements prepared; the file learns the walk
  ASSERT_EQ(seen, expected);
  long trips[3];
  for (long& t : trips) {
    const long before = proxy_->RoundTrips();
    walk(seen);
    t = proxy_->RoundTrips() - before;
    ASSERT_EQ(seen, expected);
  }
  EXPECT_EQ(trips[2], 1) << "a walk of 80 as the program made before";
  // Back to a record already handed out, then on from it.
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E10005").status, RM_OK);
  const int32_t fifth = Position(f);
  walk(seen);
  ASSERT_EQ(GetDirect(f, fifth, 0).record, expected[5]);
  for (int n = 6; n < 12; ++n) EXPECT_EQ(Get(f, RM_GET_NEXT, 0).record, expected[n]);
  // A run of short walks brings the read-ahead back down to a page.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Page(f, "E1").size(), 38u);
  const long before = proxy_->RoundTrips();
  walk(seen);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(proxy_->RoundTrips() - before, 2) << "a page's worth, then a refill";
}

// Rows read ahead are dropped by a notification of another process's commit,
// however young they are: once the notifications lie in this process's
// socket, the steps see the commits.
TEST_P(ServerOnly, ReadAheadSeesWhatAnotherProcessCommitted) {
  Configure(2, 60000);  // rows read ahead stay usable until a commit says otherwise
  const int connection = proxy_->Accepted();
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E20010").status, RM_OK);
  ASSERT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 6), "E20011");  // reads ahead from here
  // Another process, connected past the relay, deletes a record further on
  // and inserts one after the rows read ahead: two commits, two notifications.
  const pid_t child = fork();
  if (child == 0) {
    setenv("RECMGR_SERVER", server_.c_str(), 1);
    File w;
    if (Open(w, path_) != RM_OK || Insert(w, Rec("E2001A", kLen)) != RM_OK) _exit(1);
    if (Get(w, RM_GET_EQUAL, 0, "E20013").status != RM_OK || Delete(w) != RM_OK) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(proxy_->NotificationsDelivered(connection, 2, std::chrono::seconds(10)))
      << "the commits' notifications reach this process's socket";
  std::vector<std::string> seen;
  for (int i = 0; i < 9; ++i) seen.push_back(Get(f, RM_GET_NEXT, 0).record.substr(0, 6));
  EXPECT_EQ(seen, (std::vector<std::string>{"E20012", "E20014", "E20015", "E20016", "E20017", "E20018",
                                            "E20019", "E2001A", "E20020"}));
}

// A notification that names a commit the read had already seen leaves the
// rows read ahead as they are: a page read while another process's
// notification is on its way costs one round trip, not two.
TEST_P(ServerOnly, ANotificationOfACommitTheReadSawKeepsItsRows) {
  Configure(2, 60000);
  const int connection = proxy_->Accepted();
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  ASSERT_EQ(Page(f, "E2").size(), 38u);  // prepared; the page's length learnt
  // The commit's notification waits in the stalled relay; the page's read
  // follows it there, so the server reads the page after the commit.
  proxy_->StallNow();
  InsertElsewhere(Receipt("E1", 99));
  if (HasFatalFailure()) return proxy_->Stall(false);
  const long before = proxy_->RoundTrips();
  std::vector<int> page;
  std::thread reader([&] { page = Page(f, "E2"); });
  const bool sent = proxy_->ClientBytesWaiting(connection, std::chrono::seconds(10));
  proxy_->Stall(false);
  reader.join();
  ASSERT_TRUE(sent) << "the page's read reached the relay";
  ASSERT_EQ(page.size(), 38u);
  for (int n = 0; n < 38; ++n) EXPECT_EQ(page[n], n);
  EXPECT_EQ(proxy_->RoundTrips() - before, 1) << "the notification named a commit the page's read saw";
}

// A notification says where along each key its commit changed records:
// rows read ahead elsewhere along the key stay (no round trip); a commit
// among them drops them, and the steps see it.
TEST_P(ServerOnly, ACommitElsewhereAlongTheKeyKeepsTheRowsReadAhead) {
  Configure(2, 60000);
  const int connection = proxy_->Accepted();
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  ASSERT_EQ(Page(f, "E2").size(), 38u);  // prepared; the page's length learnt
  ASSERT_EQ(Get(f, RM_GET_GREATER_OR_EQUAL, 0, "E2").record.substr(0, 6), "E20000");
  auto commit = [&](const std::string& record, long notified) {
    InsertElsewhere(record);
    // The earlier notifications were read by the steps: this one waits.
    ASSERT_TRUE(proxy_->NotificationsDelivered(connection, notified, std::chrono::seconds(10), 1));
  };
  commit(Receipt("E1", 99), 1);  // before the rows along the key
  long before = proxy_->RoundTrips();
  for (int n = 1; n <= 20; ++n)
    ASSERT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 6), Receipt("E2", n).substr(0, 6));
  EXPECT_EQ(proxy_->RoundTrips() - before, 0) << "a commit elsewhere along the key";
  commit(Rec("E2002X", kLen), 2);  // among them: between E20029 and E20030
  before = proxy_->RoundTrips();
  std::vector<std::string> seen;
  for (int i = 0; i < 11; ++i) seen.push_back(Get(f, RM_GET_NEXT, 0).record.substr(0, 6));
  EXPECT_EQ(seen, (std::vector<std::string>{"E20021", "E20022", "E20023", "E20024", "E20025", "E20026",
                                            "E20027", "E20028", "E20029", "E2002X", "E20030"}));
  EXPECT_EQ(proxy_->RoundTrips() - before, 1) << "the rows read again once";
}

// Stat answers from the header the open read, until the file's next
// notification: no round trip while nobody writes; another process's commit
// counts once its notification is in this process's socket, this process's
// own write at once; with readahead_ms = 0 every Stat asks the server.
TEST_P(ServerOnly, StatAnswersFromTheHeaderUntilTheFilesNextNotification) {
  Configure(2, 60000);
  const int connection = proxy_->Accepted();
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  int16_t status = 0;
  auto records = [&] {
    const std::string stat = Stat(f, status);
    return status == RM_OK ? Le32(stat, 6) : 0u;
  };
  long before = proxy_->RoundTrips();
  EXPECT_EQ(records(), 100u);
  EXPECT_EQ(records(), 100u);
  EXPECT_EQ(proxy_->RoundTrips() - before, 0) << "nothing written since the open";
  InsertElsewhere(Receipt("E3", 0));
  ASSERT_TRUE(proxy_->NotificationsDelivered(connection, 1, std::chrono::seconds(10)));
  before = proxy_->RoundTrips();
  EXPECT_EQ(records(), 101u) << "another process's commit, its notification heard";
  EXPECT_EQ(records(), 101u);
  EXPECT_EQ(proxy_->RoundTrips() - before, 1);
  File w;
  ASSERT_EQ(Open(w, path_), RM_OK);
  ASSERT_EQ(Insert(w, Receipt("E3", 1)), RM_OK);
  EXPECT_EQ(records(), 102u) << "this process's own write";
  Reset();
  Configure(2, 0);
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  EXPECT_EQ(records(), 102u);
  before = proxy_->RoundTrips();
  EXPECT_EQ(records(), 102u);
  EXPECT_EQ(records(), 102u);
  EXPECT_EQ(proxy_->RoundTrips() - before, 2) << "readahead_ms = 0: the server each time";
}

// Files opened together (Open Files) cost the round trips of one open:
// each file's header, LISTEN and lock are asked at once. An open on a
// connection already made costs one. The files hear other processes'
// commits from the open on.
TEST_P(ServerOnly, FilesOpenedTogetherCostTheRoundTripsOfOne) {
  const std::string second = Path("second.dat"), third = Path("third.dat");
  MakeReceiptsFile(second, 0);
  MakeReceiptsFile(third, 0);
  Configure(2, 60000);
  // Each from a new connection, once the last one's goodbye has been relayed.
  ASSERT_EQ(Reset(), RM_OK);
  ASSERT_TRUE(proxy_->Idle(std::chrono::seconds(10)));
  File alone;
  long before = proxy_->RoundTrips();
  ASSERT_EQ(Open(alone, path_, RM_MODE_READ_ONLY), RM_OK);
  const long one = proxy_->RoundTrips() - before;
  ASSERT_EQ(Reset(), RM_OK);
  ASSERT_TRUE(proxy_->Idle(std::chrono::seconds(10)));

  File files[3];
  const std::string* paths[] = {&path_, &second, &third};
  std::vector<RmOpenRequest> requests;
  for (int i = 0; i < 3; ++i)
    requests.push_back({files[i].block, paths[i]->c_str(), nullptr, RM_MODE_NORMAL, -1});
  uint32_t length = static_cast<uint32_t>(requests.size() * sizeof(RmOpenRequest));
  const int connection = proxy_->Accepted();
  before = proxy_->RoundTrips();
  ASSERT_EQ(RecordManagerCall(RM_OPEN_FILES, nullptr, requests.data(), &length, nullptr, 0, 0), RM_OK);
  EXPECT_EQ(proxy_->RoundTrips() - before, one) << "three files opened together, against one alone";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Page(files[i], "E2").size(), 38u) << i;

  before = proxy_->RoundTrips();
  ASSERT_EQ(Open(alone, third, RM_MODE_READ_ONLY), RM_OK);
  EXPECT_EQ(proxy_->RoundTrips() - before, 1) << "an open on the connection made";

  int16_t status = 0;
  InsertElsewhere(Receipt("E3", 0));
  ASSERT_TRUE(proxy_->NotificationsDelivered(connection, 1, std::chrono::seconds(10)))
      << "the LISTEN asked with the opens took effect";
  EXPECT_EQ(Le32(Stat(files[0], status), 6), 101u);

  // Reset gives every lock and channel back in one statement (then the
  // connection's goodbye), done before it returns: another process has the
  // file to itself at once.
  before = proxy_->RoundTrips();
  ASSERT_EQ(Reset(), RM_OK);
  const pid_t child = fork();
  if (child == 0) {
    setenv("RECMGR_SERVER", server_.c_str(), 1);
    File x;
    _exit(Open(x, path_, RM_MODE_EXCLUSIVE));
  }
  int exited = 0;
  ASSERT_EQ(waitpid(child, &exited, 0), child);
  EXPECT_EQ(WEXITSTATUS(exited), RM_OK) << "the file's locks given back by the reset";
  ASSERT_TRUE(proxy_->Idle(std::chrono::seconds(10)));
  EXPECT_EQ(proxy_->RoundTrips() - before, 2) << "the locks and channels, then the goodbye";
}

// The server's advisory locks, with their sessions' last statements: who
// holds what, when a test finds a lock it did not expect.
constexpr const char* kAdvisoryLocks =
    "SELECT string_agg(format('%s %s/%s %s %s: %s', l.pid, l.classid, l.objid, l.mode, l.granted, a.query), "
    "E'\\n') FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory'";

// Outside a transaction an insert, an update and a delete cost two round
// trips each, their statements' first use included, and so do their
// refusals. A record lock this open held ends with its update, for the
// process's other opens and for other processes.
TEST_P(ServerOnly, AWriteOutsideATransactionCostsTwoRoundTrips) {
  Configure(2, 60000);
  const std::string path = Path("estates.dat");
  // Key 0 unique, key 1 with duplicates: each write asks after both.
  ASSERT_EQ(Create(path, MakeSpec(kLen, {{{1, 4, 0x02}}, {{5, 3, 0x03}}})), RM_OK);
  File f, other;
  ASSERT_EQ(Open(f, path), RM_OK);
  ASSERT_EQ(Open(other, path), RM_OK);
  // Another process's locked read of `key`. Its lock ends on the server
  // before it does: the server would drop it only once it read the closed
  // connection.
  auto lockElsewhere = [&](const std::string& key) {
    const pid_t child = fork();
    if (child == 0) {
      File c;
      const int status = Open(c, path) == RM_OK ? Get(c, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, key).status : 100;
      Reset();
      _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  uint32_t n = 0;
  auto unlock = [&](File& h) { return RecordManagerCall(RM_UNLOCK, h.block, nullptr, &n, nullptr, 0, 0); };
  struct Case {
    const char* what;
    std::function<void()> before;  // not counted
    std::function<int16_t()> write;
    int16_t status;
  };
  const std::vector<Case> cases = {
      {"insert", [] {}, [&] { return Insert(f, Rec("0001AAA", kLen)); }, RM_OK},
      {"another insert", [] {}, [&] { return Insert(f, Rec("0002AAA", kLen)); }, RM_OK},
      {"insert of a unique key taken", [] {}, [&] { return Insert(f, Rec("0001BBB", kLen)); },
       RM_DUPLICATE_KEY},
      {"update", [&] { ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "0001").status, RM_OK); },
       [&] { return Update(f, Rec("0001CCC", kLen)); }, RM_OK},
      {"update onto a unique key taken", [&] { ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "0002").status, RM_OK); },
       [&] { return Update(f, Rec("0001AAA", kLen)); }, RM_DUPLICATE_KEY},
      {"update of a record this open locked",
       [&] { ASSERT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0002").status, RM_OK); },
       [&] { return Update(f, Rec("0002DDD", kLen)); }, RM_OK},
      {"update of a record another open locked",
       [&] {
         ASSERT_EQ(Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0001").status, RM_OK);
         ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "0001").status, RM_OK);
       },
       [&] { return Update(f, Rec("0001EEE", kLen)); }, RM_RECORD_LOCKED},
      {"delete of a record changed since it was read",
       [&] {
         ASSERT_EQ(unlock(other), RM_OK);
         ASSERT_EQ(Get(other, RM_GET_EQUAL, 0, "0001").status, RM_OK);
         ASSERT_EQ(Update(other, Rec("0001FFF", kLen)), RM_OK);
       },
       [&] { return Delete(f); }, RM_RECORD_CHANGED},
      {"delete", [&] { ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "0002").status, RM_OK); }, [&] { return Delete(f); },
       RM_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    if (HasFatalFailure()) return;
    const long before = proxy_->RoundTrips();
    EXPECT_EQ(c.write(), c.status);
    EXPECT_EQ(proxy_->RoundTrips() - before, 2);
    if (std::string(c.what) == "update of a record this open locked") {
      EXPECT_EQ(lockElsewhere("0002"), RM_OK) << "the server's lock ended with the update; advisory locks:\n"
                                              << ServerValue(kAdvisoryLocks);
      EXPECT_EQ(Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0002").status, RM_OK)
          << "so did this process's";
      ASSERT_EQ(unlock(other), RM_OK);
    }
  }
  int16_t status = 0;
  const std::string stat = Stat(f, status);
  ASSERT_EQ(status, RM_OK);
  EXPECT_EQ(Le32(stat, 6), 1u) << "0001FFF is left";
  EXPECT_EQ(Le32(stat, 32 + 6), 1u) << "key 1's distinct values";
  EXPECT_EQ(Get(f, RM_GET_FIRST, 0).record.substr(0, 7), "0001FFF");
}

// CPU time in seconds: the calling thread's, or a whole process's of this
// machine (0 when it cannot be read).
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}
double ProcessCpu(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A transaction's inserts each cost the same however many came before: an
// insert among the last 2,000 of a transaction of 8,000 costs within 1.5
// times an insert among the first 250 of a fresh transaction into a file of
// as many records. The cost is CPU time, which a busy machine stretches far
// less than the time on the clock, counted apart for this thread (a list
// searched per insert would show there) and for the server's process
// serving it (savepoints piling up, a row rewritten per insert). Another
// process makes the fresh inserts in turn with this one's blocks of 250, on
// the same processor, so that both meet the same moments and neighbours on
// tables of one size; each side counts its best block. The link goes
// straight to the server: the relay's thread, between every answer and this
// thread, would let other work in at every step.
TEST_P(ServerOnly, ATransactionOfManyInsertsCostsTheSamePerInsert) {
  Configure(2, 5, std::stoi(settings_["port"]));
  // Key 0 with duplicates (50 values), key 1 unique.
  const std::string spec = MakeSpec(kLen, {{{1, 2, 0x01}}, {{3, 5, 0}}});
  const std::string big = Path("many.dat"), reference = Path("reference.dat");
  ASSERT_EQ(Create(big, spec), RM_OK);
  ASSERT_EQ(Create(reference, spec), RM_OK);
  constexpr int kBlock = 250, kBlocks = 32;
  // CPU time per insert of each block, this process's thread's and the
  // server's; and the best of the last 8 blocks.
  struct Cost {
    double cpu[2][kBlocks];
    double Best(int part) const { return *std::min_element(cpu[part] + kBlocks - 8, cpu[part] + kBlocks); }
  };
  struct Shared {
    pid_t backend[2];  // the server's processes serving the two sides
    cpu_set_t one;     // the processor they all run on
    Cost fresh;
  };
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  // Inserts a block, and what it cost here and on the server (where the
  // other side's process waits meanwhile).
  auto serverCpu = [shared] { return ProcessCpu(shared->backend[0]) + ProcessCpu(shared->backend[1]); };
  auto insertBlock = [&](File& f, int from, Cost* cost = nullptr, int b = 0) {
    const double here = cost ? ThreadCpu() : 0, there = cost ? serverCpu() : 0;
    for (int i = from; i < from + kBlock; ++i) {
      char head[16];
      std::snprintf(head, sizeof head, "%02d%05d", i % 50, i);
      if (Insert(f, Rec(head, kLen)) != RM_OK) return false;
    }
    if (cost) {
      cost->cpu[0][b] = (ThreadCpu() - here) / kBlock;
      cost->cpu[1][b] = (serverCpu() - there) / kBlock;
    }
    return true;
  };
  auto tx = [](File& f, uint16_t op) {
    uint32_t n = 0;
    return RecordManagerCall(op, f.block, nullptr, &n, nullptr, 0, 0);
  };
  {
    // The other file holds 8,000 records already, committed.
    File f;
    ASSERT_EQ(Open(f, reference), RM_OK);
    ASSERT_EQ(tx(f, RM_BEGIN_TRANSACTION), RM_OK);
    for (int b = 0; b < kBlocks; ++b) ASSERT_TRUE(insertBlock(f, 10000 + b * kBlock));
    ASSERT_EQ(tx(f, RM_END_TRANSACTION), RM_OK);
    Reset();  // nothing open across the fork
  }
  Child other([&](Child& self) {
    File f;
    if (Open(f, reference) != RM_OK) return 1;
    self.Send('o');
    for (int b = 0; b < kBlocks; ++b) {
      if (self.Receive() != 'g') return 2;
      if (b == 0 && sched_setaffinity(0, sizeof(cpu_set_t), &shared->one) != 0) return 4;
      if (tx(f, RM_BEGIN_TRANSACTION) != RM_OK) return 3;
      // Positions 0-249: beside the 8,000 already there.
      if (!insertBlock(f, 0, &shared->fresh, b)) return 3;
      if (tx(f, RM_ABORT_TRANSACTION) != RM_OK) return 3;
      self.Send('d');
    }
    return 0;
  });
  ASSERT_EQ(other.Receive(), 'o');
  File f;
  ASSERT_EQ(Open(f, big), RM_OK);
  // Both sides are connected: the two newest sessions of the record manager
  // are theirs (one of an earlier connection may still be ending).
  const std::string pids = ServerValue(
      "SELECT string_agg(pid::text, ',') FROM (SELECT pid FROM pg_stat_activity WHERE application_name = "
      "'recmgr' AND pid <> pg_backend_pid() ORDER BY backend_start DESC LIMIT 2) newest");
  const size_t comma = pids.find(',');
  ASSERT_NE(comma, std::string::npos) << "two sessions: " << pids;
  shared->backend[0] = std::stoi(pids);
  shared->backend[1] = std::stoi(pids.substr(comma + 1));
  for (pid_t pid : shared->backend)
    ASSERT_GT(ProcessCpu(pid), 0) << "the server's process " << pid
                                  << " runs on this machine, and its CPU time can be read";
  // Both sides and their server processes take turns on one processor, so
  // that whatever else runs there meets both alike.
  struct Unpin {
    cpu_set_t before;
    ~Unpin() { sched_setaffinity(0, sizeof before, &before); }
  } unpin;
  ASSERT_EQ(sched_getaffinity(0, sizeof unpin.before, &unpin.before), 0);
  CPU_ZERO(&shared->one);
  CPU_SET(sched_getcpu(), &shared->one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), &shared->one), 0);
  for (pid_t pid : shared->backend)
    ASSERT_EQ(sched_setaffinity(pid, sizeof(cpu_set_t), &shared->one), 0) << pid;
  Cost grown;
  ASSERT_EQ(tx(f, RM_BEGIN_TRANSACTION), RM_OK);
  for (int b = 0; b < kBlocks; ++b) {
    ASSERT_TRUE(insertBlock(f, b * kBlock, &grown, b)) << "block " << b;
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'd') << "block " << b;
  }
  ASSERT_EQ(tx(f, RM_END_TRANSACTION), RM_OK);
  EXPECT_EQ(other.Finish({"open", "hear this process", "insert", "keep to one processor"}), "done");
  for (int part : {0, 1}) {
    const char* whose = part == 0 ? "the client's" : "the server's";
    const double late = grown.Best(part), early = shared->fresh.Best(part);
    RecordProperty(part == 0 ? "client_ratio" : "server_ratio", std::to_string(late / early));
    EXPECT_LT(late, 1.5 * early) << whose << " CPU time per insert: " << std::fixed << std::setprecision(1)
                                 << late * 1e6 << " us among the last 2,000 of 8,000, " << early * 1e6
                                 << " us among the first 250 of a fresh transaction";
  }
  munmap(shared, sizeof(Shared));
  int16_t status;
  const std::string stat = Stat(f, status);
  EXPECT_EQ(Le32(stat, 6), 8000u);
  EXPECT_EQ(Le32(stat, 16 + 6), 50u) << "key 0's distinct values";
  EXPECT_EQ(Le32(stat, 32 + 6), 8000u) << "key 1's";
  EXPECT_EQ(Get(f, RM_GET_LAST, 1).record.substr(0, 7), "4907999");
}

TEST_P(ServerOnly, UnreachableServerAtOpenAnswersWithinTheTimeout) {
  // Nothing listens on this port.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len);
  const int closedPort = ntohs(a.sin_port);
  // This one accepts connections at the kernel and never answers.
  const int mute = ::socket(AF_INET, SOCK_STREAM, 0);
  a.sin_port = 0;
  ::bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(mute, 8);
  ::getsockname(mute, reinterpret_cast<sockaddr*>(&a), &len);
  const int mutePort = ntohs(a.sin_port);
  for (int port : {closedPort, mutePort}) {
    SCOPED_TRACE(port == closedPort ? "refused" : "silent");
    Configure(2, 5, port);
    const auto start = Clock::now();
    File f;
    EXPECT_EQ(Open(f, path_), RM_LINK_LOST);
    EXPECT_EQ(Create(Path("new.dat"), MakeSpec(kLen, {{{1, 6, 0}}})), RM_LINK_LOST);
    EXPECT_LT(SecondsSince(start), 2 * 2 + 2.0);
  }
  ::close(closed);
  ::close(mute);
}

TEST_P(ServerOnly, LostLinkAnswersWithinTheTimeoutAndTheNextOperationReconnects) {
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E10001").status, RM_OK);
  proxy_->Stall(true);
  auto start = Clock::now();
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E10002").status, RM_LINK_LOST);
  // The bound: the setting's timeout (2 s) and the busy timeout (2 s).
  EXPECT_LT(SecondsSince(start), 2 + 2 + 1.5);
  EXPECT_GT(SecondsSince(start), 1.0);
  // While the link stays down, a reconnect answers within the timeout too.
  start = Clock::now();
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E10003").status, RM_LINK_LOST);
  EXPECT_LT(SecondsSince(start), 2 + 2 + 1.5);
  proxy_->Cut();
  proxy_->Stall(false);
  const Read r = Get(f, RM_GET_EQUAL, 0, "E10004");
  EXPECT_EQ(r.status, RM_OK) << "the next operation connects again";
  EXPECT_EQ(r.record.substr(0, 6), "E10004");
  EXPECT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 6), "E10005") << "the position survived";
}

// A write whose link stalls answers 95 within the same bound as a read,
// and nothing of it is done; the next write connects again.
TEST_P(ServerOnly, AWriteWhoseLinkStallsAnswersWithinTheTimeout) {
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  const Read read = Get(f, RM_GET_EQUAL, 0, "E10001");
  ASSERT_EQ(read.status, RM_OK);
  std::string changed = read.record;
  changed[kLen - 1] = 'x';
  proxy_->Stall(true);
  for (const char* what : {"update", "insert"}) {
    SCOPED_TRACE(what);
    const auto start = Clock::now();
    EXPECT_EQ(what == std::string("update") ? Update(f, changed) : Insert(f, Receipt("E3", 0)), RM_LINK_LOST);
    // The bound: the setting's timeout (2 s) and the busy timeout (2 s).
    EXPECT_LT(SecondsSince(start), 2 + 2 + 1.5);
  }
  proxy_->Cut();
  proxy_->Stall(false);
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E10001").record, read.record) << "the update was not made";
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E30000").status, RM_KEY_NOT_FOUND) << "nor the insert";
  EXPECT_EQ(Insert(f, Receipt("E3", 1)), RM_OK) << "the next write connects again";
  int16_t status = 0;
  EXPECT_EQ(Le32(Stat(f, status), 6), 101u);
}

// A connection the server closed between two calls (it restarted, or ended
// the session; or the network dropped it) is noticed by the next call, which
// connects again and answers as if nothing had happened.
TEST_P(ServerOnly, TheCallAfterTheServerClosedTheConnectionSucceeds) {
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E10001").status, RM_OK);
  for (const bool serverEnds : {true, false}) {
    SCOPED_TRACE(serverEnds ? "the server ends the session" : "the connection drops");
    const std::vector<int> clients = proxy_->ClientPorts();
    if (serverEnds) {
      std::string ports;
      for (int p : proxy_->UpstreamPorts()) ports += (ports.empty() ? "" : ",") + std::to_string(p);
      ASSERT_TRUE(ServerSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE client_port IN (" +
                            ports + ")"));
    } else {
      proxy_->Cut();
    }
    ASSERT_TRUE(LinkProxy::ClientsSeeTheClose(clients, std::chrono::seconds(10)));
    const Read r = Get(f, RM_GET_NEXT, 0);
    EXPECT_EQ(r.status, RM_OK);
    EXPECT_EQ(r.record.substr(0, 6), serverEnds ? "E10002" : "E10003") << "the position survived";
  }
  EXPECT_EQ(Insert(f, Receipt("E4", 1)), RM_OK);
}

TEST_P(ServerOnly, ATransactionCutByALostLinkIsRolledBackAndSaysSo) {
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  uint32_t n = 0;
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, f.block, nullptr, &n, nullptr, 0, 0); };
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  ASSERT_EQ(Insert(f, Receipt("E3", 1)), RM_OK);
  proxy_->Cut();  // the server sees the session end and rolls it back
  EXPECT_EQ(Insert(f, Receipt("E3", 2)), RM_LINK_LOST);
  EXPECT_EQ(Insert(f, Receipt("E3", 3)), RM_LINK_LOST) << "no write joins a transaction that is gone";
  EXPECT_EQ(tx(RM_END_TRANSACTION), RM_LINK_LOST) << "End says the transaction was lost";
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E30001").status, RM_KEY_NOT_FOUND) << "nothing of it was kept";
  int16_t status;
  EXPECT_EQ(Le32(Stat(f, status), 6), 100u);
  // Afterwards the file works as before.
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  ASSERT_EQ(Insert(f, Receipt("E3", 4)), RM_OK);
  ASSERT_EQ(tx(RM_END_TRANSACTION), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E30004").status, RM_OK);
}

// A link lost just before End Transaction: End answers 95 and nothing of
// the transaction is kept. Its end goes to the session that holds it or
// nowhere, never to a new connection (where the header's changes alone
// would be made).
TEST_P(ServerOnly, ALinkLostJustBeforeTheEndLosesTheTransactionAndSaysSo) {
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  uint32_t n = 0;
  auto tx = [&](uint16_t op) { return RecordManagerCall(op, f.block, nullptr, &n, nullptr, 0, 0); };
  ASSERT_EQ(tx(RM_BEGIN_TRANSACTION), RM_OK);
  ASSERT_EQ(Insert(f, Receipt("E3", 1)), RM_OK);
  const std::vector<int> clients = proxy_->ClientPorts();
  proxy_->Cut();
  ASSERT_TRUE(LinkProxy::ClientsSeeTheClose(clients, std::chrono::seconds(10)));
  EXPECT_EQ(tx(RM_END_TRANSACTION), RM_LINK_LOST);
  EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, "E30001").status, RM_KEY_NOT_FOUND) << "nothing of it was kept";
  int16_t status = 0;
  EXPECT_EQ(Le32(Stat(f, status), 6), 100u) << "nor its header's count";
  EXPECT_EQ(Insert(f, Receipt("E3", 2)), RM_OK) << "the next write connects again";
  EXPECT_EQ(Le32(Stat(f, status), 6), 101u);
}

TEST_P(ServerOnly, LocksVanishWithTheConnection) {
  File holder, other;
  ASSERT_EQ(Open(holder, path_), RM_OK);
  ASSERT_EQ(Open(other, path_), RM_OK);
  ASSERT_EQ(Get(holder, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "E10005").status, RM_OK);
  EXPECT_EQ(Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "E10005").status, RM_RECORD_LOCKED);
  EXPECT_EQ(Get(other, RM_GET_EQUAL + RM_LOCK_WAIT, 0, "E10005").status, RM_RECORD_LOCKED)
      << "a wait for a lock this process holds answers at once";
  // Another process killed with -9 while it holds a lock: the lock goes with
  // its connection.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    File c;
    char ok = Open(c, path_) == RM_OK && Get(c, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "E10006").status == RM_OK;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(ok);
  auto lockedByChild = [&] { return Get(other, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "E10006").status; };
  EXPECT_EQ(lockedByChild(), RM_RECORD_LOCKED);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  int16_t s = RM_RECORD_LOCKED;
  const auto start = Clock::now();
  while ((s = lockedByChild()) == RM_RECORD_LOCKED && SecondsSince(start) < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s, RM_OK) << "the killed holder's lock went with its connection";
}

INSTANTIATE_TEST_SUITE_P(Storages, ServerOnly, ::testing::Values(Storage::Server), StorageName);

// Tests that restart their server or stop its commits: a throwaway cluster
// of their own (scripts/pg-cluster.sh), so that no other test sees it.
class OwnServer : public RecmgrTest {
 protected:
  void SetUp() override {
    RecmgrTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    char dir[] = "/tmp/recmgr-own.XXXXXX";  // short: the server's socket path is limited
    ASSERT_NE(::mkdtemp(dir), nullptr);
    cluster_ = dir;
    ASSERT_EQ(Cluster("start"), 0) << "the test's own cluster";
    std::ifstream in(cluster_ + "/conninfo");
    std::getline(in, conninfo_);
    ASSERT_FALSE(conninfo_.empty());
    Configure(5, 5);
    path_ = Path("receipts.dat");
    MakeReceipts(path_);
  }
  // A file of 40 receipts of estate E1 and 60 of E2, its key modifiable.
  void MakeReceipts(const std::string& path) { MakeReceiptsFile(path, RM_SEG_MODIFIABLE); }
  void TearDown() override {
    if (!cluster_.empty()) Sql("ALTER SYSTEM RESET ALL; SELECT pg_reload_conf()");
    RecmgrTest::TearDown();  // checks the files while the cluster runs
    if (!cluster_.empty()) {
      Cluster("stop");
      std::error_code ignored;
      std::filesystem::remove_all(cluster_, ignored);
    }
  }
  int Cluster(const std::string& what) {
    const std::string cmd =
        std::string(RECINQRY_SOURCE_DIR) + "/scripts/pg-cluster.sh " + what + " " + cluster_ + " >/dev/null";
    return std::system(cmd.c_str());
  }
  void Configure(int timeout, int readAheadMs) {
    std::ofstream(dir_ / "recmgr.conf")
        << "server = " << conninfo_ << "\nschema = " << schema_ << "\ntimeout = " << timeout
        << "\nreadahead_ms = " << readAheadMs << "\n";
  }
  // Runs SQL on the cluster as its superuser; the first value answered.
  std::string Sql(const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    std::string out = "!";
    if (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQexec(c, sql.c_str());
      const ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_TUPLES_OK && PQntuples(r) > 0)
        out = PQgetvalue(r, 0, 0);
      else if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)
        out.clear();
      else
        out += PQerrorMessage(c);
      PQclear(r);
    }
    PQfinish(c);
    return out;
  }
  // Waits until `sql` answers `want` on a new connection (within 20 s).
  bool Until(const std::string& sql, const std::string& want) {
    const auto start = Clock::now();
    while (Sql(sql) != want) {
      if (SecondsSince(start) > 20) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Commits on the server wait for a synchronous standby that is not there
  // (as when the standby is lost, or the primary is cut off from it), or
  // no longer.
  void CommitsWaitForAStandby(bool wait) {
    ASSERT_EQ(Sql(wait ? "ALTER SYSTEM SET synchronous_standby_names = 'lost_standby'"
                       : "ALTER SYSTEM RESET synchronous_standby_names"),
              "");
    ASSERT_EQ(Sql("ALTER SYSTEM SET synchronous_commit = on"), "");
    ASSERT_EQ(Sql("SELECT pg_reload_conf()"), "t");
    ASSERT_TRUE(Until("SHOW synchronous_standby_names", wait ? "lost_standby" : ""));
  }
  // How many sessions wait for the standby to confirm their commit.
  static constexpr const char* kWaiting =
      "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep'";

  std::string cluster_, conninfo_, path_;
};

// Nothing read before the server ended the session is used after it: a
// restart (or a terminated session) between two steps drops the rows read
// ahead and the header kept, so the next step and Stat see what another
// process committed since, however long readahead_ms allows.
TEST_P(OwnServer, NothingReadBeforeARestartIsUsedAfterIt) {
  Configure(2, 60000);
  for (const bool statFirst : {true, false}) {
    SCOPED_TRACE(statFirst ? "Stat first" : "Get Next first");
    const std::string path = Path(statFirst ? "first.dat" : "second.dat");
    MakeReceipts(path);
    File f;
    ASSERT_EQ(Open(f, path, RM_MODE_READ_ONLY), RM_OK);
    ASSERT_EQ(Get(f, RM_GET_EQUAL, 0, "E20010").status, RM_OK);
    ASSERT_EQ(Get(f, RM_GET_NEXT, 0).record.substr(0, 6), "E20011");  // reads ahead from here
    int16_t status = 0;
    ASSERT_EQ(Le32(Stat(f, status), 6), 100u);
    ASSERT_EQ(status, RM_OK);
    ASSERT_EQ(Cluster("restart"), 0);
    // Another process, once the server is back: the next record read ahead
    // deleted, an insert among the rows, a record whose key moves among
    // them, and an insert elsewhere.
    Child other([&](Child&) {
      File w;
      if (Open(w, path) != RM_OK) return 1;
      if (Get(w, RM_GET_EQUAL, 0, "E20012").status != RM_OK || Delete(w) != RM_OK) return 2;
      if (Insert(w, Rec("E2001A", kLen)) != RM_OK) return 3;
      if (Get(w, RM_GET_EQUAL, 0, "E20015").status != RM_OK || Update(w, Rec("E2001B", kLen)) != RM_OK)
        return 4;
      if (Insert(w, Receipt("E3", 0)) != RM_OK) return 5;
      return 0;
    });
    ASSERT_EQ(other.Finish({"open", "delete", "insert", "update", "second insert"}), "done");
    auto records = [&] {
      const std::string stat = Stat(f, status);
      return status == RM_OK ? Le32(stat, 6) : 0u;
    };
    if (statFirst) {
      EXPECT_EQ(records(), 101u);
    }
    std::vector<std::string> seen;
    for (int i = 0; i < 9; ++i) seen.push_back(Get(f, RM_GET_NEXT, 0).record.substr(0, 6));
    EXPECT_EQ(seen, (std::vector<std::string>{"E20013", "E20014", "E20016", "E20017", "E20018", "E20019",
                                              "E2001A", "E2001B", "E20020"}));
    EXPECT_EQ(records(), 101u);
    Reset();
  }
}

// While the server's commits wait for a synchronous standby, a write's own
// commit answers 95 once the link's bound (timeout + the busy timeout) has
// passed with no answer, and a writer that waits for the file behind it
// answers 95 too within that bound, never 85: the host cannot finish
// commits. Once commits finish again (the manager drops the standby, a
// failover) a writer waiting within its bound goes on. After a 95 the
// outcome is unknown: the cut commit may be kept.
TEST_P(OwnServer, WritesBehindACommitThatWaitsForAStandby) {
  struct Case {
    const char* name;
    int timeout;        // seconds
    bool releasedSoon;  // commits finish again within the writers' bound
    int16_t first, second;
    // The second writer writes another file: it waits not for the file but
    // at its commit, for the first commit's notification to end.
    bool otherFile = false;
  };
  const Case cases[] = {
      {"the standby lost: the commits go on once it is dropped", 5, true, RM_OK, RM_OK},
      {"a host cut off from its standby for good", 1, false, RM_LINK_LOST, RM_LINK_LOST},
      {"the standby lost, a writer of another file", 5, true, RM_OK, RM_OK, true},
      {"cut off for good, a writer of another file", 1, false, RM_LINK_LOST, RM_LINK_LOST, true},
  };
  const std::string other = Path("other.dat");
  MakeReceipts(other);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    Configure(c.timeout, 5);
    const int boundMs = c.timeout * 1000 + 2000;
    CommitsWaitForAStandby(true);
    const std::string first = Receipt("E" + std::to_string(4 + round), 1);
    const std::string second = Receipt("E" + std::to_string(4 + round), 2);
    // The first writer, another process: its commit waits.
    Child writer([&](Child& self) {
      File w;
      if (Open(w, path_) != RM_OK) return 1;
      self.Send(static_cast<char>(Insert(w, first)));
      return 0;
    });
    ASSERT_TRUE(Until(std::string(kWaiting) + " HAVING count(*) > 0", "1"))
        << "the first writer's commit waits for the standby";
    File f;
    ASSERT_EQ(Open(f, c.otherFile ? other : path_), RM_OK);
    std::thread release;
    if (c.releasedSoon)
      release = std::thread([&] {
        // Longer than the busy timeout: a writer that gave up after it
        // would answer 85.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        CommitsWaitForAStandby(false);
      });
    const auto start = Clock::now();
    const int16_t s = Insert(f, second);
    const double took = SecondsSince(start);
    if (release.joinable()) release.join();
    EXPECT_EQ(s, c.second) << "the writer behind the waiting commit, after " << took << " s";
    EXPECT_LT(took, boundMs / 1000.0 + 2) << "within the link's bound";
    if (!c.releasedSoon) {
      EXPECT_GE(took, boundMs / 1000.0 - 0.5) << "it waited out the bound";
    }
    EXPECT_EQ(static_cast<int16_t>(writer.Receive()), c.first) << "the first writer";
    EXPECT_EQ(writer.Wait(), 0);
    if (!c.releasedSoon) {
      // The cut commit was made on the primary and waited only for the
      // standby: once commits finish, it is there, though it answered 95.
      CommitsWaitForAStandby(false);
      ASSERT_TRUE(Until(kWaiting, "0"));
      AfterCommitElsewhere();
    }
    File g;
    ASSERT_EQ(Open(g, path_), RM_OK);
    EXPECT_EQ(Get(g, RM_GET_EQUAL, 0, first.substr(0, 6)).status, RM_OK) << "the first writer's record";
    EXPECT_EQ(Get(f, RM_GET_EQUAL, 0, second.substr(0, 6)).status,
              c.second == RM_OK ? RM_OK : RM_KEY_NOT_FOUND)
        << "the second writer's record";
    EXPECT_EQ(Insert(f, Receipt("E" + std::to_string(4 + round), 3)), RM_OK) << "the next write";
    Reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, OwnServer, ::testing::Values(Storage::Server), StorageName);

}  // namespace
}  // namespace rmtest
