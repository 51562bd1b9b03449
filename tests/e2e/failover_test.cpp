// An office whose data files live on two database hosts, a primary and its
// synchronous standby under a failover manager (tests/e2e/failover.sh):
// a writer on one client host commits numbered records and logs each commit
// acknowledged, the inquiry pages an estate on another; the primary's host
// is cut off and its server killed. The standby takes over, the failed host
// comes back as the standby, and the same happens the other way round. And a
// setting that reaches only hosts that take no writes never writes there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns_hosts.h"
#include "pty_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One line of the writer's log (see tests/e2e/tools/failover_writer.cpp).
struct Logged {
  std::string what;  // ack, fail, landed, done
  uint64_t number = 0;
  std::string op;
  int status = 0;
  int64_t ms = 0;  // the monotonic clock, as NowMs
};

std::vector<Logged> Parse(const std::string& output) {
  std::vector<Logged> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    Logged g;
    l >> g.what >> g.number;
    if (g.what == "fail") l >> g.op >> g.status;
    if (!(l >> g.ms)) continue;  // a line not yet complete
    out.push_back(g);
  }
  return out;
}

class Failover : public NetnsHostsTest {
 protected:
  // The documented bound of the pause from the primary's loss to the first
  // write that succeeds: the manager's failover (health checks 2 s, a node
  // unheard for 3 s, the demotion's 3 s, the promotion) and the record
  // manager's timeout with its busy timeout.
  static constexpr int kPauseBoundMs = 20000;
  // The recipe's bound for a primary cut off from the monitor and its
  // standby to stop taking writes.
  static constexpr int kIsolatedStopBoundMs = 30000;
  // How long a commit may wait for a standby that was cut off before the
  // monitor drops it.
  static constexpr int kStandbyStallBoundMs = 10000;

  Failover()
      : NetnsHostsTest("e2e-failover-", "the failover test", "fo", 216, "/tmp/recmgr-fo.XXXXXX",
                       "failover.sh") {}

  void SetUp() override {
    NetnsHostsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The installation's files move to the database hosts, the setting naming
    // both: whichever takes writes serves them.
    MoveFilesToServer(net_ + ".11," + net_ + ".12");
    if (HasFatalFailure()) return;
    // The writer's file: the record's number, its key.
    std::ofstream(root / "log.txt") << "record 16\nkey\nsegment 1 8 binary\n";
    std::string out =
        Sh(Rmutil() + " spec " + (root / "log.txt").string() + " " + (root / "log.xdf").string());
    ASSERT_EQ(out.rfind('!', 0), std::string::npos) << out;
    out = OnHost("a", Rmutil() + " create " + Log() + " " + (root / "log.xdf").string());
    ASSERT_EQ(out.rfind('!', 0), std::string::npos) << out;
  }
  // Runs each of the quoted statements on a database host, as its superuser.
  std::string Sql(const std::string& host, const std::string& statements) {
    return Script("sql " + prefix_ + " " + dir_ + " " + host + " " + statements);
  }
  // The writer's file's count of records, as the database host has it.
  std::string Records(const std::string& host) {
    return Sql(host, "\"SELECT records FROM recmgr.rm_files WHERE name = 'LogH.dat'\"");
  }
  static std::string Rmutil() { return BuiltProgram("rmutil"); }
  std::string Log(const std::string& name = "LogH") const {
    return (root / "DADES" / (name + ".dat")).string();
  }
  static std::string Writer() { return BuiltProgram("failover_writer"); }
  std::string Address(const std::string& host) const { return net_ + (host == "d1" ? ".11" : ".12"); }

