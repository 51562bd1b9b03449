// The character set a terminal works in, as the locale's environment names
// it, and the tables that write the screen's code page 850 in that set and
// read the terminal's typed bytes back.
//
// The codeset is the locale's, as the C library reads it (setlocale of
// LC_CTYPE and nl_langinfo(CODESET); the process's LC_CTYPE is put back).
// A locale that is not installed on the machine is read by Debian's
// naming: the codeset after the dot (ca_ES.ISO-8859-15), else the one
// Debian's list of locales gives the name (ca_ES is ISO-8859-1, ca_ES@euro
// ISO-8859-15), else UTF-8. With no locale, C or POSIX (ssh and `env -i`
// leave that) the terminal is taken as UTF-8. Another codeset than UTF-8 is
// written with iconv; a frame line the set lacks is drawn with the
// terminal's line-drawing set (terminfo acsc, smacs and rmacs), and any
// other character it lacks as its closest plain letter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Where Debian lists the locales it can build, each as "name codeset".
inline constexpr const char* kSupportedLocalesFile = "/usr/share/i18n/SUPPORTED";

// The codeset of the locale LC_CTYPE takes from the environment (the first
// non-empty of LC_ALL, LC_CTYPE and LANG); empty for UTF-8, C, POSIX and no
// locale. Debian's list is read from kSupportedLocalesFile when needed.
std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang);
// The codeset of a locale name as above; supportedList is the text of
// Debian's list (empty: the built-in list of the Latin-1 and Latin-9 locales).
std::string LocaleCodeset(const std::string& name, std::string_view supportedList);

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
