// The keys by name, in both forms the framework uses: the set-1 scan codes
// that the console's input events carry, and the 16-bit key codes that the
// keyboard routine makes of them. Constants only, with nothing to link, so
// every layer may name keys: the decoder and the consoles here, the pure
// engines of the calculator and the calendar, the keyboard and all above it.
#pragma once

#include <cstdint>

namespace platform {

// Scan codes of the keys the decoder reports.
enum ScanCode : uint8_t {
  ScanEsc = 0x01,
  ScanBackspace = 0x0E,
  ScanTab = 0x0F,
  ScanEnter = 0x1C,
  ScanF1 = 0x3B,  // F1..F10 are 0x3B..0x44
  ScanHome = 0x47,
  ScanUp = 0x48,
  ScanPgUp = 0x49,
  ScanLeft = 0x4B,
  ScanCentre = 0x4C,
  ScanRight = 0x4D,
  ScanEnd = 0x4F,
  ScanDown = 0x50,
  ScanPgDn = 0x51,
  ScanIns = 0x52,
  ScanDel = 0x53,
  ScanF11 = 0x57,
  ScanF12 = 0x58,
};

// Scan code (set 1) of a letter key, either case, as a PC keyboard reports
// it; 0 for anything that is not a letter.
inline uint8_t LetterScan(uint8_t ch) {
  static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
  uint8_t lower = (ch >= 'A' && ch <= 'Z') ? static_cast<uint8_t>(ch + 32) : ch;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == lower) return static_cast<uint8_t>(starts[r] + i);
  return 0;
}

// The 16-bit key codes the console's keyboard routine reports: a character
// is its own code page 850 code, a key without a character (or a letter
// pressed with Alt) is its scan code x 256, 0 is no key. The console hands
// them on as its own (console::KeyEnter is platform::KeyEnter).
inline namespace key_codes {

constexpr int16_t KeyBackspace = 0x08;
constexpr int16_t KeyTab = 0x09;
constexpr int16_t KeyEnter = 0x0D;
constexpr int16_t KeyEsc = 0x1B;
constexpr int16_t KeyCopy = 0x03;        // Ctrl+C
constexpr int16_t KeyPaste = 0x16;       // Ctrl+V
constexpr int16_t KeyClearField = 0x19;  // Ctrl+Y
constexpr int16_t KeyShiftTab = 0x0F00;
constexpr int16_t KeyAltE = 0x1200;  // never returned: Alt+E reads as KeyEuro
constexpr int16_t KeyAltF = 0x2100;
constexpr int16_t KeyAltX = 0x2D00;  // calculator hot key
constexpr int16_t KeyAltC = 0x2E00;  // calendar hot key
constexpr int16_t KeyF1 = 0x3B00;
constexpr int16_t KeyF2 = 0x3C00;
constexpr int16_t KeyF3 = 0x3D00;
constexpr int16_t KeyF4 = 0x3E00;
constexpr int16_t KeyF5 = 0x3F00;
constexpr int16_t KeyF6 = 0x4000;
constexpr int16_t KeyF7 = 0x4100;
constexpr int16_t KeyF8 = 0x4200;
constexpr int16_t KeyF9 = 0x4300;
constexpr int16_t KeyF10 = 0x4400;
constexpr int16_t KeyHome = 0x4700;
constexpr int16_t KeyUp = 0x4800;
constexpr int16_t KeyPgUp = 0x4900;
constexpr int16_t KeyLeft = 0x4B00;
constexpr int16_t KeyCentre = 0x4C00;  // keypad 5
constexpr int16_t KeyRight = 0x4D00;
constexpr int16_t KeyEnd = 0x4F00;
constexpr int16_t KeyDown = 0x5000;
constexpr int16_t KeyPgDn = 0x5100;
constexpr int16_t KeyIns = 0x5200;
constexpr int16_t KeyDel = 0x5300;
constexpr int16_t KeyShiftF1 = 0x5400;  // .. KeyShiftF1 + 9 x 256 for Shift+F10
constexpr int16_t KeyShiftF10 = 0x5D00;
constexpr int16_t KeyCtrlF1 = 0x5E00;
constexpr int16_t KeyCtrlF4 = 0x6100;
constexpr int16_t KeyCtrlF10 = 0x6700;
constexpr int16_t KeyAltF1 = 0x6800;
constexpr int16_t KeyAltF4 = 0x6B00;
constexpr int16_t KeyAltF10 = 0x7100;
constexpr int16_t KeyCtrlLeft = 0x7300;
constexpr int16_t KeyCtrlRight = 0x7400;
constexpr int16_t KeyCtrlHome = 0x7700;
// What Alt+E and AltGr+E yield: the euro sign of the euro variant of the code page.
constexpr int16_t KeyEuro = 213;

// F1..F10 by number (1..10), and their Shift, Ctrl and Alt forms.
constexpr int16_t KeyFn(int n) { return static_cast<int16_t>(KeyF1 + (n - 1) * 0x100); }
constexpr int16_t KeyShiftFn(int n) { return static_cast<int16_t>(KeyShiftF1 + (n - 1) * 0x100); }
constexpr int16_t KeyCtrlFn(int n) { return static_cast<int16_t>(KeyCtrlF1 + (n - 1) * 0x100); }
constexpr int16_t KeyAltFn(int n) { return static_cast<int16_t>(KeyAltF1 + (n - 1) * 0x100); }

}  // namespace key_codes

}  // namespace platform
