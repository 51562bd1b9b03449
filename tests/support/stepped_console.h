// A memory console for tests of pop-ups: steps of the test run while the
// pop-up waits for keys, and a pattern under the pop-up shows whether the
// screen it leaves behind is the one it found.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/grid_console.h"
#include "platform/memory_console.h"

namespace testsupport {

// Runs the next step of the test whenever the program waits with no input
// left, so a test can look at the screen while a pop-up is open and then type
// the next keys.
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

// Fills a 25 x 80 screen with a pattern that differs in every cell.
inline void PaintPattern(platform::GridConsole& screen) {
  for (int16_t r = 1; r <= 25; ++r) {
    for (int16_t c = 1; c <= 80; ++c) {
      screen.SetColours((r + c) % 16, (r * 3 + c) % 16);
      screen.MoveCursor(r, c);
      const char ch = static_cast<char>('!' + (r * 7 + c) % 90);
      screen.WriteText(std::string_view(&ch, 1));
    }
  }
}

}  // namespace testsupport