  // The numbers stored in a writer's file, read through the setting.
  std::set<uint64_t> Stored(const std::string& file) {
    const fs::path saved = root / "saved.unl";
    const std::string run =
        Sh("ip netns exec " + prefix_ + "-a " + Rmutil() + " save " + file + " >" + saved.string() + " 2>&1");
    EXPECT_EQ(run, "");
    std::ifstream in(saved, std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<uint64_t> numbers;
    // Each record: "16," then its 16 bytes and CR LF.
    for (size_t at = 0; at + 3 + 16 <= out.size();) {
      if (out.compare(at, 3, "16,") != 0) break;
      uint64_t n = 0;
      for (int b = 0; b < 8; ++b) n = (n << 8) | static_cast<uint8_t>(out[at + 3 + b]);
      numbers.insert(n);
      at += 3 + 16 + 2;
    }
    return numbers;
  }

  // Writes for `seconds` from `from`; commits a second.
  double Throughput(uint64_t from, int seconds, std::vector<uint64_t>& acked) {
    OnHostProcess w(prefix_ + "-a",
                    {Writer(), Log(), "--from", std::to_string(from), "--seconds", std::to_string(seconds)});
    EXPECT_TRUE(w.WaitForOutput("done ", (seconds + 30) * 1000)) << w.Output();
    int64_t first = 0, last = 0;
    size_t n = 0;
    for (const Logged& g : Parse(w.Output())) {
      EXPECT_NE(g.what, "fail") << w.Output();
      if (g.what != "ack") continue;
      acked.push_back(g.number);
      if (n++ == 0) first = g.ms;
      last = g.ms;
    }
    return n > 1 && last > first ? (n - 1) * 1000.0 / static_cast<double>(last - first) : 0;
  }

  static bool ShowsPage(const PtySession& s, int page) {
    const std::string label = "PANTALLA " + std::string(page < 10 ? 3 : 2, ' ') + std::to_string(page);
    return s.Screen().RowText(1).find(label) != std::string::npos &&
           s.Screen().RowText(4).rfind("---", 0) == 0 &&
           s.Screen().RowText(5).find_first_not_of(' ') != std::string::npos;
  }
  static bool ShowsNotice(const PtySession& s) {
    return s.Screen().RowText(25).find("(95)") != std::string::npos;
  }

  // The primary `lost` is cut off and killed while the writer writes and the
  // inquiry shows page `page`; `next` takes over. Checks the writer's and the
  // inquiry's way through it; the page shown after it comes back in `page`.
  void LoseThePrimary(const std::string& lost, const std::string& next, OnHostProcess& writer,
                      PtySession& session, int& page) {
    // The writer is writing.
    const size_t before = Parse(writer.Output()).size();
    ASSERT_TRUE(writer.WaitFor([&] { return Parse(writer.Output()).size() >= before + 10; }, 20000))
        << writer.Output();
    const int64_t lostAt = NowMs();
    const std::string crash = Script("crash " + prefix_ + " " + dir_ + " " + lost);
    ASSERT_EQ(crash.rfind('!', 0), std::string::npos) << crash;

    // The operator pages at once: the next page, or the read-fault notice,
    // within the lost link's bound.
    session.Type(keys::PgDn);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, page + 1) || ShowsNotice(session); },
                                (kTimeout + 2) * 1000 + 10000))
        << session.Dump();
    const bool notice = ShowsNotice(session);
    const int64_t noticeAt = NowMs();
    // A page cut short by the loss shows no total as if it were the estate's.
    if (notice) {
      for (int row = 5; row <= 24; ++row)
        EXPECT_EQ(session.Screen().RowText(row).find("TOTAL"), std::string::npos) << session.Dump();
    }

    // The writer's cut operation answered 95 (and nothing else), then its
    // operations succeed again, on the new primary.
    size_t firstAck = 0;
    ASSERT_TRUE(writer.WaitFor(
        [&] {
          const std::vector<Logged> log = Parse(writer.Output());
          bool failed = false;
          for (size_t i = before; i < log.size(); ++i) {
            if (log[i].what == "fail" && log[i].ms >= lostAt) failed = true;
            if (failed && log[i].what == "ack") return (firstAck = i), true;
          }
          return false;
        },
        kPauseBoundMs + 20000))
        << writer.Output();
    std::vector<Logged> log = Parse(writer.Output());
    const int64_t pause = log[firstAck].ms - lostAt;
    size_t cut = 0, landed = 0;
    for (size_t i = before; i < firstAck; ++i) {
      if (log[i].what == "fail") {
        EXPECT_EQ(log[i].status, 95) << writer.Output();
        ++cut;
      }
      landed += log[i].what == "landed";
    }
    EXPECT_LT(pause, kPauseBoundMs) << writer.Output();

    // The inquiry pages again; a notice shown meanwhile is shown once.
    int64_t pagedAt = NowMs();
    if (notice) {
      // The notice's page lists nothing more: back one page, read afresh,
      // and on.
      session.Type(keys::PgUp);
      ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, page) && !ShowsNotice(session); }, 15000))
          << session.Dump();
      session.Type(keys::PgDn);
      ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, page + 1); }, 15000)) << session.Dump();
      pagedAt = NowMs();
    }
    EXPECT_FALSE(ShowsNotice(session)) << session.Dump();
    ++page;

    // The writer goes on without a fault.
    ASSERT_TRUE(writer.WaitFor([&] { return Parse(writer.Output()).size() >= firstAck + 20; }, 20000))
        << writer.Output();
    log = Parse(writer.Output());
    for (size_t i = firstAck; i < log.size(); ++i) EXPECT_NE(log[i].what, "fail") << writer.Output();

    // rmutil says where the files are served from now.
    const std::string stat = OnHost("a", Rmutil() + " stat " + Log());
    EXPECT_NE(stat.find("Server: " + Address(next) + " port 5432, primary"), std::string::npos) << stat;

    std::printf(
        "%s lost: %zu operations answered 95 (%zu cut commits had landed), the first write succeeded %.1f s "
        "later; the inquiry %s at %.1f s and paged at %.1f s\n",
        lost.c_str(), cut, landed, pause / 1000.0, notice ? "showed the notice" : "paged without a notice",
        (noticeAt - lostAt) / 1000.0, (pagedAt - lostAt) / 1000.0);
  }

  static std::string Reader() { return BuiltProgram("failover_reader"); }
  std::string ReadFile() const { return (root / "DADES" / "ReadH.dat").string(); }
  // The reader's file: the numbers 10, 20, ... 1000 under a modifiable key
  // (their bytes most significant first, in byte order).
  void MakeReadFile() {
    std::ofstream(root / "read.txt") << "record 16\nkey modifiable\nsegment 1 8\n";
    std::string out =
        Sh(Rmutil() + " spec " + (root / "read.txt").string() + " " + (root / "read.xdf").string());
    ASSERT_EQ(out.rfind('!', 0), std::string::npos) << out;
    out = OnHost("a", Rmutil() + " create " + ReadFile() + " " + (root / "read.xdf").string());
    ASSERT_EQ(out.rfind('!', 0), std::string::npos) << out;
    std::ofstream unl(root / "read.unl", std::ios::binary);
    for (uint64_t n = 10; n <= 1000; n += 10) {
      std::string record(16, '\0');
      for (int b = 0; b < 8; ++b) record[b] = static_cast<char>(n >> (56 - 8 * b));
      unl << "16," << record << "\r\n";
    }
    unl.close();
    out = OnHost("a", Rmutil() + " load " + ReadFile() + " " + (root / "read.unl").string());
    ASSERT_EQ(out.rfind('!', 0), std::string::npos) << out;
  }
  // Every commit the writers of `file` acknowledged is stored.
  void NoAcknowledgedCommitLost(const std::vector<const OnHostProcess*>& writers, const std::string& file) {
    std::vector<uint64_t> acked;
    for (const OnHostProcess* w : writers)
      for (const Logged& g : Parse(w->Output()))
        if (g.what == "ack") acked.push_back(g.number);
    const std::set<uint64_t> stored = Stored(file);
    size_t lost = 0;
    for (uint64_t n : acked) lost += stored.count(n) == 0;
    EXPECT_EQ(lost, 0u) << "of " << acked.size();
    EXPECT_GT(acked.size(), 0u);
    std::printf("%zu commits acknowledged, %zu lost\n", acked.size(), lost);
  }
  // The writer's first acknowledgement after `after` (ms), or 0.
  static int64_t FirstAckAfter(const OnHostProcess& w, int64_t after) {
    for (const Logged& g : Parse(w.Output()))
      if (g.what == "ack" && g.ms > after) return g.ms;
    return 0;
  }
  // Whether the monitor has `node` in `state` (reported and goal).
  bool MonitorHas(const std::string& node, const std::string& state) {
    const std::string s = Script("state " + prefix_ + " " + net_ + " " + dir_);
    return s.find(node + " " + state + " " + state) != std::string::npos;
  }
};

