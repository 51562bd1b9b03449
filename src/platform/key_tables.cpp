/*
 * Maps what a terminal sends onto PC set-1 scan codes and modifier bits for the input decoder.
 * Each function is a fixed table lookup with no shared state: AsciiScan names the US key that
 * types a character, TildeKeyFor and LetterFinalScan name the keys of CSI and SS3 sequences,
 * ModsFromParam decodes xterm's modifier parameter, and IsCompositionKey picks the keypad keys
 * used for Alt composition.
 */
#include "key_tables.h"

#include "console.h"

namespace platform {

uint8_t AsciiScan(uint8_t ch) {
  // Letters come first, by their keyboard rows in either case; a character and its shifted form
  // share the one key, so '1' and '!' both give 0x02.
  if (uint8_t letter = LetterScan(ch)) return letter;
  switch (ch) {
    case '1':
    case '!':
      return 0x02;
    case '2':
    case '@':
      return 0x03;
    case '3':
    case '#':
      return 0x04;
    case '4':
    case '$':
      return 0x05;
    case '5':
    case '%':
      return 0x06;
    case '6':
    case '^':
      return 0x07;
    case '7':
    case '&':
      return 0x08;
    case '8':
    case '*':
      return 0x09;
    case '9':
    case '(':
      return 0x0A;
    case '0':
    case ')':
      return 0x0B;
    case '-':
    case '_':
      return 0x0C;
    case '=':
    case '+':
      return 0x0D;
    case '[':
    case '{':
      return 0x1A;
    case ']':
    case '}':
      return 0x1B;
    case ';':
    case ':':
      return 0x27;
    case '\'':
    case '"':
      return 0x28;
    case '`':
    case '~':
      return 0x29;
    case '\\':
    case '|':
      return 0x2B;
    case ',':
    case '<':
      return 0x33;
    case '.':
    case '>':
      return 0x34;
    case '/':
    case '?':
      return 0x35;
    case ' ':
      return 0x39;
    default:
      return 0;
  }
}

// Ins and the nine keypad navigation keys, the keypad's digits 0..9; Del, the keypad's point, is
// left out.
bool IsCompositionKey(uint8_t scan) {
  switch (scan) {
    case ScanIns:
    case ScanEnd:
    case ScanDown:
    case ScanPgDn:
    case ScanLeft:
    case ScanCentre:
    case ScanRight:
    case ScanHome:
    case ScanUp:
    case ScanPgUp:
      return true;
    default:
      return false;
  }
}

uint16_t ModsFromParam(int param) {
  // Parameters 0 and 1 carry no modifiers. The rest less one are the bits: param 6 gives bits 5 =
  // 1 | 4, Shift and Ctrl; Meta (8) is folded into left Alt with Alt (2).
  if (param < 2) return 0;
  int bits = param - 1;
  uint16_t mods = 0;
  if (bits & 1) mods |= ModShift;
  if (bits & (2 | 8)) mods |= ModLeftAlt;
  if (bits & 4) mods |= ModLeftCtrl;
  return mods;
}

TildeKey TildeKeyFor(int n, bool shiftedFunctionKeys) {
  // Numbers 9, 10, 16, 22, 27, 30 and anything above 34 give Scan 0. 11..15 are F1..F5 and 17..21
  // are F6..F10: 19 gives ScanF1 + 5 + 2, F8. From 25 on the code itself means Shift: 25, 26
  // Shift+F3, F4; 28, 29 Shift+F5, F6; 31..34 Shift+F7..F10.
  switch (n) {
    case 1:
    case 7:
      return {ScanHome};
    case 2:
      return {ScanIns};
    case 3:
      return {ScanDel};
    case 4:
    case 8:
      return {ScanEnd};
    case 5:
      return {ScanPgUp};
    case 6:
      return {ScanPgDn};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return {static_cast<uint8_t>(ScanF1 + n - 11)};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return {static_cast<uint8_t>(ScanF1 + 5 + n - 17)};
    case 23:
      return shiftedFunctionKeys ? TildeKey{ScanF1, true} : TildeKey{ScanF11};
    case 24:
      return shiftedFunctionKeys ? TildeKey{ScanF1 + 1, true} : TildeKey{ScanF12};
    case 25:
    case 26:
      return {static_cast<uint8_t>(ScanF1 + 2 + n - 25), true};
    case 28:
    case 29:
      return {static_cast<uint8_t>(ScanF1 + 4 + n - 28), true};
    case 31:
    case 32:
    case 33:
    case 34:
      return {static_cast<uint8_t>(ScanF1 + 6 + n - 31), true};
    default:
      return {};
  }
}

uint8_t LetterFinalScan(char final) {
  switch (final) {
    case 'A':
      return ScanUp;
    case 'B':
      return ScanDown;
    case 'C':
      return ScanRight;
    case 'D':
      return ScanLeft;
    case 'H':
      return ScanHome;
    case 'F':
      return ScanEnd;
    case 'E':
    case 'G':
      return ScanCentre;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // P..S run F1..F4 in order: 'R' gives ScanF1 + 2, F3.
      return static_cast<uint8_t>(ScanF1 + (final - 'P'));
    default:
      return 0;
  }
}

}  // namespace platform
