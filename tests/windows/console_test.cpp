// The Windows console under Wine: input records written into the console's
// input come out of the platform as the keys and clicks the framework
// expects; cells drawn are read back from the screen buffer with their
// characters and colours; the console's modes, code pages and screen are
// given back on leaving.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "platform/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/windows_console.h"

namespace {

using platform::InputEvent;
using Kind = platform::InputEvent::Kind;

// Same console opener as the screen tests: read and write, shared, an existing device only.
HANDLE OpenConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// The console's input as another program of the console writes to it.
struct ConsoleHandles {
  // The input handle opens with the object and is closed by the destructor.
  HANDLE Input = OpenConsoleFile(L"CONIN$");
  ~ConsoleHandles() { CloseHandle(Input); }
  ConsoleHandles() = default;
  ConsoleHandles(const ConsoleHandles&) = delete;
  ConsoleHandles& operator=(const ConsoleHandles&) = delete;

  // The assertions here return only from Write, so a failed write is recorded and the calling test
  // carries on.
  void Write(const std::vector<INPUT_RECORD>& records) const {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(Input, records.data(), static_cast<DWORD>(records.size()), &written));
    // Every record must be accepted, or the events counted afterwards would not match.
    ASSERT_EQ(written, records.size());
  }
};

// Builds one KEY_EVENT record; repeat defaults to 1, as for a single keystroke.
INPUT_RECORD Key(bool down, WORD vk, WORD scan, wchar_t ch, DWORD state, WORD repeat = 1) {
  INPUT_RECORD r = {};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.wVirtualScanCode = scan;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// x and y are 0-based console cells; buttons and flags take the MOUSE_EVENT_RECORD values.
INPUT_RECORD Mouse(SHORT x, SHORT y, DWORD buttons, DWORD flags = 0, DWORD state = 0) {
  INPUT_RECORD r = {};
  r.EventType = MOUSE_EVENT;
  r.Event.MouseEvent.dwMousePosition = {x, y};
  r.Event.MouseEvent.dwButtonState = buttons;
  r.Event.MouseEvent.dwEventFlags = flags;
  r.Event.MouseEvent.dwControlKeyState = state;
  return r;
}

// The events as text, for failure messages.
std::string Describe(const std::vector<InputEvent>& events) {
  std::string out;
  for (const InputEvent& e : events)
    out += "[kind " + std::to_string(static_cast<int>(e.Type)) + " char " + std::to_string(e.Char) +
           " scan " + std::to_string(e.Scan) + " mods " + std::to_string(e.Modifiers) + " at " +
           std::to_string(e.Row) + "," + std::to_string(e.Column) + " button " + std::to_string(e.Button) +
           "] ";
  return out;
}

// The console is opened in SetUp and closed in TearDown; a failed Open ends the test with its
// error.
class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(console.Open(error)) << error;
  }
  void TearDown() override { console.Close(); }

  // Every event the console has pending now.
  std::vector<InputEvent> Events() {
    std::vector<InputEvent> out;
    InputEvent e;
    while (console.PollEvent(e)) out.push_back(e);
    return out;
  }

  platform::WindowsConsole console;
  // Members are built before SetUp runs, so CONIN$ is already open when the console opens.
  ConsoleHandles handles;
};

// One key record's fields, and the character byte, scan code and modifiers the framework must
// report for its press.
struct KeyCase {
  const char* name;
  WORD vk, scan;
  wchar_t ch;
  DWORD state;
  uint8_t wantChar, wantScan;
  uint16_t wantMods;
};

const DWORD kEnhanced = ENHANCED_KEY;

