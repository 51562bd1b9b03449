// Several hosts on one network (network namespaces): a server host with the
// installation's data files, a writer on one client host and the inquiry on
// another, driven in a pseudo-terminal; the inquiry's host loses its link
// while the operator pages and while an estate is looked up, and gets it
// back. A lock holder's host is cut off
// and the holder killed: the other host gets the lock within the timeout.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netns_hosts.h"
#include "pty_session.h"

namespace e2e {
namespace {

const std::string CtrlY = "\x19";

// Two decimal digits a byte, each byte 128 + the value.
std::string Packed(uint64_t value, int digits) {
  std::string text(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  std::string out;
  for (int i = 0; i < digits; i += 2)
    out.push_back(static_cast<char>(128 + (text[i] - '0') * 10 + (text[i + 1] - '0')));
  return out;
}

class MultiHost : public NetnsHostsTest {
 protected:
  MultiHost()
      : NetnsHostsTest("e2e-hosts-", "the several-hosts test", "rh", 214, "/tmp/recmgr-hosts.XXXXXX",
                       "netns.sh") {}

  void SetUp() override {
    NetnsHostsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    port_ = Sh("cat " + dir_ + "/port");
    while (!port_.empty() && port_.back() == '\n') port_.pop_back();
    MoveFilesToServer(net_ + ".1 port=" + port_);
  }
  void Link(const std::string& host, bool up) {
    ASSERT_EQ(Sh("ip -n " + prefix_ + "-" + host + " link set eth0 " + (up ? "up" : "down")), "");
  }
  static bool ReceiptsCleared(const PtySession& s) {
    for (int row = 5; row <= 24; ++row)
      if (s.Screen().RowText(row).find_first_not_of(' ') != std::string::npos) return false;
    return true;
  }
  static bool ShowsPage(const PtySession& s, int page) {
    const std::string label = "PANTALLA " + std::string(page < 10 ? 3 : 2, ' ') + std::to_string(page);
    return s.Screen().RowText(1).find(label) != std::string::npos &&
           s.Screen().RowText(4).rfind("---", 0) == 0;
  }

  std::string port_;
};

TEST_F(MultiHost, AWriterOnOneHostTheInquiryOnAnotherAndALinkThatGoesDown) {
  // Host a writes three receipts for estate 1, which had none.
  std::string unload;
  for (int i = 0; i < 3; ++i) {
    std::string r(36, '\0');
    r.replace(0, 2, Packed(1, 4));
    r.replace(2, 2, Packed(7, 4));
    r.replace(4, 4, Packed(20250101 + i, 8));
    r.replace(8, 5, Packed(100000 + i, 10));
    const int32_t amount = 12345;
    for (int b = 0; b < 4; ++b) r[13 + b] = static_cast<char>((amount >> (8 * b)) & 0xFF);
    r[21] = 'P';
    unload += "36," + r + "\r\n";
  }
  std::ofstream(root / "new.unl", std::ios::binary) << unload;
  const std::string wrote =
      OnHost("a", BuiltProgram("rmutil") + " load " + (root / "DADES" / "CobramH.dat").string() + " " +
                      (root / "new.unl").string());
  ASSERT_EQ(wrote.rfind('!', 0), std::string::npos) << wrote;

  // The inquiry on host b sees them.
  PtySession session;
  session.SetEnv("WRKROOT", root.string() + "/");
  session.SetEnv("WRKTMP", (root / "TERM01").string() + "/");
  session.SetWorkDir(root.string());
  ASSERT_TRUE(session.Start("/usr/sbin/ip", {"netns", "exec", prefix_ + "-b", BuiltProgram("recinqry")}));
  ASSERT_TRUE(session.WaitForText("Codi de finca:", 10000)) << session.Dump();
  session.Type("1");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, 1); })) << session.Dump();
  EXPECT_EQ(session.Screen().RowText(5).substr(0, 3), "007") << session.Dump();
  EXPECT_EQ(session.Screen().RowText(6).substr(0, 3), "007") << session.Dump();

  // Estate 20 has 24 pages. Host b's link goes down while the operator pages.
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return ReceiptsCleared(session); })) << session.Dump();
  session.Type(CtrlY + "20");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, 1); })) << session.Dump();
  Link("b", false);
  session.Type(keys::PgDn);
  // The read fault shows within the bound (timeout 3 s, busy timeout 2 s).
  EXPECT_TRUE(session.WaitForText("(95)", 12000)) << session.Dump();
  EXPECT_NE(session.Screen().RowText(25).find("ATENCI"), std::string::npos) << session.Dump();

  // The link comes back: the next estate shows.
  Link("b", true);
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return ReceiptsCleared(session); })) << session.Dump();
  session.Type(CtrlY + "12");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor(
      [&] {
        return ShowsPage(session, 1) &&
               session.Screen().RowText(5).find_first_not_of(' ') != std::string::npos;
      },
      15000))
      << session.Dump();
  EXPECT_EQ(session.Screen().RowText(25).find("ATENCI"), std::string::npos) << session.Dump();

  // The link goes down while the operator types an estate code: the look-up
  // fails with a read fault, told as such within the bound, and the code
  // stays in the field. With the link back, Enter lists the estate.
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return ReceiptsCleared(session); })) << session.Dump();
  Link("b", false);
  session.Type(CtrlY + "1");
  const auto typed = std::chrono::steady_clock::now();
  session.Type(keys::Enter);
  EXPECT_TRUE(session.WaitForText("(95)", 12000)) << session.Dump();
  std::printf("the look-up's notice showed %.1f s after Enter\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count());
  EXPECT_NE(session.Screen().RowText(25).find("ATENCI"), std::string::npos) << session.Dump();
  EXPECT_EQ(session.Screen().RowText(2).rfind(" Codi de finca: 1 ", 0), 0u) << session.Dump();
  Link("b", true);
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, 1); }, 15000)) << session.Dump();
  EXPECT_EQ(session.Screen().RowText(5).substr(0, 3), "007") << session.Dump();
  EXPECT_EQ(session.Screen().RowText(25).find("ATENCI"), std::string::npos) << session.Dump();
  session.Type(keys::Esc);
  session.Type(keys::Esc);
  EXPECT_TRUE(session.WaitForExit(10000));
}

