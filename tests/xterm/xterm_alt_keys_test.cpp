// The built inquiry in a real xterm, on a virtual X display of its own
// (Xvfb), with keys pressed through the X server (xdotool): xterm as it comes,
// whose Alt sends 8-bit characters unless the program asks for the Esc
// prefix. What the program draws is read back from xterm's own log of what
// it received, fed to the test emulator.
//
// Needs Xvfb, xterm and xdotool (scripts/install-deps.sh installs them);
// without them the test is skipped, except under CI, where it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "demo_copy_fixture.h"
#include "pty_session.h"
#include "vt_screen.h"
#include "x_processes.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class XtermEndToEnd : public DemoCopyTest {
 protected:
  XtermEndToEnd() : DemoCopyTest("xterm-") {}

  void SetUp() override {
    DemoCopyTest::SetUp();
    for (const char* tool : {"Xvfb", "xterm", "xdotool"}) {
      const std::string path = FindProgram(tool);
      if (path.empty()) {
        if (std::getenv("CI") != nullptr)
          FAIL() << tool << " is missing: scripts/install-deps.sh installs it";
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
      }
      tools_.push_back(path);
    }
  }
  void TearDown() override {
    Stop(xterm_);
    Stop(xvfb_);
    DemoCopyTest::TearDown();
  }

  // A virtual X display on a free number, chosen by the server.
  bool StartDisplay() {
    display_ = StartXvfb(tools_[0], "800x600x24", {}, xvfb_);
    return !display_.empty();
  }

  // The inquiry in an xterm with its default Alt (8-bit characters), in
  // UTF-8, logging what it receives.
  // The window, once xterm has mapped it: within 30 s (the sanitizer
  // build's suite runs two tests at once beside it). An xterm that ended
  // before showing one is started once more; `startFault_` says how it ended.
  bool StartXterm() {
    log_ = root / "xterm.log";
    for (int attempt = 0; attempt < 2; ++attempt) {
      xterm_ = Spawn(
          {tools_[1], "-u8", "-fn", "fixed", "-geometry", "80x25", "-xrm", "XTerm*metaSendsEscape: false",
           "-xrm", "XTerm*eightBitInput: true", "-l", "-lf", log_.string(), "-e", BuiltProgram("recinqry")},
          {"DISPLAY=" + display_, "LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE=", "WRKROOT=" + root.string() + "/",
           "WRKTMP=" + (root / "TERM01").string() + "/"},
          root);
      const int64_t end = NowMs() + 30000;
      while (NowMs() < end) {
        const std::string ids = Xdotool({"search", "--class", "xterm"});
        if (!ids.empty()) {
          window_ = ids.substr(0, ids.find('\n'));
          // Focus follows the pointer without a window manager; set it too.
          Xdotool({"mousemove", "--window", window_, "50", "50"});
          Xdotool({"windowfocus", window_});
          return true;
        }
        int status = 0;
        if (Reap(xterm_, 0, &status)) {
          startFault_ +=
              "xterm ended before its window showed (wait status " + std::to_string(status) + "); ";
          xterm_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (xterm_ > 0) {
        startFault_ += "no window within 30 s";
        return false;
      }
    }
    return false;
  }

  // Runs xdotool on the display; its output. Never waits more than 5 s.
  std::string Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), tools_[2]);
    return RunOnDisplay(args, display_, 5000);
  }
  void Key(const std::string& key) { Xdotool({"key", "--delay", "30", key}); }

  // The screen as xterm received it so far.
  VtScreen Screen() const {
    std::ifstream in(log_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VtScreen screen;
    screen.Feed(bytes);
    return screen;
  }
  bool WaitFor(const std::function<bool(const VtScreen&)>& ready, int timeoutMs = 8000) const {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
      if (ready(Screen())) return true;
      if (NowMs() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static bool RowStarts(const VtScreen& s, int row, const std::string& utf8) {
    return s.RowText(row).rfind(utf8, 0) == 0;
  }

  std::vector<std::string> tools_;
  pid_t xvfb_ = -1, xterm_ = -1;
  std::string display_, window_, startFault_;
  fs::path log_;
};

TEST_F(XtermEndToEnd, AltXAltCAndAltEWorkInXtermWithItsDefaultAlt) {
  SetWorkDate("TERM01", "20261211");
  ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(StartXterm()) << "no xterm window: " << startFault_;
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return s.Contains("Codi de finca:"); })) << Screen().Text();
  EXPECT_TRUE(Screen().MetaSendsEscape()) << "the program asks for Alt as an Esc prefix";

  // Alt+X, a figure, F: the figure in hundredths lands in the estate field.
  Key("alt+x");
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return RowStarts(s, 25, "└────"); })) << Screen().Text();
  Xdotool({"type", "--delay", "30", "12"});
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return RowStarts(s, 24, "│                    12  │"); }))
      << Screen().Text();
  Key("shift+f");
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: 1200"); }))
      << Screen().Text();
  EXPECT_FALSE(Screen().Contains("ø")) << "Alt+X did not arrive as an 8-bit character";

  // Alt+C opens the calendar.
  Key("alt+c");
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return s.Contains("DESEMBRE"); })) << Screen().Text();
  Key("Escape");
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return !s.Contains("DESEMBRE"); })) << Screen().Text();

  // Alt+E types the euro sign.
  Key("ctrl+y");
  Key("alt+e");
  ASSERT_TRUE(WaitFor([](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: €"); }))
      << Screen().Text();

  // Esc ends the program, and xterm with it; xterm's own Alt setting is
  // put back first.
  Key("Escape");
  int status = 0;
  ASSERT_TRUE(Reap(xterm_, 10000, &status)) << Screen().Text();
  xterm_ = -1;
  EXPECT_FALSE(Screen().MetaSendsEscape()) << "restored";
}

}  // namespace
}  // namespace e2e
