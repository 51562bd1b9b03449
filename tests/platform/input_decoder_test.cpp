// The terminal input decoder as a table: the bytes terminals send, and the
// PC console events they must become.
#include "platform/input_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_codes.h"
#include "platform/terminal_console.h"

namespace {

using platform::DecodedInput;
using platform::InputDecoder;
using platform::InputEvent;

// The keys of a PC keyboard's US layout (set-1 scan codes), by the
// characters each types: written out here, not taken from the decoder, so
// that a wrong code in the decoder's tables shows.
const struct {
  uint8_t Scan;
  const char* Chars;
} kUsKeys[] = {
    {0x01, "\x1b"}, {0x02, "1!"}, {0x03, "2@"}, {0x04, "3#"},  {0x05, "4$"}, {0x06, "5%"},  {0x07, "6^"},
    {0x08, "7&"},   {0x09, "8*"}, {0x0A, "9("}, {0x0B, "0)"},  {0x0C, "-_"}, {0x0D, "=+"},  {0x0E, "\b"},
    {0x0F, "\t"},   {0x10, "qQ"}, {0x11, "wW"}, {0x12, "eE"},  {0x13, "rR"}, {0x14, "tT"},  {0x15, "yY"},
    {0x16, "uU"},   {0x17, "iI"}, {0x18, "oO"}, {0x19, "pP"},  {0x1A, "[{"}, {0x1B, "]}"},  {0x1C, "\r"},
    {0x1E, "aA"},   {0x1F, "sS"}, {0x20, "dD"}, {0x21, "fF"},  {0x22, "gG"}, {0x23, "hH"},  {0x24, "jJ"},
    {0x25, "kK"},   {0x26, "lL"}, {0x27, ";:"}, {0x28, "'\""}, {0x29, "`~"}, {0x2B, "\\|"}, {0x2C, "zZ"},
    {0x2D, "xX"},   {0x2E, "cC"}, {0x2F, "vV"}, {0x30, "bB"},  {0x31, "nN"}, {0x32, "mM"},  {0x33, ",<"},
    {0x34, ".>"},   {0x35, "/?"}, {0x39, " "},
};

// The scan code of the key that types a character: Backspace, Tab, Enter
// and Esc for theirs, the letter's key for a control character, the key of
// a US layout for the rest of ASCII; 0 beyond ASCII.
uint8_t TypingScan(uint8_t ch) {
  if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13) ch = static_cast<uint8_t>(ch + 96);
  for (const auto& key : kUsKeys)
    for (const char* c = key.Chars; *c; ++c)
      if (static_cast<uint8_t>(*c) == ch) return key.Scan;
  return 0;
}