// wantChar is the single byte the framework reports: a character with no byte in the page gives
// '?', and Shift+Tab gives 0 though its record carries a tab.
const KeyCase kKeys[] = {
    {"a", 'A', 0x1E, L'a', 0, 'a', 0x1E, 0},
    {"Shift+A", 'A', 0x1E, L'A', SHIFT_PRESSED, 'A', 0x1E, platform::ModShift},
    {"z", 'Z', 0x2C, L'z', 0, 'z', 0x2C, 0},
    {"e acute", 0xDE, 0x28, L'\u00E9', 0, 0x82, 0x28, 0},
    {"n tilde", 0xC0, 0x27, L'\u00F1', 0, 0xA4, 0x27, 0},
    {"AltGr+E, the euro", 'E', 0x12, L'\u20AC', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, 213, 0x12,
     platform::ModRightAlt | platform::ModLeftCtrl},
    {"a letter beyond code page 850", 'L', 0x26, L'\u0142', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, '?', 0x26,
     platform::ModRightAlt | platform::ModLeftCtrl},
    {"Alt+X", 'X', 0x2D, L'x', LEFT_ALT_PRESSED, 'x', 0x2D, platform::ModLeftAlt},
    {"Alt+C", 'C', 0x2E, L'c', LEFT_ALT_PRESSED, 'c', 0x2E, platform::ModLeftAlt},
    {"Ctrl+C", 'C', 0x2E, L'\x03', LEFT_CTRL_PRESSED, 0x03, 0x2E, platform::ModLeftCtrl},
    {"Ctrl+V", 'V', 0x2F, L'\x16', RIGHT_CTRL_PRESSED, 0x16, 0x2F, platform::ModRightCtrl},
    {"F1", VK_F1, 0x3B, 0, 0, 0, 0x3B, 0},
    {"F10", VK_F10, 0x44, 0, 0, 0, 0x44, 0},
    {"F11", VK_F11, 0x57, 0, 0, 0, 0x57, 0},
    {"F12", VK_F12, 0x58, 0, 0, 0, 0x58, 0},
    {"Shift+F5", VK_F5, 0x3F, 0, SHIFT_PRESSED, 0, 0x3F, platform::ModShift},
    {"Ctrl+F4", VK_F4, 0x3E, 0, LEFT_CTRL_PRESSED, 0, 0x3E, platform::ModLeftCtrl},
    {"Alt+F4", VK_F4, 0x3E, 0, LEFT_ALT_PRESSED, 0, 0x3E, platform::ModLeftAlt},
    {"Shift+F12", VK_F12, 0x58, 0, SHIFT_PRESSED, 0, 0x58, platform::ModShift},
    {"Up", VK_UP, 0x48, 0, kEnhanced, 0, 0x48, 0},
    {"Down", VK_DOWN, 0x50, 0, kEnhanced, 0, 0x50, 0},
    {"Ctrl+Left", VK_LEFT, 0x4B, 0, kEnhanced | LEFT_CTRL_PRESSED, 0, 0x4B, platform::ModLeftCtrl},
    {"Right", VK_RIGHT, 0x4D, 0, kEnhanced, 0, 0x4D, 0},
    {"Page Down", VK_NEXT, 0x51, 0, kEnhanced, 0, 0x51, 0},
    {"Delete", VK_DELETE, 0x53, 0, kEnhanced, 0, 0x53, 0},
    {"keypad 7, Num Lock on", VK_NUMPAD7, 0x47, L'7', NUMLOCK_ON, '7', 0x47, 0},
    {"keypad 7, Num Lock off: Home", VK_HOME, 0x47, 0, 0, 0, 0x47, 0},
    {"keypad 5, Num Lock off: the centre", VK_CLEAR, 0x4C, 0, 0, 0, 0x4C, 0},
    {"keypad 0 with left Alt", VK_INSERT, 0x52, 0, LEFT_ALT_PRESSED, 0, 0x52, platform::ModLeftAlt},
    {"keypad +", VK_ADD, 0x4E, L'+', NUMLOCK_ON, '+', 0x4E, 0},
    {"keypad Enter", VK_RETURN, 0x1C, L'\r', kEnhanced, 13, 0x1C, 0},
    {"Enter", VK_RETURN, 0x1C, L'\r', 0, 13, 0x1C, 0},
    {"Esc", VK_ESCAPE, 0x01, L'\x1b', 0, 27, 0x01, 0},
    {"Tab", VK_TAB, 0x0F, L'\t', 0, 9, 0x0F, 0},
    {"Shift+Tab, no character", VK_TAB, 0x0F, L'\t', SHIFT_PRESSED, 0, 0x0F, platform::ModShift},
    {"Backspace", VK_BACK, 0x0E, L'\b', 0, 8, 0x0E, 0},
};

