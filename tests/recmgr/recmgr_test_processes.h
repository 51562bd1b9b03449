// Helpers of the record manager's tests that run other processes forked
// from the test: page readers and a child with a pipe each way.
#ifndef TESTS_RECMGR_TEST_PROCESSES_H
#define TESTS_RECMGR_TEST_PROCESSES_H

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recmgr_test_support.h"

namespace rmtest {

// Readers in processes of their own that read pages of a file until they are
// stopped: reader i seeds its generator with i + 1, seeks Greater or Equal
// along key 0 the key `keyOf` draws with it, then reads 38 Next, again and
// again. A reader ends by itself only when a call failed.
class PageReaders {
 public:
  PageReaders(const std::string& path, int count, const std::function<std::string(std::mt19937&)>& keyOf) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        File f;
        if (Open(f, path) != RM_OK) _exit(1);
        std::mt19937 rng(i + 1);
        for (;;) {
          Read r = Get(f, RM_GET_GREATER_OR_EQUAL, 0, keyOf(rng));
          for (int n = 0; n < 38 && r.status == RM_OK; ++n) r = Get(f, RM_GET_NEXT, 0);
          if (r.status != RM_OK && r.status != RM_END_OF_FILE) _exit(1);
        }
      }
      pids_.push_back(pid);
    }
  }
  ~PageReaders() { Stop(); }
  // Kills the readers; how many had ended by themselves (failed) before.
  int Stop() {
    int failed = 0;
    for (pid_t pid : pids_) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) ++failed;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    pids_.clear();
    return failed;
  }

 private:
  std::vector<pid_t> pids_;
};

// A forked child with a pipe each way: Send/Receive one byte at a time.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    if (pipe(down_) != 0 || pipe(up_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(down_[1]);
      close(up_[0]);
      const int code = body(*this);
      _exit(code);
    }
    close(down_[0]);
    close(up_[1]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(pid_ == 0 ? down_[0] : down_[1]);
    close(pid_ == 0 ? up_[1] : up_[0]);
  }
  void Send(char c) {
    const int fd = pid_ == 0 ? up_[1] : down_[1];
    if (write(fd, &c, 1) != 1) {
    }
  }
  char Receive() {
    const int fd = pid_ == 0 ? down_[0] : up_[0];
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
  }
  // True when a byte is waiting (the child polls its stop signal with it).
  bool Pending() {
    fd_set set;
    FD_ZERO(&set);
    const int fd = pid_ == 0 ? down_[0] : up_[0];
    FD_SET(fd, &set);
    timeval tv{0, 0};
    return select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
  }
  void Kill() { kill(pid_, SIGKILL); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits, and names how the child ended: "done" for exit code 0, else the
  // step its exit code numbers (1 for the first of `steps`) and "failed".
  std::string Finish(const std::vector<std::string>& steps) {
    const int code = Wait();
    if (code == 0) return "done";
    if (code > 0 && static_cast<size_t>(code) <= steps.size()) return steps[code - 1] + " failed";
    return code < 0 ? "ended by a signal" : "exit code " + std::to_string(code);
  }

 private:
  pid_t pid_ = -1;
  int down_[2] = {-1, -1}, up_[2] = {-1, -1};
  bool reaped_ = false;
};

}  // namespace rmtest

#endif