// One event by its names: the modifiers, then the key. A key without a
// character is named ("F5", "Shift+Tab"), a character shown ("'a'", "^C",
// "char D5" beyond ASCII; Backspace, Tab, Enter and Esc by name), with
// " scan 1F" after it only when its scan code is not that of the key that
// types it. A paste key ends in ` paste "<text>"`; a mouse release is
// "release <row>,<column> button <n>", a move "move <row>,<column>".
std::string Describe(const DecodedInput& d) {
  static const std::pair<uint8_t, const char*> kScanNames[] = {
      {platform::ScanEsc, "Esc"},       {platform::ScanBackspace, "Backspace"},
      {platform::ScanTab, "Tab"},       {platform::ScanEnter, "Enter"},
      {platform::ScanF1, "F1"},         {platform::ScanF1 + 1, "F2"},
      {platform::ScanF1 + 2, "F3"},     {platform::ScanF1 + 3, "F4"},
      {platform::ScanF1 + 4, "F5"},     {platform::ScanF1 + 5, "F6"},
      {platform::ScanF1 + 6, "F7"},     {platform::ScanF1 + 7, "F8"},
      {platform::ScanF1 + 8, "F9"},     {platform::ScanF1 + 9, "F10"},
      {platform::ScanF11, "F11"},       {platform::ScanF12, "F12"},
      {platform::ScanHome, "Home"},     {platform::ScanUp, "Up"},
      {platform::ScanPgUp, "PgUp"},     {platform::ScanLeft, "Left"},
      {platform::ScanCentre, "Centre"}, {platform::ScanRight, "Right"},
      {platform::ScanEnd, "End"},       {platform::ScanDown, "Down"},
      {platform::ScanPgDn, "PgDn"},     {platform::ScanIns, "Ins"},
      {platform::ScanDel, "Del"},
  };
  static const std::pair<uint16_t, const char*> kModifierNames[] = {
      {platform::ModLeftCtrl, "Ctrl"}, {platform::ModRightCtrl, "RightCtrl"},
      {platform::ModLeftAlt, "Alt"},   {platform::ModRightAlt, "RightAlt"},
      {platform::ModShift, "Shift"},
  };
  const InputEvent& e = d.Event;
  char buf[64];
  if (e.Type == InputEvent::Kind::MouseRelease) {
    std::snprintf(buf, sizeof buf, "release %d,%d button %d", e.Row, e.Column, e.Button);
    return buf;
  }
  if (e.Type == InputEvent::Kind::MouseMove) {
    std::snprintf(buf, sizeof buf, "move %d,%d", e.Row, e.Column);
    return buf;
  }
  std::string out;
  uint16_t otherModifiers = e.Modifiers;
  for (const auto& [bit, name] : kModifierNames) {
    if (!(e.Modifiers & bit)) continue;
    out += std::string(name) + "+";
    otherModifiers = static_cast<uint16_t>(otherModifiers & ~bit);
  }
  if (otherModifiers) {
    std::snprintf(buf, sizeof buf, "modifiers %02X+", otherModifiers);
    out += buf;
  }
  const char* scanName = nullptr;
  for (const auto& [scan, name] : kScanNames)
    if (e.Scan == scan) scanName = name;
  const bool typedByItsKey = e.Scan == TypingScan(e.Char);
  if (e.Char == 0 || (typedByItsKey && (e.Char == 8 || e.Char == 9 || e.Char == 13 || e.Char == 27))) {
    if (scanName) {
      out += scanName;
    } else {
      std::snprintf(buf, sizeof buf, "scan %02X", e.Scan);
      out += buf;
    }
  } else {
    if (e.Char >= 32 && e.Char < 127)
      std::snprintf(buf, sizeof buf, "'%c'", e.Char);
    else if (e.Char < 32)
      std::snprintf(buf, sizeof buf, "^%c", e.Char + 64);
    else
      std::snprintf(buf, sizeof buf, "char %02X", e.Char);
    out += buf;
    if (!typedByItsKey) {
      std::snprintf(buf, sizeof buf, " scan %02X", e.Scan);
      out += buf;
    }
  }
  if (d.IsPaste) out += " paste \"" + d.PasteText + "\"";
  return out;
}

std::string Decode(const std::string& bytes, const InputDecoder::Options& options = {}) {
  InputDecoder decoder(options);
  std::string out;
  for (const auto& d : decoder.DecodeAll(bytes)) {
    if (!out.empty()) out += " | ";
    out += Describe(d);
  }
  return out;
}

struct Case {
  const char* Terminal;
  std::string Bytes;
  std::string Expected;  // the events by Describe(), joined by " | "
};

void RunTable(const std::vector<Case>& cases, const InputDecoder::Options& options) {
  for (const auto& c : cases) {
    std::string shown;
    for (unsigned char ch : c.Bytes) {
      char b[8];
      std::snprintf(b, sizeof b, ch < 32 || ch >= 127 ? "\\x%02x" : "%c", ch);
      shown += b;
    }
    EXPECT_EQ(Decode(c.Bytes, options), c.Expected) << c.Terminal << ": " << shown;
  }
}