TEST_F(Failover, ThePrimaryLostTwiceWithASynchronousStandby) {
  // Alone, then with its synchronous standby: the writer's pace.
  std::vector<uint64_t> acked;
  const double alone = Throughput(1, 3, acked);
  const std::string join = Script("join " + prefix_ + " " + net_ + " " + dir_);
  ASSERT_EQ(join.rfind('!', 0), std::string::npos) << join;
  const double synchronous = Throughput(100000, 3, acked);
  std::printf("writer: %.0f commits/s alone, %.0f with the synchronous standby\n", alone, synchronous);
  EXPECT_GT(alone, 0);
  EXPECT_GT(synchronous, 0);
  std::string stat = OnHost("a", Rmutil() + " stat " + Log());
  EXPECT_NE(stat.find("Server: " + Address("d1") + " port 5432, primary"), std::string::npos) << stat;

  // The inquiry on host b shows estate 20 (24 pages).
  PtySession session;
  session.SetEnv("WRKROOT", root.string() + "/");
  session.SetEnv("WRKTMP", (root / "TERM01").string() + "/");
  session.SetWorkDir(root.string());
  ASSERT_TRUE(session.Start("/usr/sbin/ip", {"netns", "exec", prefix_ + "-b", BuiltProgram("recinqry")}));
  ASSERT_TRUE(session.WaitForText("Codi de finca:", 10000)) << session.Dump();
  session.Type("20");
  session.Type(keys::Enter);
  int page = 1;
  ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, page); })) << session.Dump();

  OnHostProcess writer(prefix_ + "-a", {Writer(), Log(), "--from", "200000"});
  LoseThePrimary("d1", "d2", writer, session, page);
  if (HasFatalFailure()) return;

  // The failed host comes back as the standby by the recipe's step: its
  // keeper started again (it rewinds and follows the new primary).
  ASSERT_EQ(Script("link " + prefix_ + " d1 up"), "");
  ASSERT_EQ(Script("node " + prefix_ + " " + net_ + " " + dir_ + " d1"), "");
  const std::string back = Script("wait " + prefix_ + " " + net_ + " " + dir_ + " d2 d1 120");
  ASSERT_EQ(back.rfind('!', 0), std::string::npos) << back;

  LoseThePrimary("d2", "d1", writer, session, page);
  if (HasFatalFailure()) return;
  writer.Kill();

  // Every commit acknowledged is there.
  for (const Logged& g : Parse(writer.Output()))
    if (g.what == "ack") acked.push_back(g.number);
  const std::set<uint64_t> stored = Stored(Log());
  size_t lost = 0;
  for (uint64_t n : acked) lost += stored.count(n) == 0;
  EXPECT_EQ(lost, 0u) << "of " << acked.size();
  std::printf("%zu commits acknowledged, %zu lost\n", acked.size(), lost);
  session.Type(keys::Esc);
  session.Type(keys::Esc);
  EXPECT_TRUE(session.WaitForExit(10000));
}

