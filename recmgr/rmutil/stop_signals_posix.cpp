// rmutil's stop by SIGINT, SIGTERM or SIGHUP (stop_signals.h). The unload's
// descriptor becomes /dev/null at the signal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "stop_signals.h"

namespace rmutil {
namespace {

volatile sig_atomic_t gStopSignal = 0;
int gStopInput = -1, gStopNull = -1;
void OnStopSignal(int sig) {
  gStopSignal = sig;
  if (gStopInput >= 0 && gStopNull >= 0) dup2(gStopNull, gStopInput);
}

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, 3> gOld{};

}  // namespace

bool StopAsked() { return gStopSignal != 0; }

StopSignals::StopSignals(int input) {
  gStopNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  gStopInput = input;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;  // no SA_RESTART: a read already waiting ends too
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &sa, &gOld[i]);
    // One ignored when rmutil started (nohup, a background job) stays so.
    if (gOld[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &gOld[i], nullptr);
  }
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &gOld[i], nullptr);
  gStopInput = -1;
  if (gStopNull >= 0) ::close(gStopNull);
  gStopNull = -1;
}

// Ended by the signal, as the shell expects of an interrupted command.
void EndAsStopped() {
  signal(gStopSignal, SIG_DFL);
  raise(gStopSignal);
  std::_Exit(128 + gStopSignal);
}

void BinaryStandardStreams() {}

}  // namespace rmutil
