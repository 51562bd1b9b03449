/*
 * Opens the Windows console as the system console, giving null when it cannot be set up.
 */
#include "system_console.h"
#include "windows_console.h"

namespace platform {

std::unique_ptr<Console> OpenSystemConsole(std::string& error) {
  auto console = std::make_unique<WindowsConsole>();
  if (!console->Open(error)) return nullptr;
  return console;
}

}  // namespace platform
