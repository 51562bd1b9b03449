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
#include <poll.h>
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

namespace e2e {
namespace {

namespace fs = std::filesystem;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::string();
}

// Starts a program with extra environment entries; keepFd stays open in it.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir,
            int stdoutFd = -1, int keepFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
  ::dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) ::close(fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Waits up to timeoutMs for a child; true when it ended.
bool Reap(pid_t pid, int timeoutMs, int* status = nullptr) {
  const int64_t end = NowMs() + timeoutMs;
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid || r < 0) {
      if (status) *status = st;
      return true;
    }
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  if (!Reap(pid, 3000)) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    Reap(pid, 3000);
  }
  pid = -1;
}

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
    int fds[2];
    if (::pipe(fds) != 0) return false;
    xvfb_ = Spawn(
        {tools_[0], "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
        {}, {}, -1, fds[1]);
    ::close(fds[1]);
    std::string number;
    const int64_t end = NowMs() + 15000;
    while (NowMs() < end) {
      struct pollfd p = {fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }

  // The inquiry in an xterm with its default Alt (8-bit characters), in
  // UTF-8, logging what it receives.
  bool StartXterm() {
    log_ = root / "xterm.log";
    xterm_ = Spawn(
        {tools_[1], "-u8", "-fn", "fixed", "-geometry", "80x25", "-xrm", "XTerm*metaSendsEscape: false",
         "-xrm", "XTerm*eightBitInput: true", "-l", "-lf", log_.string(), "-e", BuiltProgram("recinqry")},
        {"DISPLAY=" + display_, "LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE=", "WRKROOT=" + root.string() + "/",
         "WRKTMP=" + (root / "TERM01").string() + "/"},
        root);
    // The window, once xterm has mapped it.
    const int64_t end = NowMs() + 15000;
    while (NowMs() < end) {
      const std::string ids = Xdotool({"search", "--class", "xterm"});
      if (!ids.empty()) {
        window_ = ids.substr(0, ids.find('\n'));
        // Focus follows the pointer without a window manager; set it too.
        Xdotool({"mousemove", "--window", window_, "50", "50"});
        Xdotool({"windowfocus", window_});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Runs xdotool on the display; its output. Never waits more than 5 s.
  std::string Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), tools_[2]);
    int fds[2];
    if (::pipe(fds) != 0) return std::string();
    const pid_t pid = Spawn(args, {"DISPLAY=" + display_}, {}, fds[1]);
    ::close(fds[1]);
    std::string out;
    const int64_t end = NowMs() + 5000;
    while (NowMs() < end) {
      struct pollfd p = {fds[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    pid_t p = pid;
    if (!Reap(p, 1000)) Stop(p);
    return out;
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
  std::string display_, window_;
  fs::path log_;
};

TEST_F(XtermEndToEnd, AltXAltCAndAltEWorkInXtermWithItsDefaultAlt) {
  SetWorkDate("TERM01", "20261211");
  ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(StartXterm()) << "no xterm window";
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