TEST_F(WindowsConsoleTest, KeyRecordsComeOutAsThePcKeysWithTheirModifiers) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.name);
    // A press and a release of the same key, written together.
    handles.Write({Key(true, c.vk, c.scan, c.ch, c.state), Key(false, c.vk, c.scan, c.ch, c.state)});
    ASSERT_TRUE(console.WaitInput(1000));
    const std::vector<InputEvent> events = Events();
    // Exactly two events: the press and the release.
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_EQ(events[0].Type, Kind::KeyPress);
    EXPECT_EQ(events[0].Char, c.wantChar);
    EXPECT_EQ(events[0].Scan, c.wantScan);
    EXPECT_EQ(events[0].Modifiers, c.wantMods);
    EXPECT_EQ(events[1].Type, Kind::KeyRelease);
    EXPECT_EQ(events[1].Scan, c.wantScan);
  }
}

TEST_F(WindowsConsoleTest, ModifierKeysAloneAndRepeatedKeysAreReportedAsSuch) {
  // Three modifier presses alone, then one Down press with a repeat count of 3.
  handles.Write({Key(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED),
                 Key(true, VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED),
                 Key(true, VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON), Key(true, VK_DOWN, 0x50, 0, kEnhanced, 3)});
  ASSERT_TRUE(console.WaitInput(1000));
  const std::vector<InputEvent> events = Events();
  // 6 = three modifier events plus the Down expanded into three presses by its repeat count.
  ASSERT_EQ(events.size(), 6u) << Describe(events);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].Type, Kind::ModifierPress) << i;
  EXPECT_EQ(events[0].Modifiers, platform::ModShift);
  EXPECT_EQ(events[1].Modifiers, platform::ModLeftCtrl);
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(events[i].Type, Kind::KeyPress) << i;
    EXPECT_EQ(events[i].Scan, platform::ScanDown) << i;
  }
}

struct ClickCase {
  const char* name;
  std::vector<INPUT_RECORD> records;
  std::vector<InputEvent> want;
};

// Builds an expected mouse event; rows and columns are 1-based, unlike the records.
InputEvent MouseEvent(Kind kind, int16_t row, int16_t column, uint8_t button = 0, uint16_t mods = 0) {
  InputEvent e;
  e.Type = kind;
  e.Row = row;
  e.Column = column;
  e.Button = button;
  e.Modifiers = mods;
  return e;
}

