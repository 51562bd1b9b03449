// The Windows console's input records as the framework's input events. A key
// record carries what a PC console reports: the set-1 scan code, the
// character and the state of the modifier keys; they are handed on as they
// come, with one exception: Shift+Tab has no character, as on a PC.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "console.h"

namespace platform {

// The Modifier bits of a record's control-key state. AltGr comes as right
// Alt with left Ctrl, as Windows reports it.
uint16_t ModifiersOf(DWORD controlKeyState);

// The event of a key record: a press, a release, or a modifier key pressed
// alone. False for a record that stands for no event (the second half of a
// character beyond code page 850's plane). The record's repeat count is
// the caller's.
bool KeyEventOf(const KEY_EVENT_RECORD& key, InputEvent& event);

// The mouse records as events: a press or a move is a move to the cell, a
// button let go is its release (Button 1 left, 2 right). Positions are the
// screen buffer's; the logical screen starts at the window's top-left corner
// and only its 80 x 25 cells answer.
class MouseReader {
 public:
  // Fills events with what the record means (none, a move, or up to two
  // releases) and returns how many.
  int Read(const MOUSE_EVENT_RECORD& mouse, SHORT windowTop, SHORT windowLeft, InputEvent events[2]);

 private:
  DWORD buttons_ = 0;
};

}  // namespace platform
