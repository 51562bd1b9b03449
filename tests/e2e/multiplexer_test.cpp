// The built inquiry inside tmux and GNU screen as they come, with their
// default settings (tmux holds an Esc 500 ms for the rest of a sequence,
// screen 300 ms), the keys typed into the multiplexer's own terminal as a
// terminal sends them: Esc alone leaves the receipts, an Esc and F4 typed
// 0.15 s after it (handed on together) count as both keys, Alt+X opens the
// calculator, and Esc on the form ends the program with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "demo_copy_fixture.h"
#include "pty_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Multiplexers : public DemoCopyTest, public ::testing::WithParamInterface<std::string> {
 protected:
  Multiplexers() : DemoCopyTest("mux-") {}

  void SetUp() override {
    DemoCopyTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string tool = GetParam();
    if (::system(("command -v " + tool + " >/dev/null").c_str()) != 0) {
      if (std::getenv("CI") != nullptr) FAIL() << tool << " is missing: scripts/install-deps.sh installs it";
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    // Sockets in a short folder of their own: their paths are limited.
    char shortDir[] = "/tmp/mux.XXXXXX";
    ASSERT_NE(::mkdtemp(shortDir), nullptr);
    sockets_ = shortDir;
    rc_ = (root / "rc").string();
    std::ofstream(root / "inner.sh") << "'" << BuiltProgram("recinqry") << "'; echo $? > '" << rc_
                                     << ".part' && mv '" << rc_ << ".part' '" << rc_ << "'; sleep 600\n";
    session_.SetWorkDir(root.string());
    session_.SetEnv("WRKROOT", root.string() + "/");
    session_.SetEnv("WRKTMP", (root / "TERM01").string() + "/");
    session_.UnsetEnv("TMUX");
    session_.UnsetEnv("STY");
    const std::string inner = (root / "inner.sh").string();
    if (tool == "tmux") {
      // No settings of its own: tmux's defaults.
      started_ = session_.Start("/usr/bin/env", {"tmux", "-S", sockets_ + "/tmux", "-f", "/dev/null",
                                                 "new-session", "sh '" + inner + "'"});
    } else {
      // screen's defaults, only its start-up notice off.
      std::ofstream(root / "screenrc") << "startup_message off\n";
      fs::create_directories(sockets_ + "/screen");
      fs::permissions(sockets_ + "/screen", fs::perms::owner_all);
      session_.SetEnv("SCREENDIR", sockets_ + "/screen");
      started_ = session_.Start("/usr/bin/env", {"screen", "-c", (root / "screenrc").string(), "sh", inner});
    }
    ASSERT_TRUE(started_);
  }
  void TearDown() override {
    if (GetParam() == "tmux") {
      const int ignored = ::system(("tmux -S '" + sockets_ + "/tmux' kill-server 2>/dev/null").c_str());
      (void)ignored;
    }
    if (GetParam() == "screen") session_.Signal(SIGKILL);
    if (!sockets_.empty()) {
      std::error_code ignored;
      fs::remove_all(sockets_, ignored);
    }
    DemoCopyTest::TearDown();
  }

  bool Has(const std::string& text) const { return session_.Screen().Text().find(text) != std::string::npos; }
  bool ReceiptsShown() const { return Has("DEP  D.EXPED.") && Has("PENDENT"); }
  bool ReceiptsCleared() const {
    for (int row = 5; row <= 24; ++row)
      if (session_.Screen().RowText(row).find_first_not_of(' ') != std::string::npos) return false;
    return true;
  }
  void ShowEstate20() {
    session_.Type(
        "\x19"  // Ctrl+Y: the field emptied
        "20\r");
    ASSERT_TRUE(session_.WaitFor([&] { return ReceiptsShown(); }, 10000)) << session_.Dump();
  }

  // tmux keeps a row for its status line.
  PtySession session_{GetParam() == "tmux" ? 26 : 25, 80};
  std::string sockets_, rc_;
  bool started_ = false;
};

TEST_P(Multiplexers, EscAloneEscThenAKeyAndAltWithTheirDefaults) {
  ASSERT_TRUE(session_.WaitForText("Codi de finca:", 15000)) << session_.Dump();

  // Esc alone leaves the receipts, once the multiplexer lets it go.
  ShowEstate20();
  session_.Type(keys::Esc);
  ASSERT_TRUE(session_.WaitFor([&] { return ReceiptsCleared(); }, 5000)) << "Esc alone\n" << session_.Dump();

  // Esc, and F4 0.15 s after it: within the multiplexer's wait, so the two
  // arrive together. Both keys count: the receipts left, the estates list
  // opened on the form.
  ShowEstate20();
  session_.Type(keys::Esc, 150);
  session_.Type(keys::F4);
  ASSERT_TRUE(session_.WaitFor([&] { return Has("0003  "); }, 5000)) << "Esc then F4\n" << session_.Dump();
  session_.Type(keys::Esc);
  ASSERT_TRUE(session_.WaitFor([&] { return !Has("0003  "); }, 5000)) << session_.Dump();

  // Alt+X, as a terminal sends it (Esc x): the calculator.
  session_.Type(keys::AltX);
  ASSERT_TRUE(session_.WaitFor([&] { return session_.Screen().RowText(25).rfind("└────", 0) == 0; }, 5000))
      << "Alt+X\n"
      << session_.Dump();
  session_.Type(keys::Esc);
  ASSERT_TRUE(
      session_.WaitFor([&] { return session_.Screen().RowText(25).find("└") == std::string::npos; }, 5000))
      << session_.Dump();

  // Esc on the form ends the program, with 0.
  session_.Type(keys::Esc);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(rc_) && std::chrono::steady_clock::now() < end) session_.Pump(50);
  ASSERT_TRUE(fs::exists(rc_)) << session_.Dump();
  std::ifstream in(rc_);
  std::string code;
  std::getline(in, code);
  EXPECT_EQ(code, "0");
}

INSTANTIATE_TEST_SUITE_P(Defaults, Multiplexers, ::testing::Values("tmux", "screen"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace e2e
