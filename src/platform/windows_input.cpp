/*
 * Turns Windows console input records into the framework's InputEvent values. ModifiersOf maps the
 * control-key state bits to Mod flags, and KeyEventOf uses it when it classifies a key record and
 * converts its UTF-16 unit to code page 850. MouseReader::Read keeps the button state between
 * records, so that it can report which buttons were let go, and clips positions to the 80 x 25
 * area at the window's top-left.
 */
#include "windows_input.h"

#include <utility>

#include "cp850.h"

namespace platform {

// Other state bits, such as NUMLOCK_ON or CAPSLOCK_ON, are dropped.
uint16_t ModifiersOf(DWORD state) {
  uint16_t mods = 0;
  if (state & LEFT_ALT_PRESSED) mods |= ModLeftAlt;
  if (state & RIGHT_ALT_PRESSED) mods |= ModRightAlt;
  if (state & LEFT_CTRL_PRESSED) mods |= ModLeftCtrl;
  if (state & RIGHT_CTRL_PRESSED) mods |= ModRightCtrl;
  if (state & SHIFT_PRESSED) mods |= ModShift;
  return mods;
}

namespace {

// The lock keys and the Windows keys count as modifiers too, so pressing one alone gives
// ModifierPress rather than KeyPress.
bool IsModifierKey(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool KeyEventOf(const KEY_EVENT_RECORD& key, InputEvent& event) {
  event = InputEvent{};
  event.Modifiers = ModifiersOf(key.dwControlKeyState);
  // Only the low byte of the scan code is kept.
  event.Scan = static_cast<uint8_t>(key.wVirtualScanCode);
  if (!key.bKeyDown)
    event.Type = InputEvent::Kind::KeyRelease;
  else if (IsModifierKey(key.wVirtualKeyCode))
    event.Type = InputEvent::Kind::ModifierPress;
  else
    event.Type = InputEvent::Kind::KeyPress;

  // The cast through char16_t keeps the unit unsigned, in 0 to 0xFFFF.
  const char32_t unit = static_cast<char16_t>(key.uChar.UnicodeChar);
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // the pair's '?' came with its first half
  // A high surrogate stands for its whole pair, so each character outside the plane gives a single
  // '?'. A unit of 0 leaves Char at 0.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    event.Char = '?';
  } else if (unit != 0) {
    // UnicodeToCp850 gives 0 when it has no byte for the character, and '?' is used instead.
    const uint8_t byte = UnicodeToCp850(unit);
    event.Char = byte != 0 ? byte : '?';
  }
  // A PC reports Shift+Tab as a key without a character.
  if (key.wVirtualKeyCode == VK_TAB && (key.dwControlKeyState & SHIFT_PRESSED)) event.Char = 0;
  return true;
}

int MouseReader::Read(const MOUSE_EVENT_RECORD& mouse, SHORT windowTop, SHORT windowLeft,
                      InputEvent events[2]) {
  // Wheel records give no event and leave buttons_ unchanged.
  if (mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return 0;
  const DWORD before = buttons_;
  buttons_ = mouse.dwButtonState;
  // Converts to 1-based logical coordinates: Y 12 with windowTop 10 gives row 3. A record outside
  // the area has already updated buttons_, so a button let go out there is never reported.
  const int row = mouse.dwMousePosition.Y - windowTop + 1;
  const int column = mouse.dwMousePosition.X - windowLeft + 1;
  if (row < 1 || row > 25 || column < 1 || column > 80) return 0;
  InputEvent event;
  event.Row = static_cast<int16_t>(row);
  event.Column = static_cast<int16_t>(column);
  event.Modifiers = ModifiersOf(mouse.dwControlKeyState);
  // Only bits that were set before and are clear now count; a newly pressed button is not a
  // release, so that record falls through to a move.
  const DWORD released = before & ~mouse.dwButtonState;
  int count = 0;
  for (const auto& [bit, button] : {std::pair<DWORD, uint8_t>{FROM_LEFT_1ST_BUTTON_PRESSED, 1},
                                    std::pair<DWORD, uint8_t>{RIGHTMOST_BUTTON_PRESSED, 2}}) {
    if (!(released & bit)) continue;
    event.Type = InputEvent::Kind::MouseRelease;
    event.Button = button;
    events[count++] = event;
  }
  // A press, a drag or a plain move gives one MouseMove. When only a button other than left or
  // right is let go, released is nonzero and count is 0, so the record gives nothing.
  if (count == 0 && released == 0) {
    event.Type = InputEvent::Kind::MouseMove;
    events[count++] = event;
  }
  return count;
}

}  // namespace platform