// A split: the primary d1 and client host a are cut off from the monitor,
// the standby d2 and client host b. The isolated side acknowledges nothing
// (its commits wait for the standby) and its writer answers 95 within the
// link's bound, never 85; the isolated primary stops taking writes within
// the recipe's bound. The other side goes on once d2 takes over, and a
// reader there that held rows read ahead and a Stat from before sees what
// another process changed on the new primary. After the heal the isolated
// writer reaches the new primary by itself, and nothing acknowledged is lost.
TEST_F(Failover, ASplitStopsTheIsolatedSideAndTheOtherGoesOn) {
  const std::string join = Script("join " + prefix_ + " " + net_ + " " + dir_);
  ASSERT_EQ(join.rfind('!', 0), std::string::npos) << join;
  MakeReadFile();
  if (HasFatalFailure()) return;
  const std::string go = (root / "go").string();
  OnHostProcess reader(
      prefix_ + "-b", {"/usr/bin/env", "RECMGR_READAHEAD_MS=60000", Reader(), ReadFile(), "read", "100", go});
  ASSERT_TRUE(reader.WaitForOutput("held 110 100\n", 20000)) << reader.Output();
  // Each side's writer writes a file of its own: a writer on the other side
  // cut off in the middle of its transaction would hold the isolated one's
  // file until the server dropped its connection (85 then, as documented).
  const std::string mine = Log("LogB");
  const std::string made = OnHost("a", Rmutil() + " create " + mine + " " + (root / "log.xdf").string());
  ASSERT_EQ(made.rfind('!', 0), std::string::npos) << made;
  OnHostProcess isolated(prefix_ + "-a", {Writer(), Log(), "--from", "1000000"});
  OnHostProcess other(prefix_ + "-b", {Writer(), mine, "--from", "2000000"});
  for (OnHostProcess* w : {&isolated, &other})
    ASSERT_TRUE(w->WaitFor([&] { return Parse(w->Output()).size() >= 20; }, 20000)) << w->Output();

  const int64_t splitAt = NowMs();
  ASSERT_EQ(Script("split " + prefix_ + " d1 a"), "");
  // The isolated primary stops taking writes: its keeper demotes it.
  int64_t stoppedAt = 0;
  const auto stopped = [&] {
    const std::string out = Sql("d1", "'SELECT pg_is_in_recovery()'");
    if (out == "f\n") return false;
    stoppedAt = NowMs();
    return true;
  };
  for (int i = 0; i < 600 && !stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(stoppedAt, 0) << "the isolated primary still takes writes after 60 s";
  EXPECT_LT(stoppedAt - splitAt, kIsolatedStopBoundMs);

  // The other side: d2 takes over, its writer goes on.
  ASSERT_TRUE(other.WaitFor([&] { return FirstAckAfter(other, splitAt + 1000) != 0; }, kPauseBoundMs + 10000))
      << other.Output();
  const int64_t otherPause = FirstAckAfter(other, splitAt + 1000) - splitAt;
  EXPECT_LT(otherPause, kPauseBoundMs);

  // Another process on the new primary changes the reader's file; the
  // reader's next Stat and steps see it.
  const std::string changed = OnHost("b", Reader() + " " + ReadFile() + " change 120 125 150 155 5000");
  ASSERT_EQ(changed, "changed\n");
  std::ofstream(go) << "go\n";
  ASSERT_TRUE(reader.WaitForOutput("next", 30000)) << reader.Output();
  ASSERT_TRUE(reader.WaitFor(
      [&] { return reader.Output().find("stat", reader.Output().find("next")) != std::string::npos; }, 30000))
      << reader.Output();
  EXPECT_EQ(reader.Output(), "held 110 100\nstat 101\nnext 125 130 140 155 160 170 180 190 200\nstat 101\n");

  // Healed once the isolated side has been apart for a while.
  const int64_t apartMs = std::max<int64_t>(0, splitAt + 35000 - NowMs());
  isolated.WaitFor([] { return false; }, static_cast<int>(apartMs));
  const int64_t healAt = NowMs();
  ASSERT_EQ(Script("heal " + prefix_), "");
  // The isolated side acknowledged nothing after the split (a commit in
  // flight at the cut may still have had the standby's answer), and every
  // operation of its writer answered 95 within the link's bound.
  const int64_t boundMs = kTimeout * 1000 + 2000;
  int64_t last = splitAt;
  size_t cut = 0;
  for (const Logged& g : Parse(isolated.Output())) {
    if (g.ms <= splitAt || g.ms > healAt) continue;
    if (g.ms > splitAt + 1000) {
      EXPECT_NE(g.what, "ack") << isolated.Output();
    }
    if (g.what == "fail") {
      EXPECT_EQ(g.status, 95) << isolated.Output();
      ++cut;
    }
    EXPECT_LT(g.ms - last, boundMs + 3000) << "an answer within the bound\n" << isolated.Output();
    last = g.ms;
  }
  EXPECT_GT(cut, 0u);
  ASSERT_TRUE(isolated.WaitFor([&] { return FirstAckAfter(isolated, healAt) != 0; }, 60000))
      << isolated.Output();
  const int64_t isolatedBack = FirstAckAfter(isolated, healAt) - healAt;
  const std::string stat = OnHost("a", Rmutil() + " stat " + Log());
  EXPECT_NE(stat.find("Server: " + Address("d2") + " port 5432, primary"), std::string::npos) << stat;
  // The old primary follows the new one.
  const std::string back = Script("wait " + prefix_ + " " + net_ + " " + dir_ + " d2 d1 120");
  EXPECT_EQ(back.rfind('!', 0), std::string::npos) << back;
  // What the writers logged so far is read before they stop.
  for (OnHostProcess* w : {&isolated, &other}) w->WaitFor([] { return false; }, 300);
  isolated.Kill();
  other.Kill();
  NoAcknowledgedCommitLost({&isolated}, Log());
  NoAcknowledgedCommitLost({&other}, mine);
  std::printf(
      "split: the isolated primary stopped taking writes %.1f s after the cut; its writer answered 95 %zu "
      "times and wrote again %.1f s after the heal; the other side's writer wrote again %.1f s after the "
      "cut\n",
      (stoppedAt - splitAt) / 1000.0, cut, isolatedBack / 1000.0, otherPause / 1000.0);
}

// The standby is cut off: the primary's commits wait for it until the
// monitor drops it, then go on alone; two writers wait through that pause
// (none answers 85). Then the primary is lost too: the standby, which missed
// commits, is never promoted, and writes answer 95 until the old primary is
// back; nothing acknowledged is lost.
TEST_F(Failover, TheStandbyCutThenThePrimaryLost) {
  const std::string join = Script("join " + prefix_ + " " + net_ + " " + dir_);
  ASSERT_EQ(join.rfind('!', 0), std::string::npos) << join;
  OnHostProcess first(prefix_ + "-a", {Writer(), Log(), "--from", "1000000"});
  OnHostProcess second(prefix_ + "-a", {Writer(), Log(), "--from", "2000000"});
  for (OnHostProcess* w : {&first, &second})
    ASSERT_TRUE(w->WaitFor([&] { return Parse(w->Output()).size() >= 20; }, 20000)) << w->Output();

  const int64_t cutAt = NowMs();
  ASSERT_EQ(Script("link " + prefix_ + " d2 down"), "");
  double stall = 0;
  size_t waited = 0;  // operations that answered 95 meanwhile
  for (OnHostProcess* w : {&first, &second}) {
    ASSERT_TRUE(w->WaitFor([&] { return FirstAckAfter(*w, cutAt + 10000) != 0; }, 40000)) << w->Output();
    int64_t previous = cutAt;
    for (const Logged& g : Parse(w->Output())) {
      if (g.ms <= cutAt) continue;
      if (g.what == "fail") {
        EXPECT_EQ(g.status, 95) << w->Output();
        waited += g.ms < cutAt + kStandbyStallBoundMs;
      }
      if (g.what == "ack") {
        stall = std::max(stall, (g.ms - previous) / 1000.0);
        previous = g.ms;
      }
    }
  }
  EXPECT_LT(stall, kStandbyStallBoundMs / 1000.0);
  ASSERT_TRUE(first.WaitFor([&] { return MonitorHas("d1", "wait_primary"); }, 30000));

  // The primary lost, the standby back on the network: it is not promoted.
  const int64_t lostAt = NowMs();
  const std::string crash = Script("crash " + prefix_ + " " + dir_ + " d1");
  ASSERT_EQ(crash.rfind('!', 0), std::string::npos) << crash;
  ASSERT_EQ(Script("link " + prefix_ + " d2 up"), "");
  first.WaitFor([] { return false; }, 25000);
  EXPECT_FALSE(MonitorHas("d2", "primary")) << Script("state " + prefix_ + " " + net_ + " " + dir_);
  for (OnHostProcess* w : {&first, &second}) {
    EXPECT_EQ(FirstAckAfter(*w, lostAt + 1000), 0) << w->Output();
    for (const Logged& g : Parse(w->Output()))
      if (g.ms > lostAt && g.what == "fail") {
        EXPECT_EQ(g.status, 95) << w->Output();
      }
  }
  const std::string state = Script("state " + prefix_ + " " + net_ + " " + dir_);

  // The old primary back: writes go on there, and the standby follows.
  const int64_t backAt = NowMs();
  ASSERT_EQ(Script("link " + prefix_ + " d1 up"), "");
  ASSERT_EQ(Script("node " + prefix_ + " " + net_ + " " + dir_ + " d1"), "");
  for (OnHostProcess* w : {&first, &second})
    ASSERT_TRUE(w->WaitFor([&] { return FirstAckAfter(*w, backAt) != 0; }, 90000)) << w->Output();
  const int64_t resumed = std::max(FirstAckAfter(first, backAt), FirstAckAfter(second, backAt)) - backAt;
  const std::string back = Script("wait " + prefix_ + " " + net_ + " " + dir_ + " d1 d2 120");
  EXPECT_EQ(back.rfind('!', 0), std::string::npos) << back;
  first.Kill();
  second.Kill();
  NoAcknowledgedCommitLost({&first, &second}, Log());
  std::printf(
      "standby cut: the writers' longest wait for a commit %.1f s, %zu operations answered 95; primary lost "
      "then: the monitor showed\n%swrites went on %.1f s after the old primary's keeper started again\n",
      stall, waited, state.c_str(), resumed / 1000.0);
}

TEST_F(Failover, HostsThatTakeNoWritesAreNeverWritten) {
  const std::string join = Script("join " + prefix_ + " " + net_ + " " + dir_);
  ASSERT_EQ(join.rfind('!', 0), std::string::npos) << join;
  std::string record(16, '\0');
  record[7] = 7;
  std::ofstream(root / "one.unl", std::ios::binary) << "16," << record << "\r\n";
  const std::string records = Records("d1");
  const std::string load = Rmutil() + " load " + Log() + " " + (root / "one.unl").string();
  const auto setting = [&](const std::string& server) {
    std::ofstream(root / "DADES" / "recmgr.conf")
        << "server = " << server << " user=recmgr dbname=recmgr\ntimeout = " << kTimeout << "\n";
  };

  // A setting that names the standby alone: it is passed over; every call
  // answers 95, with libpq's reason.
  setting("host=" + Address("d2"));
  std::string out = OnHost("a", load);
  EXPECT_NE(out.find("(status 95)"), std::string::npos) << out;
  EXPECT_TRUE(out.find("read-only") != std::string::npos || out.find("hot standby") != std::string::npos)
      << out;
  out = OnHost("a", Rmutil() + " stat " + Log());
  EXPECT_NE(out.find("(status 95)"), std::string::npos) << out;

  // One that lets libpq take a standby: the standby refuses what an open
  // needs (its notifications) as it refuses writes; every call answers 95.
  setting("host=" + Address("d2") + " target_session_attrs=any");
  out = OnHost("a", Rmutil() + " stat " + Log());
  EXPECT_NE(out.find("(status 95)"), std::string::npos) << out;
  EXPECT_NE(out.find("recovery"), std::string::npos) << out;
  out = OnHost("a", load);
  EXPECT_NE(out.find("(status 95)"), std::string::npos) << out;
  EXPECT_EQ(Records("d1"), records);
  EXPECT_EQ(Records("d2"), records);

  // A primary that turns read-only under a writer: its writes answer 95
  // (it connects again, and finds no host that takes writes), nothing is
  // written meanwhile; writable again, the writer goes on.
  setting("host=" + Address("d1") + "," + Address("d2"));
  OnHostProcess writer(prefix_ + "-a", {Writer(), Log(), "--from", "1000"});
  ASSERT_TRUE(writer.WaitForOutput("ack 1005 ", 20000)) << writer.Output();
  ASSERT_EQ(Sql("d1", "'ALTER SYSTEM SET default_transaction_read_only = on' 'SELECT pg_reload_conf()'"),
            "t\n");
  size_t fails = 0;
  ASSERT_TRUE(writer.WaitFor(
      [&] {
        fails = 0;
        for (const Logged& g : Parse(writer.Output())) fails += g.what == "fail";
        return fails >= 3;
      },
      20000))
      << writer.Output();
  // Counted on the host itself: the setting reaches no host now.
  const std::string storedReadOnly = Records("d1");
  writer.WaitFor([] { return false; }, 500);
  EXPECT_EQ(Records("d1"), storedReadOnly);
  ASSERT_EQ(Sql("d1", "'ALTER SYSTEM RESET default_transaction_read_only' 'SELECT pg_reload_conf()'"), "t\n");
  const size_t seen = Parse(writer.Output()).size();
  ASSERT_TRUE(writer.WaitFor(
      [&] {
        const std::vector<Logged> log = Parse(writer.Output());
        size_t acks = 0;
        for (size_t i = seen; i < log.size(); ++i) acks += log[i].what == "ack";
        return acks >= 5;
      },
      20000))
      << writer.Output();
  writer.Kill();
  for (const Logged& g : Parse(writer.Output()))
    if (g.what == "fail") {
      EXPECT_EQ(g.status, 95) << writer.Output();
    }
  // None of the loads landed on the standby's host or anywhere else.
  EXPECT_EQ(Stored(Log()).count(7), 0u);
}

}  // namespace
}  // namespace e2e
