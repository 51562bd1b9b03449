// rmutil's stop by the console's control events (stop_signals.h): Ctrl+C,
// Ctrl+Break, the window closed, logoff and shutdown. The read of the unload
// that the main thread waits in is cancelled. Windows ends the process soon
// after a handler of the last three returns, so the handler waits (a few
// seconds at most) until the load has ended and taken its work copy away.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "stop_signals.h"

namespace rmutil {
namespace {

volatile LONG gStopEvent = -1;  // the control event that asked for the stop
HANDLE gMainThread = nullptr;
HANDLE gEnded = nullptr;  // set when the StopSignals ends

BOOL WINAPI OnControl(DWORD event) {
  InterlockedCompareExchange(&gStopEvent, static_cast<LONG>(event), -1);
  if (gMainThread) CancelSynchronousIo(gMainThread);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    if (gEnded) WaitForSingleObject(gEnded, 4000);
  return TRUE;
}

}  // namespace

bool StopAsked() { return gStopEvent != -1; }

StopSignals::StopSignals(int) {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  gEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

StopSignals::~StopSignals() {
  if (gEnded) SetEvent(gEnded);
  SetConsoleCtrlHandler(OnControl, FALSE);
  if (gMainThread) CloseHandle(gMainThread);
  gMainThread = nullptr;
}

// As Windows ends a console program that Ctrl+C interrupted.
void EndAsStopped() {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void BinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace rmutil
