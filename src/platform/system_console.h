// The console of the system the program was built for: the terminal on
// POSIX systems, the Windows console on Windows.
#pragma once

#include <memory>
#include <string>

#include "console.h"

namespace platform {

// Takes the process's terminal or console. Null with a one-line message
// when there is none or it cannot be set up. The console is given back when
// it is destroyed (and on every other way out).
std::unique_ptr<Console> OpenSystemConsole(std::string& error);

}  // namespace platform
