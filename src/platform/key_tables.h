// The tables that turn what a terminal sends into PC keys: the US layout's
// scan code of each ASCII character, the keys of "CSI n ~" and of the letter
// finals of CSI and SS3, and xterm's modifier parameter. The input decoder
// reads sequences; these say which key each one names.
#pragma once

#include <cstdint>

#include "key_codes.h"

namespace platform {

// Scan code of the key that types an ASCII character on a US layout (the
// letters by their rows, digits, punctuation, space); 0 when none.
uint8_t AsciiScan(uint8_t ch);

// The keys of the keypad that, with Alt held, compose a character by its code.
bool IsCompositionKey(uint8_t scan);

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint16_t ModsFromParam(int param);

// The keys of "CSI n ~": scan code, and whether the code itself means Shift.
struct TildeKey {
  uint8_t Scan = 0;
  bool Shifted = false;
};

// The key of "CSI n ~"; Scan 0 when n names none. With shiftedFunctionKeys
// (rxvt, the Linux console) 23..34 are Shift+F1..F10, else 23 and 24 are F11
// and F12.
TildeKey TildeKeyFor(int n, bool shiftedFunctionKeys);

// The key of a letter final byte of CSI or SS3 (A..D the arrows, H Home, F
// End, E and G the keypad's centre, P..S F1..F4); 0 for any other byte.
uint8_t LetterFinalScan(char final);

}  // namespace platform
