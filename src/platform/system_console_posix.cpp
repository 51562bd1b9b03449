/*
 * Opens the POSIX terminal as the system console, giving null when it cannot be set up.
 */
#include "system_console.h"
#include "terminal_console.h"

namespace platform {

std::unique_ptr<Console> OpenSystemConsole(std::string& error) {
  auto terminal = std::make_unique<TerminalConsole>();
  if (!terminal->Open(error)) return nullptr;
  return terminal;
}

}  // namespace platform
