/*
 * Runs the program's 80 x 25 cell grid on a Windows console window. Open reaches the console
 * through CONIN$ and CONOUT$, saves its modes, cursor and code pages, and draws into a new screen
 * buffer that it makes active. Flush compares the grid with shown_, the cells last written, and
 * writes the changed rows in one block at the window's top-left; when the window is too small it
 * writes the small-window notice instead, and clearing shown_ forces a full redraw. ReadRecords
 * queues decoded input records in events_; Deliverable filters the queue, and PollEvent and
 * WaitInput hand events out. Flush, PollEvent and WaitInput check for a requested end and call
 * EndProcess(0).
 */
#include "windows_console.h"

#include <algorithm>

#include "shutdown.h"
#include "small_window_notice.h"
#include "system.h"
#include "windows_control.h"
#include "windows_input.h"
#include "windows_text.h"

namespace platform {

using namespace windows_control;

namespace {

// Window and mouse records only; quick edit is off because ENABLE_EXTENDED_FLAGS is set without
// it; processed, line and echo input are off.
constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS;

HANDLE Handle(void* h) { return static_cast<HANDLE>(h); }

// CONIN$ and CONOUT$ name the console itself, so Open works even when the standard handles are
// redirected.
HANDLE OpenConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// GetLastError is read before FormatMessageW can change it. Trailing CR, LF and periods are
// trimmed so the text fits after a colon in a one-line message. If there is no system text, the
// result is "error <code>".
std::string LastErrorText() {
  wchar_t* text = nullptr;
  const DWORD code = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? WideToCp850(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

}  // namespace

// The logical screen is always 80 columns by 25 rows.
WindowsConsole::WindowsConsole() : GridConsole(80, 25), mouse_(std::make_unique<MouseReader>()) {}

WindowsConsole::~WindowsConsole() { Close(); }

// Calling Open again while open succeeds and does nothing. The two console handles are closed on
// each failure before Take.
bool WindowsConsole::Open(std::string& error) {
  if (open_) return true;
  SavedConsole saved;
  saved.Input = OpenConsoleFile(L"CONIN$");
  saved.Output = OpenConsoleFile(L"CONOUT$");
  if (saved.Input == INVALID_HANDLE_VALUE || saved.Output == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(saved.Input, &saved.InputMode) || !GetConsoleMode(saved.Output, &saved.OutputMode)) {
    error = "recinqry: the program needs a console window";
    if (saved.Input != INVALID_HANDLE_VALUE) CloseHandle(saved.Input);
    if (saved.Output != INVALID_HANDLE_VALUE) CloseHandle(saved.Output);
    return false;
  }
  // The cursor and both code pages are saved before anything changes, so that GiveBack can restore
  // them.
  GetConsoleCursorInfo(saved.Output, &saved.Cursor);
  saved.InputCodePage = GetConsoleCP();
  saved.OutputCodePage = GetConsoleOutputCP();
  // The program draws into a buffer of its own, leaving the user's buffer and its scroll-back as
  // they were.
  saved.Screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (saved.Screen == INVALID_HANDLE_VALUE) {
    error = "recinqry: cannot create a screen buffer: " + LastErrorText();
    CloseHandle(saved.Input);
    CloseHandle(saved.Output);
    return false;
  }
  input_ = saved.Input;
  output_ = saved.Output;
  screen_ = saved.Screen;
  Take(saved);
  // Once Take has the saved state, a later failure must give the console back, not just close
  // handles.
  if (!TakeConsole(error)) {
    GiveBack();
    return false;
  }
  open_ = true;
  return true;
}

bool WindowsConsole::TakeConsole(std::string& error) {
  // Quick edit off (ENABLE_EXTENDED_FLAGS without it): clicks reach the
  // program. Processed input off: Ctrl+C is a key.
  if (!SetConsoleMode(Handle(input_), kInputMode) || !SetConsoleActiveScreenBuffer(Handle(screen_))) {
    error = "recinqry: cannot set the console modes: " + LastErrorText();
    return false;
  }
  SetConsoleMode(Handle(screen_), ENABLE_PROCESSED_OUTPUT);
  // The program's buffer as large as the window, so that nothing scrolls it
  // away from the window's top-left corner (failing that, it is drawn at the
  // window wherever the window stands).
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(Handle(screen_), &info))
    SetConsoleScreenBufferSize(Handle(screen_),
                               {static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                                static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)});
  // Forgetting what was shown forces a full redraw and a new cursor shape. Zero window sizes make
  // CheckSize record the window afresh.
  shown_.clear();
  shownCursor_ = -1;
  windowRows_ = windowColumns_ = 0;
  noticeShown_ = false;
  CheckSize();
  return true;
}

void WindowsConsole::Close() {
  if (!open_) return;
  if (!suspended_) Flush();
  GiveBack();
  CloseHandle(Handle(screen_));
  CloseHandle(Handle(output_));
  CloseHandle(Handle(input_));
  input_ = output_ = screen_ = nullptr;
  open_ = false;
  suspended_ = false;
  events_.clear();
}

void WindowsConsole::EndIfAsked() {
  if (EndAsked() && IsTaken()) EndProcess(0);
}

// If the buffer cannot be queried, an 80 x 25 window at 0,0 is assumed, which fits. Example: a 120
// x 24 window makes tooSmall_ true, because 24 < 25 rows.
void WindowsConsole::CheckSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  int rows = 25, columns = 80;
  int16_t top = 0, left = 0;
  if (GetConsoleScreenBufferInfo(Handle(screen_), &info)) {
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    top = info.srWindow.Top;
    left = info.srWindow.Left;
  }
  if (rows == windowRows_ && columns == windowColumns_ && top == windowTop_ && left == windowLeft_) return;
  windowRows_ = rows;
  windowColumns_ = columns;
  windowTop_ = top;
  windowLeft_ = left;
  tooSmall_ = rows < height_ || columns < width_;
  noticeShown_ = false;
  shown_.clear();
}

