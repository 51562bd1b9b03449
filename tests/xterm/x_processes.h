// The programs the terminal tests start (Xvfb, the terminals, xdotool, the
// inquiry): finding them, starting them in a process group of their own,
// ending them within a bound, the virtual display and the tools run on it.
#ifndef TESTS_XTERM_X_PROCESSES_H
#define TESTS_XTERM_X_PROCESSES_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The program's path along PATH, empty when it is not there.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::string();
}

// Starts a program with extra environment entries (an entry without "="
// removes that variable); keepFd stays open in it.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& dir, int stdoutFd = -1, int keepFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  for (const std::string& entry : env) {
    if (entry.find('=') == std::string::npos)
      ::unsetenv(entry.c_str());
    else
      ::putenv(const_cast<char*>(entry.c_str()));
  }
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
inline bool Reap(pid_t pid, int timeoutMs, int* status = nullptr) {
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid || r < 0) {
      if (status) *status = st;
      return true;
    }
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Ends a child and its process group: TERM, then KILL.
inline void Stop(pid_t& pid) {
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

// Starts Xvfb (at `xvfb`) on a display number the server picks, with a
// screen of `geometry` ("800x600x24") and the arguments `extra`; the display
// (":N"), or empty when it did not say one within 15 s. `pid` is the server's.
inline std::string StartXvfb(const std::string& xvfb, const std::string& geometry,
                             const std::vector<std::string>& extra, pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) return std::string();
  std::vector<std::string> args = {
      xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten", "tcp"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid = Spawn(args, {}, {}, -1, fds[1]);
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
  return number.empty() ? std::string() : ":" + number;
}

// Runs a program (args[0] its path) on the display; its standard output as
// read within timeoutMs. One still running a second after is stopped.
inline std::string RunOnDisplay(const std::vector<std::string>& args, const std::string& display,
                                int timeoutMs) {
  int fds[2];
  if (::pipe(fds) != 0) return std::string();
  const pid_t pid = Spawn(args, {"DISPLAY=" + display}, {}, fds[1]);
  ::close(fds[1]);
  std::string out;
  const int64_t end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    struct pollfd p = {fds[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  pid_t p = pid;
  if (!Reap(p, 1000)) Stop(p);
  return out;
}

}  // namespace e2e

#endif
