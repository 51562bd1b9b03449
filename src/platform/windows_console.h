// The console on Windows: the framework draws into the cell grid, and before
// every wait for input the changed cells go to a screen buffer of the
// program's own with WriteConsoleOutputW (code page 850 through the
// project's table to UTF-16, whatever the console's code page). Input is
// ReadConsoleInputW's key, mouse and window-size records, read with
// processed input off, so Ctrl+C is a key; waits sleep on the input handle.
//
// The logical screen is always 80 x 25, drawn at the window's top-left. A
// smaller window shows a notice asking for a larger one instead; input is
// held back until the window fits again, then the screen comes back whole.
//
// The console's input mode, code pages, and the screen buffer that was
// active (with its text, mode and cursor) are given back on every way out:
// Close, the destructor, std::exit, an unhandled exception, Ctrl+Break, and
// closing the window, logging off or shutting down (windows_control.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grid_console.h"

namespace platform {

class MouseReader;

class WindowsConsole : public GridConsole {
 public:
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // Takes the process's console (CONIN$ and CONOUT$): saves its state,
  // makes a screen buffer of the program's own active, sets the input mode.
  // False with a one-line message when the process has no console.
  bool Open(std::string& error);
  // Gives the console back as it was found. Also done on every exit.
  void Close();
  bool IsOpen() const { return open_; }

  void Flush() override;
  void Beep() override;
  bool PollEvent(InputEvent& event) override;
  bool WaitInput(int timeoutMs) override;
  void DiscardInput() override;
  bool HasMouse() const override { return true; }
  void SetMouseReporting(bool on) override { mouseReporting_ = on; }
  bool MouseReporting() const override { return mouseReporting_; }
  void Suspend() override;
  void Resume() override;
  // The Windows clipboard's text (CF_UNICODETEXT); while it cannot be
  // opened, the program's own copy.
  std::string ClipboardText() const override;
  void SetClipboardText(std::string_view cp850) override;

 private:
  // Applies the program's input mode and makes its screen buffer active.
  bool TakeConsole(std::string& error);
  // Reads every pending input record into the queue; false when none.
  bool ReadRecords();
  void CheckSize();
  void ShowNotice();
  bool Deliverable();
  void EndIfAsked();

  bool open_ = false;
  bool suspended_ = false;
  void* input_ = nullptr;   // CONIN$
  void* output_ = nullptr;  // the screen buffer active at start
  void* screen_ = nullptr;  // the program's own screen buffer
  std::deque<InputEvent> events_;
  std::unique_ptr<MouseReader> mouse_;
  bool mouseReporting_ = false;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  int windowRows_ = 0, windowColumns_ = 0;
  int16_t windowTop_ = 0, windowLeft_ = 0;
  bool bell_ = false;
  // What the screen buffer shows, to send only the rows that changed; empty
  // when it must all be drawn again.
  std::vector<Cell> shown_;
  int shownRow_ = 0, shownColumn_ = 0, shownCursor_ = -1;
};

}  // namespace platform