TEST(InputDecoder, XtermAndTmuxKeys) {
  RunTable(
      {
          {"xterm", "\x1bOP", "F1"},
          {"xterm", "\x1bOS", "F4"},
          {"xterm", "\x1b[1;2P", "Shift+F1"},
          {"xterm", "\x1b[1;5P", "Ctrl+F1"},
          {"xterm", "\x1b[1;3P", "Alt+F1"},
          {"xterm", "\x1b[1;3S", "Alt+F4"},
          {"xterm", "\x1b[1;5S", "Ctrl+F4"},
          {"xterm", "\x1b[15~", "F5"},
          {"xterm", "\x1b[15;2~", "Shift+F5"},
          {"xterm", "\x1b[17;5~", "Ctrl+F6"},
          {"xterm", "\x1b[21~", "F10"},
          {"xterm", "\x1b[21;2~", "Shift+F10"},
          {"xterm", "\x1b[21;3~", "Alt+F10"},
          {"xterm", "\x1b[21;5~", "Ctrl+F10"},
          {"xterm", "\x1b[23~", "F11"},
          {"xterm", "\x1b[24~", "F12"},
          {"xterm", "\x1b[1;5D", "Ctrl+Left"},
          {"xterm", "\x1b[1;5C", "Ctrl+Right"},
          {"xterm", "\x1b[1;5H", "Ctrl+Home"},
          {"xterm", "\x1b[1;5F", "Ctrl+End"},
          {"xterm", "\x1b[Z", "Shift+Tab"},
          {"xterm", "\x1b[E", "Centre"},
          {"xterm", "\x1b[A", "Up"},
          {"xterm", "\x1b[B", "Down"},
          {"xterm", "\x1b[H", "Home"},
          {"xterm", "\x1b[F", "End"},
          {"xterm", "\x1b[5~", "PgUp"},
          {"xterm", "\x1b[6~", "PgDn"},
          {"xterm", "\x1b[2~", "Ins"},
          {"xterm", "\x1b[3~", "Del"},
          {"xterm", "\x1bOH", "Home"},
          {"xterm", "\x1bOE", "Centre"},
          // Alt with a keypad key is reported as the right Alt.
          {"xterm", "\x1b[1;3A", "RightAlt+Up"},
          {"xterm", "\x1b[2;3~", "RightAlt+Ins"},
          {"xterm", "\x1b[1;2A", "Shift+Up"},
          // A character with modifiers (modifyOtherKeys, CSI u).
          {"xterm", "\x1b[27;5;118~", "Ctrl+^V"},
          {"xterm", "\x1b[27;3;120~", "Alt+'x'"},
          {"kitty", "\x1b[99;5u", "Ctrl+^C"},
          {"kitty", "\x1b[27u", "Esc"},
          {"tmux", "\x1b[1~", "Home"},
          {"tmux", "\x1b[4~", "End"},
          {"tmux", "\x1b[1;2P", "Shift+F1"},
          {"tmux", "\x1b[1;5D", "Ctrl+Left"},
          {"tmux", "\x1b[Z", "Shift+Tab"},
          // Esc and the key after it, handed on in one read (tmux, screen):
          // two keys, not Alt with the second.
          {"tmux", "\x1b\x1bOS", "Esc | F4"},
          {"tmux", "\x1b\x1b[A", "Esc | Up"},
          {"screen", "\x1b\x1b[6~", "Esc | PgDn"},
          {"screen", "\x1b\x1b[1;3S", "Esc | Alt+F4"},
      },
      {});
}

TEST(InputDecoder, RxvtLinuxConsoleAndPuttyKeys) {
  InputDecoder::Options shifted;
  shifted.ShiftedFunctionKeys = true;
  shifted.EscBeforeSequenceIsAlt = true;
  RunTable(
      {
          {"rxvt", "\x1b[11~", "F1"},
          {"rxvt", "\x1b[14~", "F4"},
          {"rxvt", "\x1b[23~", "Shift+F1"},
          {"rxvt", "\x1b[24~", "Shift+F2"},
          {"rxvt", "\x1b[25~", "Shift+F3"},
          {"rxvt", "\x1b[34~", "Shift+F10"},
          {"rxvt", "\x1b[11^", "Ctrl+F1"},
          {"rxvt", "\x1b[21^", "Ctrl+F10"},
          {"rxvt", "\x1b[23^", "Ctrl+Shift+F1"},
          {"rxvt", "\x1b\x1b[11~", "Alt+F1"},
          {"rxvt", "\x1b\x1b[14~", "Alt+F4"},
          {"rxvt", "\x1b[7~", "Home"},
          {"rxvt", "\x1b[8~", "End"},
          {"rxvt", "\x1b[7^", "Ctrl+Home"},
          {"rxvt", "\x1bOd", "Ctrl+Left"},
          {"rxvt", "\x1bOc", "Ctrl+Right"},
          {"rxvt", "\x1b[d", "Shift+Left"},
          {"rxvt", "\x1b[2$", "Shift+Ins"},
          {"rxvt", "\x1b\x1b[A", "RightAlt+Up"},
          {"linux", "\x1b[[A", "F1"},
          {"linux", "\x1b[[E", "F5"},
          {"linux", "\x1b[17~", "F6"},
          {"linux", "\x1b[25~", "Shift+F3"},
          {"linux", "\x1b[1~", "Home"},
          {"linux", "\x1b[4~", "End"},
          {"linux", "\x1b[G", "Centre"},
          {"putty", "\x1b[11~", "F1"},
          {"putty", "\x1bOD", "Ctrl+Left"},
          {"putty", "\x1bOC", "Ctrl+Right"},
      },
      shifted);
}