// Blanks the whole buffer (dwSize.X times dwSize.Y cells, grey on black) and hides the cursor. The
// notice lines then start at the window's top-left. Clearing shown_ makes the grid come back whole
// once the window fits.
void WindowsConsole::ShowNotice() {
  if (noticeShown_) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Handle(screen_), &info)) return;
  DWORD written = 0;
  const DWORD all = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  FillConsoleOutputCharacterW(Handle(screen_), L' ', all, {0, 0}, &written);
  FillConsoleOutputAttribute(Handle(screen_), 0x07, all, {0, 0}, &written);
  CONSOLE_CURSOR_INFO hidden = {25, FALSE};
  SetConsoleCursorInfo(Handle(screen_), &hidden);
  shownCursor_ = -1;
  SHORT row = windowTop_;
  for (const std::string& line : SmallWindowNoticeLines(windowColumns_, windowRows_)) {
    const std::wstring text = Cp850ToWide(line);
    WriteConsoleOutputCharacterW(Handle(screen_), text.data(), static_cast<DWORD>(text.size()),
                                 {windowLeft_, row++}, &written);
  }
  noticeShown_ = true;
  shown_.clear();
}

void WindowsConsole::Flush() {
  if (!open_ || suspended_) return;
  EndIfAsked();
  CheckSize();
  if (tooSmall_) {
    ShowNotice();
    return;
  }
  // The rows from the first to the last that changed, in one write.
  int first = 0, last = height_ - 1;
  if (shown_.size() == cells_.size()) {
    while (first < height_ &&
           std::equal(cells_.begin() + first * width_, cells_.begin() + (first + 1) * width_,
                      shown_.begin() + first * width_))
      ++first;
    while (last >= first && std::equal(cells_.begin() + last * width_, cells_.begin() + (last + 1) * width_,
                                       shown_.begin() + last * width_))
      --last;
  }
  if (first <= last) {
    std::vector<CHAR_INFO> out(static_cast<size_t>(last - first + 1) * width_);
    for (size_t i = 0; i < out.size(); ++i) {
      const Cell& cell = cells_[first * width_ + i];
      out[i].Char.UnicodeChar = Cp850GlyphWide(cell.Char);
      out[i].Attributes = cell.Attr;
    }
    // Buffer coordinates are offset by the window's origin, since the window may stand anywhere in
    // the buffer.
    SMALL_RECT region = {windowLeft_, static_cast<SHORT>(windowTop_ + first),
                         static_cast<SHORT>(windowLeft_ + width_ - 1), static_cast<SHORT>(windowTop_ + last)};
    WriteConsoleOutputW(Handle(screen_), out.data(), {width_, static_cast<SHORT>(last - first + 1)}, {0, 0},
                        &region);
    shown_ = cells_;
  }
  if (cursorSize_ != shownCursor_) {
    // A cursorSize_ of 0 or less means hidden. A size of 25 is passed then, because Windows
    // rejects a size outside 1 to 100.
    CONSOLE_CURSOR_INFO cursor = {static_cast<DWORD>(cursorSize_ > 0 ? cursorSize_ : 25), cursorSize_ > 0};
    SetConsoleCursorInfo(Handle(screen_), &cursor);
    shownCursor_ = cursorSize_;
  }
  // row_ and column_ are 1-based. The cursor is placed again after every write, as well as when it
  // moved.
  if (row_ != shownRow_ || column_ != shownColumn_ || first <= last) {
    SetConsoleCursorPosition(Handle(screen_), {static_cast<SHORT>(windowLeft_ + column_ - 1),
                                               static_cast<SHORT>(windowTop_ + row_ - 1)});
    shownRow_ = row_;
    shownColumn_ = column_;
  }
  if (bell_) {
    DWORD written = 0;
    WriteConsoleW(Handle(screen_), L"\a", 1, &written, nullptr);
    bell_ = false;
  }
}

// The bell is only recorded here and is rung by the next Flush.
void WindowsConsole::Beep() {
  GridConsole::Beep();
  bell_ = true;
}