TEST_F(MultiHost, AHostCutOffAndDeadLosesItsRecordLockWithinTheTimeout) {
  const std::string rmutil = BuiltProgram("rmutil");
  const std::string estates = (root / "DADES" / "FinquesH.dat").string();
  const std::string tryLock = rmutil + " lock " + estates + " --first --seconds 0";
  OnHostProcess holder(prefix_ + "-a", {rmutil, "lock", estates, "--first", "--seconds", "600"});
  ASSERT_TRUE(holder.WaitForOutput("locked ", 20000)) << holder.Output();
  const std::string busy = OnHost("b", tryLock);
  ASSERT_NE(busy.find("(status 84)"), std::string::npos) << busy;

  // Host a is cut off, then the holder is killed: its end of the connection
  // closes, but nothing reaches the server.
  const auto cut = std::chrono::steady_clock::now();
  Link("a", false);
  holder.Kill();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
  };
  // Just after, the server still holds the lock for the vanished session
  // (asserted only while the kill is surely younger than the server's bound).
  const std::string still = OnHost("b", tryLock);
  if (seconds() < 1.0) {
    EXPECT_NE(still.find("(status 84)"), std::string::npos) << still;
  }

  // Host b waits for the lock (+100): the server drops the dead session
  // within about the timeout. Without its own keep-alives it would keep it for
  // the operating system's two hours.
  OnHostProcess waiter(prefix_ + "-b", {rmutil, "lock", estates, "--first", "--wait", "--seconds", "0"});
  const bool got = waiter.WaitForOutput("locked ", 60000);
  const double waited = seconds();
  ASSERT_TRUE(got) << "still locked after " << waited << " s: " << waiter.Output();
  EXPECT_LT(waited, kTimeout + 7) << waiter.Output();
  std::printf("the lock came free %.1f s after the cut (timeout %d s)\n", waited, kTimeout);
}

}  // namespace
}  // namespace e2e
