#include "windows_control.h"

#include <cstdlib>

#include "console.h"
#include "shutdown.h"
#include "system.h"

namespace platform {

namespace windows_control {

namespace {

SavedConsole gSaved;
// 1 while the console is the program's; swapped to 0 by whoever gives it
// back, so that it is given back once.
volatile LONG gTaken = 0;
volatile LONG gEndAsked = 0;
HANDLE gEndEvent = nullptr;
bool gInstalled = false;

// How long the handler of a closing window waits for the orderly end; the
// system ends the process 5 s after the window closed.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnControl(DWORD type) {
  if (InterlockedCompareExchange(&gTaken, 1, 1) == 0) return FALSE;  // not ours: the default
  const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (InterlockedExchange(&gEndAsked, 1) != 0 && !closing) {
    // Asked twice: the program did not reach a wait. End now.
    GiveBack();
    return FALSE;
  }
  SetEvent(gEndEvent);
  if (!closing) return TRUE;
  // The process ends when the handler returns: give the program the time
  // to end in order, then give the console back whatever it did.
  Sleep(kCloseGraceMs);
  GiveBack();
  return TRUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  GiveBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

void GiveBackAtExit() { GiveBack(); }

}  // namespace

void Take(const SavedConsole& saved) {
  gSaved = saved;
  if (!gInstalled) {
    gInstalled = true;
    gEndEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);
    std::atexit(GiveBackAtExit);
  }
  InterlockedExchange(&gTaken, 1);
}

void GiveBack() {
  if (InterlockedExchange(&gTaken, 0) == 0) return;
  SetConsoleMode(gSaved.Output, gSaved.OutputMode);
  SetConsoleCursorInfo(gSaved.Output, &gSaved.Cursor);
  SetConsoleActiveScreenBuffer(gSaved.Output);
  SetConsoleMode(gSaved.Input, gSaved.InputMode);
  if (gSaved.InputCodePage != 0) SetConsoleCP(gSaved.InputCodePage);
  if (gSaved.OutputCodePage != 0) SetConsoleOutputCP(gSaved.OutputCodePage);
}

bool IsTaken() { return InterlockedCompareExchange(&gTaken, 1, 1) != 0; }
HANDLE EndEvent() { return gEndEvent; }
bool EndAsked() { return InterlockedCompareExchange(&gEndAsked, 1, 1) != 0; }

}  // namespace windows_control

using namespace windows_control;

void SleepOrEnd(int ms) {
  // A sleep is a wait too: what was drawn before it is shown now.
  if (HasActiveConsole()) ActiveConsole().Flush();
  if (gEndEvent == nullptr) {
    Sleep(static_cast<DWORD>(ms));
    return;
  }
  WaitForSingleObject(gEndEvent, static_cast<DWORD>(ms));
  if (EndAsked() && IsTaken()) EndProcess(0);
}

}  // namespace platform
