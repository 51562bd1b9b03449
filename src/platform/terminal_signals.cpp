#include "terminal_signals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "shutdown.h"
#include "system.h"

namespace platform {

namespace terminal_signals {

volatile sig_atomic_t gTerminalState = kClosed;
volatile sig_atomic_t gTerminateSignal = 0;
int gSelfPipe[2] = {-1, -1};
struct termios gSavedModes;
struct termios gRawModes;
char gEnterBytes[512];
size_t gEnterLength = 0;
char gLeaveBytes[512];
size_t gLeaveLength = 0;

void WriteAll(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void SetBytes(char* buffer, size_t& length, const std::string& bytes) {
  // The bytes change while the terminal is the program's (the cursor style
  // learnt, the mouse asked for): a handler of this thread must not run
  // between the length and the copy.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  length = std::min(bytes.size(), size_t{511});
  std::memcpy(buffer, bytes.data(), length);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void HandBack() {
  WriteAll(gLeaveBytes, gLeaveLength);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedModes);
}

void TakeAgain() {
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawModes);
  WriteAll(gEnterBytes, gEnterLength);
}

namespace {

bool gHandlersInstalled = false;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void Notify(int sig) {
  if (gSelfPipe[1] >= 0) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(gSelfPipe[1], &b, 1);
    errno = saved;
  }
}

void OnFatal(int sig) {
  if (gTerminalState == kRaw) HandBack();
  gTerminalState = kClosed;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnTerminate(int sig) {
  if (gTerminateSignal != 0) {
    // Asked twice: the program did not reach a wait. End now.
    OnFatal(sig);
    return;
  }
  gTerminateSignal = sig;
  Notify(sig);
}

void OnStop(int) {
  int saved = errno;
  bool wasRaw = gTerminalState == kRaw;
  if (wasRaw) {
    HandBack();
    gTerminalState = kHandedBack;
  }
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction old;
  ::sigaction(SIGTSTP, &dfl, &old);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  ::sigaction(SIGTSTP, &old, nullptr);
  if (wasRaw) {
    TakeAgain();
    gTerminalState = kRaw;
  }
  Notify(SIGCONT);
  errno = saved;
}

void OnContinue(int) {
  // Stopped by SIGSTOP, or continued while the terminal was ours: take the
  // modes again (a shell may have changed them) and redraw.
  int saved = errno;
  if (gTerminalState == kRaw) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawModes);
  Notify(SIGCONT);
  errno = saved;
}

void OnResize(int) { Notify(SIGWINCH); }

void RestoreAtExit() {
  if (gTerminalState == kRaw) HandBack();
  gTerminalState = kClosed;
}

void Install(int sig, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  for (int sig : kFatalSignals) Install(sig, OnFatal, SA_RESETHAND);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  // The terminal's Ctrl+C is a key while it is raw; a SIGINT comes from
  // outside (kill -INT, a terminal not yet raw) and ends the program in order.
  Install(SIGINT, OnTerminate);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  Install(SIGPIPE, SIG_IGN);
  std::atexit(RestoreAtExit);
}

}  // namespace terminal_signals

using namespace terminal_signals;

void SleepOrEnd(int ms) {
  // A sleep is a wait too: what was drawn before it (a "please wait"
  // message) is shown now.
  if (HasActiveConsole()) ActiveConsole().Flush();
  int64_t end = NowMs() + ms;
  for (;;) {
    if (gTerminateSignal != 0 && gTerminalState != kClosed) EndProcess(0);
    int64_t left = end - NowMs();
    if (left <= 0) return;
    struct pollfd p = {gSelfPipe[0], POLLIN, 0};
    if (gSelfPipe[0] < 0 || ::poll(&p, 1, static_cast<int>(left)) > 0) {
      // Another signal's note waits in the pipe for the console: sleep on.
      if (gTerminateSignal == 0) {
        left = end - NowMs();
        if (left > 0) ::usleep(static_cast<useconds_t>(left) * 1000);
        return;
      }
    }
  }
}

}  // namespace platform