TEST(InputDecoder, CharactersControlKeysAndAlt) {
  RunTable(
      {
          {"any", "a", "'a'"},
          {"any", "Q", "Shift+'Q'"},
          {"any", "1", "'1'"},
          {"any", " ", "' '"},
          {"any", "\r", "Enter"},
          {"any", "\t", "Tab"},
          {"any", "\x7f", "Backspace"},
          {"any", "\x08", "Backspace"},
          {"any", "\x03", "Ctrl+^C"},
          {"any", "\x16", "Ctrl+^V"},
          {"any", "\x19", "Ctrl+^Y"},
          {"any", "\x1b", "Esc"},
          {"any", "\x1b\x1b", "Esc | Esc"},
          {"any", "\x1bx", "Alt+'x'"},
          {"any",
           "\x1b"
           "c",
           "Alt+'c'"},
          {"any",
           "\x1b"
           "e",
           "Alt+'e'"},
          {"any", "\x1bX", "Alt+Shift+'X'"},
          {"any",
           "\x1b"
           "5",
           "Alt+'5'"},
          {"any", "\x1b\r", "Alt+Enter"},
          // Esc [ and Esc O left alone are Alt+[ and Alt+O.
          {"any", "\x1b[", "Alt+'['"},
          {"any", "\x1bO", "Alt+Shift+'O'"},
          // UTF-8 into code page 850; what it cannot hold is not typed.
          {"any", "\xC3\xA9", "char 82"},
          {"any", "\xE2\x82\xAC", "char D5"},
          {"any",
           "\xC3\x87"
           "a",
           "char 80 | 'a'"},
          {"any",
           "\xE2\x98\xBA"
           "a",
           "'a'"},
          {"any",
           "\xE4\xB8\xAD"
           "b",
           "'b'"},
          {"any", "\x1b\xC3\xA9", "Alt+char 82"},
      },
      {});
}

TEST(InputDecoder, MouseReports) {
  RunTable(
      {
          {"xterm", "\x1b[<0;10;5m", "release 5,10 button 1"},
          {"xterm", "\x1b[<2;70;3m", "release 3,70 button 2"},
          {"xterm", "\x1b[<0;10;5M", ""},                           // a press
          {"xterm", "\x1b[<1;10;5m", ""},                           // the middle button
          {"xterm", "\x1b[<64;10;5M", ""},                          // the wheel
          {"xterm", "\x1b[<32;11;6M", "move 6,11"},                 // a move with a button held
          {"xterm", "\x1b[<35;11;6M", "move 6,11"},                 // a move with none
          {"xterm", "\x1b[<0;81;5m", ""},                           // beyond the logical screen
          {"xterm", "\x1b[<16;4;2m", "release 2,4 button 1"},       // with Ctrl
          {"xterm", "\x1b[M !!\x1b[M#!!", "release 1,1 button 1"},  // X10: press, release
          {"xterm", "\x1b[M\"*%\x1b[M#*%", "release 5,10 button 2"},
      },
      {});
}

TEST(InputDecoder, PasteBecomesTheClipboardWithCtrlV) {
  RunTable(
      {
          {"xterm", "\x1b[200~12 \xE2\x82\xAC\x1b[201~", "Ctrl+^V paste \"12 \xD5\""},
          {"xterm", "\x1b[200~\x1b[A\x1bx\r\x1b[201~a", "Ctrl+^V paste \"\x1b[A\x1bx\r\" | 'a'"},
          {"xterm", "\x1b[200~\x1b[201~", "Ctrl+^V paste \"\""},
          {"xterm", "\x1b[201~a", "'a'"},
      },
      {});

  // A paste that arrives in pieces, with the end marker split.
  InputDecoder d;
  d.Feed("\x1b[200~caf", 0);
  d.Feed("\xC3", 1);
  d.Feed("\xA9\x1b[20", 2);
  EXPECT_FALSE(d.HasEvent());
  d.Feed("1~", 3);
  DecodedInput e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_TRUE(e.IsPaste);
  EXPECT_EQ(e.PasteText, "caf\x82");
}

