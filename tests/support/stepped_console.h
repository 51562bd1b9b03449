// A memory console that runs the next step of a test whenever the program
// waits with no input left, so a test can look at the screen while a pop-up
// is open and then type the next keys.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "platform/memory_console.h"

namespace testsupport {

class SteppedConsole : public platform::MemoryConsole {
 public:
  std::deque<std::function<void()>> Steps;
  bool WaitInput(int timeoutMs) override {
    if (PendingEvents() == 0 && !Steps.empty()) {
      auto step = std::move(Steps.front());
      Steps.pop_front();
      step();
    }
    return MemoryConsole::WaitInput(timeoutMs);
  }
};

}  // namespace testsupport
