// Programs run on the hosts of a test's network (network namespaces): a
// shell command's output, and a program started in the background whose
// output is watched.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

// The output of a shell command; "!" first when it failed.
inline std::string Sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) out = "!" + out;
  }
  return out;
}

// A program started on a host, its standard output and error on a pipe.
class OnHostProcess {
 public:
  OnHostProcess(const std::string& ns, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> all = {"ip", "netns", "exec", ns};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execv("/usr/sbin/ip", argv.data());  // ip execs the program itself: pid_ is the program's
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~OnHostProcess() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  // Waits up to `ms` for `text` in the output.
  bool WaitForOutput(const std::string& text, int ms) {
    return WaitFor([&] { return output_.find(text) != std::string::npos; }, ms);
  }
  // Reads the output until `done` holds (true) or `ms` passed (false).
  template <typename Done>
  bool WaitFor(Done done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      if (left <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return done();
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace e2e