// A paste whose end marker never comes: the operator's keys each restart the
// paste's 2-second wait, but Esc twice gets out, whether the two arrive
// together or a second apart; the broken paste is dropped and the keys after
// it decode as keys.
TEST(InputDecoder, EscTwiceEndsAPasteWhoseEndNeverComes) {
  const std::vector<std::vector<std::string>> cases = {
      {"x", "y", "\x1b", "\x1b"},          // Esc, Esc a second apart
      {"x", "\x1b", "z", "\x1b", "\x1b"},  // a lone Esc stays in the paste
      {"half a line\x1b\x1b"},             // both in one read
      {"\x1b[20", "\x1b", "\x1b"},         // after the start of an end marker
  };
  for (const auto& reads : cases) {
    InputDecoder d;
    int64_t now = 0;
    d.Feed("\x1b[200~", now);
    for (const std::string& read : reads) {
      now += 1000;
      d.Expire(now);
      EXPECT_FALSE(d.HasEvent());
      d.Feed(read, now);
    }
    EXPECT_FALSE(d.HasEvent()) << "the broken paste is dropped";
    d.Feed("a\x1b[201~b", now + 1000);
    DecodedInput e;
    std::string out;
    while (d.Next(e)) out += (out.empty() ? "" : " | ") + Describe(e);
    EXPECT_EQ(out, "'a' | 'b'") << reads.size();
  }
}

// A slow, long paste is not cut: a piece every 1.9 seconds for ten minutes
// arrives as one paste.
TEST(InputDecoder, ASlowLongPasteArrivesWhole) {
  InputDecoder d;
  int64_t now = 0;
  d.Feed("\x1b[200~", now);
  std::string expected;
  for (int i = 0; i < 316; ++i) {
    now += 1900;
    d.Expire(now);
    ASSERT_FALSE(d.HasEvent()) << "cut after " << i << " pieces";
    const std::string piece = "line " + std::to_string(i) + "\r";
    d.Feed(piece, now);
    expected += piece;
  }
  d.Feed("\x1b[201~", now + 1900);
  DecodedInput e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_TRUE(e.IsPaste);
  EXPECT_EQ(e.PasteText, expected);
  EXPECT_FALSE(d.Next(e));
}

TEST(InputDecoder, BrokenAndUnknownSequencesKeepTheKeysThatFollow) {
  RunTable(
      {
          {"broken", "\x1b[1;5\x1b[A", "Up"},
          {"unknown", "\x1b[99~x", "'x'"},
          {"unknown", "\x1b[12;xa", "'a'"},
          {"report", "\x1b[?1;2c\x1bOP", "F1"},
          {"report", "\x1b[>0;276;0cq", "'q'"},
          {"broken", "\x1b[<0;1\x1bOP", "F1"},
          {"broken", "\x1bO5\r", "Enter"},
          {"invalid",
           "\xFF"
           "a",
           "'a'"},
          {"invalid",
           "\x80\xBF"
           "b",
           "'b'"},
          {"invalid",
           "\xC3"
           "a",
           "'a'"},
          // Overlong forms and surrogates are no characters: an overlong
          // e acute is not typed.
          {"invalid",
           "\xE0\x83\xA9"
           "a",
           "'a'"},
          {"invalid",
           "\xED\xA0\x80"
           "b",
           "'b'"},
          {"invalid", "\xF4\x90\x80\x80\xC3\xA9", "char 82"},
          {"invalid", "\xE2\x82\x1b[A", "Up"},
          {"unknown", "\x1bOz\x1b[B", "Down"},
          {"cut", "\x1b[1;5", ""},
          {"linux", "\x1b[[Zq", "Shift+'Z' | 'q'"},
      },
      {});
  // A very long parameter run is dropped, not waited for without end.
  std::string noise = "\x1b[" + std::string(200, '1') + "~a";
  EXPECT_EQ(Decode(noise), "'a'");
}

