/*
 * Holds the platform layer's process-wide state and its time, sleep and random services. Sleep and
 * random numbers defer to a replacement in that state when one is set.
 */
#include "system.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "console.h"
#include "shutdown.h"

namespace platform {

namespace {
PlatformState gState;
}  // namespace

Console& ActiveConsole() {
  if (!gState.Active) std::abort();  // a program installs its console before drawing
  return *gState.Active;
}
void SetActiveConsole(Console* console) { gState.Active = console; }
bool HasActiveConsole() { return gState.Active != nullptr; }

PlatformState& State() { return gState; }
void ResetState() { gState = PlatformState{}; }

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) {
  if (gState.Sleeper) {
    // A replacement sleeper gets every call, zero and negative delays included; the real sleep
    // runs only for positive ones.
    gState.Sleeper(ms);
    return;
  }
  if (ms > 0) SleepOrEnd(ms);
}

double RandomUnit() {
  if (gState.Random) return gState.Random();
  // The generator is seeded once from the system's random device, on the first call that has no
  // replacement.
  static std::mt19937 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

}  // namespace platform
