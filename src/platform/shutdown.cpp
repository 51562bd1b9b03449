#include "shutdown.h"

#include <cstdlib>
#include <functional>

namespace platform {

namespace {

std::function<void()> gShutdownHook;

}  // namespace

void SetShutdownHook(std::function<void()> hook) { gShutdownHook = std::move(hook); }

void EndProcess(int exitCode) {
  std::function<void()> hook;
  hook.swap(gShutdownHook);  // once, even if the hook ends up here again
  if (hook) hook();
  std::exit(exitCode);
}

}  // namespace platform