TEST(InputDecoder, LoneEscWaitsForTheDelay) {
  InputDecoder d;
  d.Feed("\x1b", 1000);
  EXPECT_FALSE(d.HasEvent());
  EXPECT_EQ(d.PendingTimeout(1000), 25);
  d.Expire(1024);
  EXPECT_FALSE(d.HasEvent());
  EXPECT_EQ(d.PendingTimeout(1024), 1);
  d.Expire(1025);
  DecodedInput e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(Describe(e), "Esc");
  EXPECT_EQ(d.PendingTimeout(1025), -1);

  // The rest of a sequence arriving within the delay makes one key.
  d.Feed("\x1b", 2000);
  d.Feed("[", 2010);
  d.Feed("A", 2020);
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(Describe(e), "Up");
  EXPECT_FALSE(d.HasEvent());

  // Longer pieces of a sequence wait longer before they are given up.
  d.Feed("\x1b[1;", 3000);
  EXPECT_EQ(d.PendingTimeout(3000), 100);
  d.Expire(3050);
  d.Feed("5D", 3060);
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(Describe(e), "Ctrl+Left");

  // ESCDELAY lengthens the wait.
  InputDecoder::Options slow;
  slow.EscDelayMs = 300;
  InputDecoder s(slow);
  s.Feed("\x1b", 0);
  s.Expire(299);
  EXPECT_FALSE(s.HasEvent());
  s.Expire(300);
  EXPECT_TRUE(s.HasEvent());
}

TEST(InputDecoder, DiscardKeepsASequenceStillArriving) {
  InputDecoder d;
  d.Feed("ab\x1b[1;", 0);
  d.DiscardEvents();
  EXPECT_FALSE(d.HasEvent());
  d.Feed("5C", 1);
  DecodedInput e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(Describe(e), "Ctrl+Right");
}

TEST(InputDecoder, TerminfoKeyStringsDecodeWhatTheBuiltInFormsDoNot) {
  InputDecoder d;
  InputEvent f5;
  f5.Scan = 0x3F;
  d.AddKeyString("\x1b[5z", f5);
  InputEvent centre;
  centre.Scan = 0x4C;
  d.AddKeyString("\x1b\x7e\x21", centre);
  std::string out;
  for (const auto& e : d.DecodeAll("\x1b[5z\x1b\x7e\x21q")) out += Describe(e) + " | ";
  EXPECT_EQ(out, "F5 | Centre | 'q' | ");
  // A key string still arriving waits for its end.
  d.Feed("\x1b\x7e", 0);
  EXPECT_FALSE(d.HasEvent());
  d.Feed("\x21", 1);
  EXPECT_TRUE(d.HasEvent());
}

TEST(TerminalDescription, ReadsColoursKeysAndKinds) {
  platform::TerminalDescription xterm = platform::DescribeTerminal("xterm-256color");
  if (!xterm.Known) GTEST_SKIP() << "no terminfo entry for xterm-256color";
  EXPECT_EQ(xterm.Rendering.Colours, 256);
  EXPECT_EQ(platform::DescribeTerminal("xterm-16color").Rendering.Colours, 16);
  EXPECT_TRUE(xterm.Rendering.CursorShape);
  EXPECT_FALSE(xterm.Input.ShiftedFunctionKeys);
  EXPECT_NE(xterm.EnterScreen.find("\x1b[?1049h"), std::string::npos);
  bool hasF1 = false;
  for (const auto& ks : xterm.KeyStrings) hasF1 |= ks.first == "\x1bOP" && ks.second.Scan == 0x3B;
  EXPECT_TRUE(hasF1);

  EXPECT_EQ(platform::DescribeTerminal("xterm").Rendering.Colours, 8);
  platform::TerminalDescription linux = platform::DescribeTerminal("linux");
  EXPECT_TRUE(linux.Input.ShiftedFunctionKeys);
  EXPECT_FALSE(linux.Rendering.CursorShape);
  EXPECT_TRUE(platform::DescribeTerminal("rxvt-unicode").Input.ShiftedFunctionKeys);
  EXPECT_TRUE(platform::DescribeTerminal("rxvt-unicode").Input.EscBeforeSequenceIsAlt);
  EXPECT_FALSE(platform::DescribeTerminal("tmux-256color").Input.EscBeforeSequenceIsAlt);
  EXPECT_FALSE(platform::DescribeTerminal("screen").Input.EscBeforeSequenceIsAlt);
  ::setenv("ESCDELAY", "200", 1);
  EXPECT_EQ(platform::DescribeTerminal("xterm").Input.EscDelayMs, 200);
  ::setenv("ESCDELAY", "nonsense", 1);
  EXPECT_EQ(platform::DescribeTerminal("xterm").Input.EscDelayMs, 25);
  ::unsetenv("ESCDELAY");
  // An unknown type still gives a usable description.
  platform::TerminalDescription unknown = platform::DescribeTerminal("no-such-terminal-type");
  EXPECT_FALSE(unknown.Known);
  EXPECT_EQ(unknown.Rendering.Colours, 16);
}