TEST_F(WindowsConsoleTest, MouseRecordsComeOutAsMovesAndReleasesOfTheLogicalScreen) {
  // Records are 0-based and events 1-based, so Mouse(9, 3) is row 4, column 10; a press comes out
  // as a move and the release names the button, 1 for left and 2 for right, while the wheel yields
  // nothing.
  const ClickCase cases[] = {
      {"a left click",
       {Mouse(9, 3, FROM_LEFT_1ST_BUTTON_PRESSED), Mouse(9, 3, 0)},
       {MouseEvent(Kind::MouseMove, 4, 10), MouseEvent(Kind::MouseRelease, 4, 10, 1)}},
      {"a right click with Shift",
       {Mouse(79, 24, RIGHTMOST_BUTTON_PRESSED, 0, SHIFT_PRESSED), Mouse(79, 24, 0, 0, SHIFT_PRESSED)},
       {MouseEvent(Kind::MouseMove, 25, 80, 0, platform::ModShift),
        MouseEvent(Kind::MouseRelease, 25, 80, 2, platform::ModShift)}},
      {"a drag: pressed at one cell, let go at another",
       {Mouse(0, 0, FROM_LEFT_1ST_BUTTON_PRESSED), Mouse(5, 1, FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED),
        Mouse(6, 1, 0)},
       {MouseEvent(Kind::MouseMove, 1, 1), MouseEvent(Kind::MouseMove, 2, 6),
        MouseEvent(Kind::MouseRelease, 2, 7, 1)}},
      {"the wheel", {Mouse(3, 3, 0x00780000, MOUSE_WHEELED)}, {}},
  };
  // Mouse reporting is on for every case below.
  console.SetMouseReporting(true);
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    handles.Write(c.records);
    // The wait is not asserted because the wheel case produces no event.
    console.WaitInput(100);
    const std::vector<InputEvent> events = Events();
    ASSERT_EQ(events.size(), c.want.size()) << Describe(events);
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].Type, c.want[i].Type) << i;
      EXPECT_EQ(events[i].Row, c.want[i].Row) << i;
      EXPECT_EQ(events[i].Column, c.want[i].Column) << i;
      EXPECT_EQ(events[i].Button, c.want[i].Button) << i;
      EXPECT_EQ(events[i].Modifiers, c.want[i].Modifiers) << i;
    }
  }
}

TEST_F(WindowsConsoleTest, ClicksAreDroppedWhileMouseReportingIsOffAndKeysStillCome) {
  console.SetMouseReporting(false);
  // Two mouse records then F2: with reporting off only the F2 press may come out.
  handles.Write({Mouse(9, 3, FROM_LEFT_1ST_BUTTON_PRESSED), Mouse(9, 3, 0), Key(true, VK_F2, 0x3C, 0, 0)});
  ASSERT_TRUE(console.WaitInput(1000));
  const std::vector<InputEvent> events = Events();
  ASSERT_EQ(events.size(), 1u) << Describe(events);
  EXPECT_EQ(events[0].Scan, 0x3C);
}

TEST_F(WindowsConsoleTest, AWaitWithNothingTypedSleepsItsTimeAndSaysNoInput) {
  const ULONGLONG start = GetTickCount64();
  FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelBefore, &userBefore);
  EXPECT_FALSE(console.WaitInput(300));
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelAfter, &userAfter);
  // At least 290 ms, leaving room for the tick counter's granularity.
  EXPECT_GE(GetTickCount64() - start, 290u);
  auto ticks = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // CPU time in 100 ns units: a busy wait would spend the whole 300 ms.
  EXPECT_LT(ticks(userAfter) - ticks(userBefore) + ticks(kernelAfter) - ticks(kernelBefore), 500000u);
}

TEST_F(WindowsConsoleTest, TheClipboardIsTheWindowsClipboardInUtf16) {
  // The program gives single-byte text; the clipboard must hold it as the UTF-16 text compared
  // below.
  console.SetClipboardText("Caf\x82 \xD5 5,00");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), L"Caf\u00E9 \u20AC 5,00");
  GlobalUnlock(data);
  // Another program copies a text: a character beyond code page 850 reads as '?'.
  const std::wstring copied = L"A\u00F1o \u0142 \u00C7";
  // Movable global memory with room for the terminator, as CF_UNICODETEXT takes; after
  // SetClipboardData the clipboard owns it.
  HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(wchar_t));
  std::copy(copied.c_str(), copied.c_str() + copied.size() + 1, static_cast<wchar_t*>(GlobalLock(mine)));
  GlobalUnlock(mine);
  // EmptyClipboard frees the old data and makes this process the clipboard's owner before the new
  // data is set.
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, mine);
  CloseClipboard();
  // Each of the seven UTF-16 characters comes back as one byte, so the result is seven bytes long.
  EXPECT_EQ(console.ClipboardText(), "A\xA4o ? \x80");
}

}  // namespace
