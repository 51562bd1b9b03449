// A memory console whose keys come in stages, for tests and fuzz targets
// that drive the program through its screens.
#pragma once

#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/memory_console.h"

namespace testsupport {

// Each stage is delivered only when the program waits for input with nothing
// pending, as keys typed by a person who looks at the screen first. (Polls
// without a wait, such as the browse's look for Esc while it reads ahead, see
// nothing of later stages.)
class StagedConsole : public platform::MemoryConsole {
 public:
  void Stage(std::initializer_list<int> codes) { stages_.emplace_back(codes); }
  void Stage(std::vector<int> codes) { stages_.push_back(std::move(codes)); }
  bool WaitInput(int timeoutMs) override {
    if (PendingEvents() == 0 && !stages_.empty()) {
      for (int code : stages_.front()) PushKey(code);
      stages_.pop_front();
      return true;
    }
    return MemoryConsole::WaitInput(timeoutMs);
  }

 private:
  std::deque<std::vector<int>> stages_;
};

}  // namespace testsupport
