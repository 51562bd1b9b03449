// The character set a terminal works in, as the locale's environment names
// it, and the tables that write the screen's code page 850 in that set and
// read the terminal's typed bytes back.
//
// UTF-8 is the rule: with no locale, C or POSIX (ssh and `env -i` leave
// that), a locale without a codeset, or a UTF-8 one. Another codeset (for
// example ca_ES.ISO-8859-1) is written with iconv; a frame line the set
// lacks is drawn with the terminal's line-drawing set (terminfo acsc, smacs
// and rmacs), and any other character it lacks as its closest plain letter.
// No locale needs to be installed: the codeset is read from the name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The codeset named by the first non-empty of LC_ALL, LC_CTYPE and LANG
// ("ca_ES.ISO-8859-1@euro" names "ISO-8859-1"); empty for UTF-8.
std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang);

struct TerminalCharset {
  bool Utf8 = true;
  std::string Codeset;  // empty for UTF-8
  // How a screen cell shows each code page 850 byte: its bytes in the set.
  std::array<std::string, 256> Glyphs;
  // Whether those bytes are in the terminal's line-drawing set, entered with
  // LineDrawingOn and left with LineDrawingOff.
  std::array<bool, 256> LineDrawing{};
  std::string LineDrawingOn, LineDrawingOff;
  // The code page 850 byte that each byte 0x80..0xFF typed stands for; 0
  // when none. Unused for UTF-8.
  std::array<uint8_t, 128> Typed{};

  // UTF-8 text in the set; what the set lacks as its closest plain letter.
  std::string Encode(std::string_view utf8) const;
};

// The tables for a codeset (empty: UTF-8) on a terminal whose description
// gives acsc, smacs and rmacs (any may be empty). A codeset that iconv does
// not know is taken as UTF-8.
TerminalCharset MakeTerminalCharset(const std::string& codeset, const std::string& acsc = {},
                                    const std::string& smacs = {}, const std::string& rmacs = {});

// The closest plain (ASCII) character of a code point: a letter without
// its accent, a frame line as - | +, an arrow as < > ^ v; '?' when none.
char PlainCharacter(char32_t cp);

}  // namespace platform
