// The terminal console's signal handling: what a handler must know about the
// terminal (kept in plain storage, since a handler may only write bytes and
// set the terminal modes), the handlers themselves, and the orderly end of
// shutdown.h that SIGTERM and SIGHUP lead to. Internal to the platform.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>

namespace platform::terminal_signals {

enum : int { kClosed = 0, kRaw = 1, kHandedBack = 2 };

extern volatile sig_atomic_t gTerminalState;    // kClosed, kRaw or kHandedBack
extern volatile sig_atomic_t gTerminateSignal;  // SIGTERM or SIGHUP once asked, else 0
extern int gSelfPipe[2];                        // the handlers' notes to the console
extern struct termios gSavedModes;              // the modes the terminal was found in
extern struct termios gRawModes;                // the program's own modes
extern char gEnterBytes[512];                   // sent when the terminal is taken
extern size_t gEnterLength;
extern char gLeaveBytes[512];  // sent when it is given back
extern size_t gLeaveLength;

// Async-signal-safe: writes all the bytes to the terminal, waiting while it is
// full, giving up when it is gone.
void WriteAll(const char* data, size_t length);

// Copies up to 511 bytes into one of the buffers above, with this thread's
// signals blocked meanwhile: its handlers see the old bytes or the new, whole.
void SetBytes(char* buffer, size_t& length, const std::string& bytes);

// Async-signal-safe: gives the terminal back as it was found.
void HandBack();

// Async-signal-safe: takes the terminal again.
void TakeAgain();

// Installs the handlers (once) and the exit handler that gives the terminal
// back (once).
void InstallHandlers();

}  // namespace platform::terminal_signals