// Every terminal of the list, with its description's keypad transmit on:
// each key string of the entry decodes as the key the entry names it for.
// (The keypad's centre is left out: in application mode it is the keypad's
// 5, which some entries name kb2.)
TEST(TerminalDescription, EachTerminalsKeyStringsDecodeAsItsEntryNamesThem) {
  for (const char* term : {"xterm-256color", "st-256color", "rxvt-unicode-256color", "putty-256color",
                           "vte-256color", "alacritty", "tmux-256color", "screen-256color", "linux"}) {
    SCOPED_TRACE(term);
    const platform::TerminalDescription d = platform::DescribeTerminal(term);
    ASSERT_TRUE(d.Known) << "ncurses-term has the entry";
    if (std::string(term) != "linux") {
      EXPECT_FALSE(d.KeypadOn.empty());
      EXPECT_FALSE(d.KeypadOff.empty());
    }
    int checked = 0;
    for (const auto& [bytes, key] : d.KeyStrings) {
      if (key.Scan == platform::ScanCentre) continue;
      InputDecoder decoder = platform::MakeInputDecoder(d);
      const auto events = decoder.DecodeAll(bytes);
      ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(bytes);
      EXPECT_EQ(events[0].Event.Scan, key.Scan) << ::testing::PrintToString(bytes);
      EXPECT_EQ(events[0].Event.Modifiers, key.Modifiers) << ::testing::PrintToString(bytes);
      ++checked;
    }
    EXPECT_GE(checked, 18) << "arrows, Home, End, Ins, Del, PgUp, PgDn, F1-F10";
  }
  // st: Delete, Home and End as its entry has them, once keypad transmit is on.
  const platform::TerminalDescription st = platform::DescribeTerminal("st-256color");
  EXPECT_EQ(st.KeypadOn, "\x1b[?1h\x1b=");
  InputDecoder decoder = platform::MakeInputDecoder(st);
  std::string out;
  for (const auto& e : decoder.DecodeAll("\x1b[3~\x1b[1~\x1b[4~\x1bOA\x1bOD")) out += Describe(e) + " | ";
  EXPECT_EQ(out, "Del | Home | End | Up | Left | ");
}

