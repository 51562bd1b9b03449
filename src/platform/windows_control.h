// What the Windows console must give back, kept where the console control
// handler and the exit handler reach it: the input mode, the code pages,
// and the screen buffer that was active with its mode and cursor. The
// handler runs on a thread of its own; it only asks for the orderly end,
// which the console's waits and SleepOrEnd carry out (platform::EndProcess:
// the program's shut-down hook, then the exit handler gives the console
// back).
//
// Ctrl+Break (and a Ctrl+C event sent by another program) asks once; asked
// again before the program reached a wait, the console is given back and the
// process ends at once. Closing the window, logging off and shutting down
// leave the process a few seconds: the handler waits for the orderly end
// and, when the program does not reach a wait in time, gives the console
// back itself.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::windows_control {

struct SavedConsole {
  HANDLE Input = INVALID_HANDLE_VALUE;   // CONIN$
  HANDLE Output = INVALID_HANDLE_VALUE;  // the screen buffer active at start
  HANDLE Screen = INVALID_HANDLE_VALUE;  // the program's own screen buffer
  DWORD InputMode = 0;
  DWORD OutputMode = 0;
  UINT InputCodePage = 0;
  UINT OutputCodePage = 0;
  CONSOLE_CURSOR_INFO Cursor = {25, TRUE};
};

// Keeps the console's state as found (its handles open), installs the
// control and exit handlers once; the console is the program's from here,
// until GiveBack. Called again after GiveBack to take it again.
void Take(const SavedConsole& saved);
// Gives the console back as it was found: once each time it was taken.
// Safe from the handler's thread and from the exit handler.
void GiveBack();
// Whether the console is the program's now.
bool IsTaken();
// The event that is set once an end is asked for, and whether it was.
HANDLE EndEvent();
bool EndAsked();

}  // namespace platform::windows_control