// Returns false when no record is pending, so the drain loops never block. At most 64 records are
// read per call. A key press with a repeat count of N is queued N times, and a count of 0 counts
// as one. One mouse record can give up to two events, positioned relative to the window.
bool WindowsConsole::ReadRecords() {
  DWORD pending = 0;
  if (!GetNumberOfConsoleInputEvents(Handle(input_), &pending) || pending == 0) return false;
  INPUT_RECORD records[64];
  DWORD read = 0;
  if (!ReadConsoleInputW(Handle(input_), records, 64, &read)) return false;
  for (DWORD i = 0; i < read; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == KEY_EVENT) {
      InputEvent event;
      if (!KeyEventOf(r.Event.KeyEvent, event)) continue;
      const int repeat =
          event.Type == InputEvent::Kind::KeyPress ? std::max<int>(r.Event.KeyEvent.wRepeatCount, 1) : 1;
      for (int n = 0; n < repeat; ++n) events_.push_back(event);
    } else if (r.EventType == MOUSE_EVENT) {
      InputEvent mouse[2];
      const int n = mouse_->Read(r.Event.MouseEvent, windowTop_, windowLeft_, mouse);
      for (int k = 0; k < n; ++k) events_.push_back(mouse[k]);
    } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      CheckSize();
    }
  }
  return read > 0;
}

// Only the front of the queue is examined. A mouse move or release behind a key stays queued until
// it reaches the front.
bool WindowsConsole::Deliverable() {
  if (tooSmall_) {
    // Keys typed at the notice are not kept for the screen that follows.
    events_.clear();
    return false;
  }
  // Mouse events count only while mouse input is on.
  while (!events_.empty()) {
    const InputEvent& e = events_.front();
    const bool mouse = e.Type == InputEvent::Kind::MouseMove || e.Type == InputEvent::Kind::MouseRelease;
    if (!mouse || mouseReporting_) return true;
    events_.pop_front();
  }
  return false;
}

bool WindowsConsole::PollEvent(InputEvent& event) {
  if (!open_) return false;
  EndIfAsked();
  while (ReadRecords()) {
  }
  CheckSize();
  if (!Deliverable()) return false;
  event = events_.front();
  events_.pop_front();
  return true;
}

// A negative timeout waits without limit. A timeout of 0 makes one pass and then returns false if
// nothing is deliverable. The wait also wakes on EndEvent, so the next Flush can end the process.
bool WindowsConsole::WaitInput(int timeoutMs) {
  if (!open_) return false;
  const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  for (;;) {
    Flush();
    while (ReadRecords()) {
    }
    // A size record read just now may have made the window too small. The notice is drawn before
    // deciding whether input can be delivered.
    if (tooSmall_) Flush();  // the size changed while reading: the notice
    if (Deliverable()) return true;
    DWORD wait = INFINITE;
    if (deadline >= 0) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      wait = static_cast<DWORD>(left);
    }
    HANDLE handles[2] = {Handle(input_), EndEvent()};
    WaitForMultipleObjects(2, handles, FALSE, wait);
  }
}

void WindowsConsole::DiscardInput() {
  if (!open_) return;
  while (ReadRecords()) {
  }
  events_.clear();
}

void WindowsConsole::Suspend() {
  if (!open_ || suspended_) return;
  Flush();
  GiveBack();
  suspended_ = true;
}

// The modes are read again, because the user may have changed them while the console was given
// back. Those modes become what GiveBack restores next. TakeConsole clears shown_, so the Flush
// below redraws everything.
void WindowsConsole::Resume() {
  if (!open_ || !suspended_) return;
  SavedConsole saved;
  saved.Input = Handle(input_);
  saved.Output = Handle(output_);
  saved.Screen = Handle(screen_);
  GetConsoleMode(saved.Input, &saved.InputMode);
  GetConsoleMode(saved.Output, &saved.OutputMode);
  GetConsoleCursorInfo(saved.Output, &saved.Cursor);
  saved.InputCodePage = GetConsoleCP();
  saved.OutputCodePage = GetConsoleOutputCP();
  Take(saved);
  std::string error;
  TakeConsole(error);
  suspended_ = false;
  Flush();
}

// Uses the grid's own copy when the system clipboard cannot be opened or holds no Unicode text.
std::string WindowsConsole::ClipboardText() const {
  std::string text = GridConsole::ClipboardText();
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = WideToCp850(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void WindowsConsole::SetClipboardText(std::string_view cp850) {
  // The grid keeps its own copy first, so the text survives even if the system clipboard cannot be
  // set.
  GridConsole::SetClipboardText(cp850);
  const std::wstring wide = Cp850ToWide(cp850);
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (data == nullptr) return;
  auto* target = static_cast<wchar_t*>(GlobalLock(data));
  std::copy(wide.begin(), wide.end(), target);
  target[wide.size()] = L'\0';
  GlobalUnlock(data);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(data);
    return;
  }
  EmptyClipboard();
  // After a successful SetClipboardData the system owns the memory; only on failure is it freed
  // here.
  if (SetClipboardData(CF_UNICODETEXT, data) == nullptr) GlobalFree(data);
  CloseClipboard();
}

}  // namespace platform
