// Several hosts on one network (network namespaces): a server host with the
// installation's data files, a writer on one client host and the inquiry on
// another, driven in a pseudo-terminal; the inquiry's host loses its link
// while the operator pages, and gets it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo_copy_fixture.h"
#include "pty_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string CtrlY = "\x19";

std::string Sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) out = "!" + out;
  }
  return out;
}

// Two decimal digits a byte, each byte 128 + the value.
std::string Packed(uint64_t value, int digits) {
  std::string text(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  std::string out;
  for (int i = 0; i < digits; i += 2)
    out.push_back(static_cast<char>(128 + (text[i] - '0') * 10 + (text[i + 1] - '0')));
  return out;
}

class MultiHost : public DemoCopyTest {
 protected:
  MultiHost() : DemoCopyTest("e2e-hosts-") {}

  void SetUp() override {
    const bool ci = std::getenv("CI") && *std::getenv("CI");
    if (::geteuid() != 0) {
      if (ci) FAIL() << "the several-hosts test needs root in CI";
      GTEST_SKIP() << "network namespaces need root";
    }
    DemoCopyTest::SetUp();
    if (HasFatalFailure()) return;
    prefix_ = "rh" + std::to_string(::getpid() % 100000);
    net_ = "10.214." + std::to_string(::getpid() % 250 + 1);
    char dir[] = "/tmp/recmgr-hosts.XXXXXX";  // short: the server's socket path is limited
    ASSERT_NE(::mkdtemp(dir), nullptr);
    cluster_ = dir;
    netns_ = std::string(RECINQRY_SOURCE_DIR) + "/tests/e2e/netns.sh";
    started_ = true;  // whatever part of the set-up ran is taken down again
    const std::string up = Sh(netns_ + " up " + prefix_ + " " + net_ + " " + cluster_ + " 2>&1");
    ASSERT_EQ(up.rfind('!', 0), std::string::npos) << up;
    port_ = Sh("cat " + cluster_ + "/port");
    while (!port_.empty() && port_.back() == '\n') port_.pop_back();
    // The installation's files move to the server: SQLite files aside, the
    // setting in DADES, each file copied from client host a.
    fs::rename(root / "DADES", root / "DADES.sqlite");
    fs::create_directories(root / "DADES");
    std::ofstream(root / "DADES" / "recmgr.conf")
        << "server = host=" << net_ << ".1 port=" << port_ << " user=recmgr dbname=recmgr\ntimeout = 3\n";
    for (const char* f : {"FinquesH.dat", "PropietH.dat", "CobramH.dat"}) {
      const std::string out =
          OnHost("a", BuiltProgram("rmutil") + " copy " + (root / "DADES.sqlite" / f).string() + " " +
                          (root / "DADES" / f).string());
      ASSERT_EQ(out.rfind('!', 0), std::string::npos) << f << ": " << out;
    }
  }
  void TearDown() override {
    if (started_) Sh(netns_ + " down " + prefix_ + " " + cluster_ + " 2>&1");
    if (!cluster_.empty()) {
      std::error_code ignored;
      fs::remove_all(cluster_, ignored);
    }
    DemoCopyTest::TearDown();
  }
  std::string OnHost(const std::string& host, const std::string& cmd) {
    return Sh("ip netns exec " + prefix_ + "-" + host + " " + cmd + " 2>&1");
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

  std::string prefix_, net_, cluster_, netns_, port_;
  bool started_ = false;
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
  session.Type(keys::Esc);
  session.Type(keys::Esc);
  EXPECT_TRUE(session.WaitForExit(10000));
}

}  // namespace
}  // namespace e2e