// The second keys of a terminal: control keys that stand in for the keys
// some terminals keep; each only alone, and only where asked for.
TEST(InputDecoder, ControlKeysStandInForTheKeysTerminalsKeep) {
  InputDecoder::Options options;
  options.SecondKeys = true;
  struct Case {
    std::string bytes, on, off;
  } cases[] = {
      {"\x17", "F1", "Ctrl+^W"},                   // Ctrl+W: F1
      {"\x0b", "Alt+'x'", "Ctrl+^K"},              // Ctrl+K: Alt+X
      {"\x0c", "Alt+'c'", "Ctrl+^L"},              // Ctrl+L: Alt+C
      {"\x05", "Alt+'e'", "Ctrl+^E"},              // Ctrl+E: Alt+E
      {"\x07", "Esc", "Ctrl+^G"},                  // Ctrl+G: Esc
      {"\x03", "Ctrl+^C", "Ctrl+^C"},              // Ctrl+C stays
      {"\x19", "Ctrl+^Y", "Ctrl+^Y"},              // Ctrl+Y stays
      {"\x1b\x05", "Ctrl+Alt+^E", "Ctrl+Alt+^E"},  // Alt+Ctrl+E stays
  };
  for (const Case& c : cases) {
    InputDecoder on(options), off;
    std::string gotOn, gotOff;
    for (const auto& e : on.DecodeAll(c.bytes)) gotOn += Describe(e);
    for (const auto& e : off.DecodeAll(c.bytes)) gotOff += Describe(e);
    EXPECT_EQ(gotOn, c.on) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(gotOff, c.off) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_TRUE(platform::DescribeTerminal("xterm-256color").Input.SecondKeys);
  EXPECT_TRUE(platform::DescribeTerminal("").Input.SecondKeys);
}

// The terminal's answers to a status request (DECRQSS) are not keys, however
// the reads split them; Alt+P typed alone stays Alt+P.
TEST(InputDecoder, StatusAnswersAreKeptApartFromKeys) {
  struct Case {
    std::vector<std::string> reads;
    std::string keys, replies;
  } cases[] = {
      {{"\x1bP1$r2 q\x1b\\"}, "", "1$r2 q"},
      {{"a\x1bP1$r0 q\x1b\\b"}, "'a' | 'b' | ", "1$r0 q"},
      {{"\x1bP", "1$r", "4 q\x1b", "\\c"}, "'c' | ", "1$r4 q"},
      {{"\x1bP0$r\x1b\\"}, "", "0$r"},
      {{"\x1bP1$r6 q\a"}, "", "1$r6 q"},
      // Alt+P (Alt+Shift+p), alone or with a key typed at once after it.
      {{"\x1bP"}, "Alt+Shift+'P' | ", ""},
      {{"\x1bPx"}, "Alt+Shift+'P' | 'x' | ", ""},
      {{"\x1bP1"}, "Alt+Shift+'P' | '1' | ", ""},
      // An answer whose end never comes, or far too long, is dropped.
      {{"\x1bP1$r2 q"}, "", ""},
      {{"\x1bP1$r" + std::string(100, '7') + " q\x1b\\z"}, "'z' | ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reads));
    InputDecoder d;
    int64_t now = 0;
    for (const std::string& r : c.reads) d.Feed(r, now += 1);
    d.Expire(now + 10000);
    std::string keys, replies, reply;
    DecodedInput e;
    while (d.Next(e)) keys += Describe(e) + " | ";
    while (d.NextReply(reply)) replies += reply;
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(replies, c.replies);
  }
}

}  // namespace

namespace {

// Noise made of the bytes sequences are made of: whatever it holds, the
// decoder neither crashes nor keeps the key typed after it.
// A sequence too long to be one is dropped whole, however the reads split
// it: its tail never turns into typed keys; one whose end never comes is
// dropped after the wait, and the next key is a key.
TEST(InputDecoder, AnOverLongSequenceIsNoiseWhereverItIsSplit) {
  const std::vector<std::string> streams = {
      "\x1b[<" + std::string(70, '1') + ":::M" + "a",
      "\x1b[" + std::string(62, '9') + "$" + "a",
      "\x1b[" + std::string(80, ';') + "  ~" + "a",
      "\x1b\x1b[" + std::string(66, '0') + "Aa",
  };
  for (const std::string& stream : streams) {
    const std::string whole = Decode(stream);
    for (size_t split = 1; split < stream.size(); ++split) {
      InputDecoder d;
      d.Feed(stream.substr(0, split), 0);
      d.Feed(stream.substr(split), 0);
      d.Expire(100000);
      std::string out;
      DecodedInput e;
      while (d.Next(e)) out += (out.empty() ? "" : " | ") + Describe(e);
      ASSERT_EQ(out, whole) << "split at " << split << " of " << stream.size();
    }
    EXPECT_TRUE(whole == "'a'" || whole.ends_with(" | 'a'")) << whole << ": the key after the noise";
  }
  InputDecoder d;
  d.Feed("\x1b[" + std::string(70, '5'), 0);
  EXPECT_GT(d.PendingTimeout(0), 0);
  d.Expire(1000);
  d.Feed("a", 1001);
  DecodedInput e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(Describe(e), "'a'");
}

TEST(InputDecoder, NoiseNeverSwallowsTheNextKey) {
  const std::string alphabet = std::string("\x1b\x1b\x1b[[[OOO;;;0123456789<Mm~^$@ABCDHPZu\x7f\r\t\x03 a") +
                               "\xC3\xE2\x82\xAC\xFF\x80";
  std::mt19937 gen(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string noise;
    size_t n = gen() % 40;
    for (size_t i = 0; i < n; ++i) noise += alphabet[gen() % alphabet.size()];
    InputDecoder d;
    d.Feed(noise, 0);
    d.Expire(100000);
    d.Feed("q", 100001);
    d.Expire(200000);
    DecodedInput e, last;
    bool any = false;
    while (d.Next(e)) {
      last = e;
      any = true;
    }
    ASSERT_TRUE(any);
    std::string shown;
    for (unsigned char ch : noise) shown += std::to_string(ch) + " ";
    ASSERT_EQ(Describe(last), "'q'") << shown;
  }
}

}  // namespace
