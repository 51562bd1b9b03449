// Keyboard and mouse input: console events to 16-bit key codes, the
// type-ahead queue, the hot keys and the line editor's exit-key set.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/key_codes.h"

namespace console {

// The key codes are the platform's; the console and the layers above it name
// them as the console's own (console::KeyF1).
using namespace platform::key_codes;

// Takes one pending input without waiting. key is 0 when nothing is pending
// (or the event was a mouse move). button is 1 or 2 for the release of the
// left or right mouse button, else 0; mouseRow and mouseColumn are the
// absolute position of the last mouse event while mouse input is on, else 0.
// A character queued in TypeAhead is returned first, writing only key.
// Alt+X and Alt+C run the calculator and calendar pop-ups (when the program
// has installed them) and queue the text they return in TypeAhead; the hot
// key itself is still returned.
void ReadKey(int16_t& key, int16_t& button, int16_t& mouseRow, int16_t& mouseColumn);
// The key alone (0 when nothing is pending or the input was a mouse event).
int16_t ReadKey();

// Waits for a key or a click. A click comes back as
// column x 256 + button x 64 + row, truncated to 16 bits. Mouse moves alone
// never end the wait. Blocks on the console between polls.
void WaitKey(int16_t& key);
int16_t WaitKey();

// Blocks until the console holds input (after sending what was drawn). Every
// key-wait loop built on ReadKey calls this when ReadKey returned nothing.
void WaitForInput();

// One key straight from the console event translation: no type-ahead, hot
// keys or mouse. 0 when nothing is pending.
int16_t ReadConsoleKey();

// Discards every input event the console holds and has not yet delivered.
// TypeAhead is kept.
void FlushKeys();

// Changes the exit-key set and the mask character. Commands, one character
// at a time from the left, in either case: A append the list's items
// (from or from=to), D remove them, E empty the set, + save the set (one
// slot), - restore the saved set, H mask hidden entries with "X", V stop
// masking. The key list holds comma-separated hexadecimal codes.
void SetKeySet(std::string_view commands, std::string_view keyList);

// The line editor's look-up: true when key is in the exit-key set, with the
// code it is reported as.
bool FindExitKey(int16_t key, int16_t& result);

}  // namespace console
