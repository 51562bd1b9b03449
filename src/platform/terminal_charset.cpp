/*
 * Works out the codeset a terminal's locale uses and builds the tables that show code page 850 in
 * it and read typed bytes back. LocaleCodeset asks the C library first, then takes the codeset
 * after a dot in the name, then searches a list of "name codeset" lines; an empty answer means
 * UTF-8. MakeTerminalCharset uses two iconv Converters, one for each direction. Each code page 850
 * glyph is kept if the codeset has it as one byte, else drawn from the terminal's line-drawing
 * set, else replaced by PlainCharacter. Encode makes the same choice for arbitrary UTF-8 text.
 */
#include "terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "cp850.h"
#include "utf8.h"

namespace platform {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Codeset names are compared without regard to case, so "utf-8" and "Utf8" both count.
bool IsUtf8Name(const std::string& codeset) {
  const std::string u = Upper(codeset);
  return u == "UTF-8" || u == "UTF8";
}

// Reads one UTF-8 character at text[at]; advances at. U+FFFD for a broken one.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const unicode::Utf8Sequence seq = unicode::DecodeUtf8(text.substr(at));
  at += seq.Length;
  return seq.CodePoint;
}

// One conversion between UTF-8 and the codeset, closed with the object.
class Converter {
 public:
  // iconv_open takes the target codeset first. On failure it gives (iconv_t)-1, which Ok tests and
  // the destructor skips.
  Converter(const std::string& to, const std::string& from) : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or false when any of it cannot be.
  bool Convert(std::string_view in, std::string& out) {
    out.clear();
    if (!Ok()) return false;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // The call above resets the conversion state, so a shift left by an earlier conversion does
    // not carry over. iconv takes a non-const input pointer but only advances it.
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[64];
    // Output goes through a 64-byte buffer. When the buffer fills, iconv stops with E2BIG, the
    // converted part is appended, and the loop goes on with the input that is left.
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      // Any other error, such as a character the codeset cannot represent or an incomplete
      // sequence at the end, fails the whole conversion; out then holds only the part converted
      // before it.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
      // glibc counts characters it had to approximate: not the character.
      if (r != static_cast<size_t>(-1) && r > 0) return false;
    }
    // Once all the input is consumed, a call with null input writes whatever returns a stateful
    // codeset to its initial shift state.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);  // the shift back, if any
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

// The line-drawing character of the VT100 set for a frame or block glyph; 0
// when none. Double lines have no line-drawing form: they take the single.
char LineDrawingName(char32_t cp) {
  // The single and double forms of each frame piece share a name. So do the light and medium
  // shades, the full block and the dark shade, and each arrow with the triangle that points the
  // same way.
  switch (cp) {
    case 0x2500:
    case 0x2550:
      return 'q';
    case 0x2502:
    case 0x2551:
      return 'x';
    case 0x250C:
    case 0x2554:
      return 'l';
    case 0x2510:
    case 0x2557:
      return 'k';
    case 0x2514:
    case 0x255A:
      return 'm';
    case 0x2518:
    case 0x255D:
      return 'j';
    case 0x251C:
    case 0x2560:
      return 't';
    case 0x2524:
    case 0x2563:
      return 'u';
    case 0x252C:
    case 0x2566:
      return 'w';
    case 0x2534:
    case 0x2569:
      return 'v';
    case 0x253C:
    case 0x256C:
      return 'n';
    case 0x2591:
    case 0x2592:
      return 'a';
    case 0x2588:
    case 0x2593:
      return '0';
    case 0x2191:
    case 0x25B2:
      return '-';
    case 0x2193:
    case 0x25BC:
      return '.';
    case 0x2190:
    case 0x25C4:
      return ',';
    case 0x2192:
    case 0x25BA:
      return '+';
    default:
      return 0;
  }
}

// Debian's locales named without a codeset that are in Latin-1 or Latin-9:
// the list when the machine has none of its own.
const char kBuiltInLocales[] =
    "aa_DJ ISO-8859-1\naf_ZA ISO-8859-1\nbr_FR ISO-8859-1\nca_ES ISO-8859-1\nda_DK ISO-8859-1\n"
    "de_AT ISO-8859-1\nde_BE ISO-8859-1\nde_CH ISO-8859-1\nde_DE ISO-8859-1\nde_IT ISO-8859-1\n"
    "de_LU ISO-8859-1\nen_AU ISO-8859-1\nen_BW ISO-8859-1\nen_CA ISO-8859-1\nen_DK ISO-8859-1\n"
    "en_GB ISO-8859-1\nen_HK ISO-8859-1\nen_IE ISO-8859-1\nen_NZ ISO-8859-1\nen_PH ISO-8859-1\n"
    "en_SG ISO-8859-1\nen_US ISO-8859-1\nen_ZA ISO-8859-1\nen_ZW ISO-8859-1\nes_AR ISO-8859-1\n"
    "es_BO ISO-8859-1\nes_CL ISO-8859-1\nes_CO ISO-8859-1\nes_CR ISO-8859-1\nes_DO ISO-8859-1\n"
    "es_EC ISO-8859-1\nes_ES ISO-8859-1\nes_GT ISO-8859-1\nes_HN ISO-8859-1\nes_MX ISO-8859-1\n"
    "es_NI ISO-8859-1\nes_PA ISO-8859-1\nes_PE ISO-8859-1\nes_PR ISO-8859-1\nes_PY ISO-8859-1\n"
    "es_SV ISO-8859-1\nes_US ISO-8859-1\nes_UY ISO-8859-1\nes_VE ISO-8859-1\net_EE ISO-8859-1\n"
    "eu_ES ISO-8859-1\neu_FR ISO-8859-1\nfi_FI ISO-8859-1\nfo_FO ISO-8859-1\nfr_BE ISO-8859-1\n"
    "fr_CA ISO-8859-1\nfr_CH ISO-8859-1\nfr_FR ISO-8859-1\nfr_LU ISO-8859-1\nga_IE ISO-8859-1\n"
    "gl_ES ISO-8859-1\ngv_GB ISO-8859-1\nid_ID ISO-8859-1\nis_IS ISO-8859-1\nit_CH ISO-8859-1\n"
    "it_IT ISO-8859-1\nkl_GL ISO-8859-1\nkw_GB ISO-8859-1\nms_MY ISO-8859-1\nnb_NO ISO-8859-1\n"
    "nl_BE ISO-8859-1\nnl_NL ISO-8859-1\nnn_NO ISO-8859-1\noc_FR ISO-8859-1\nom_KE ISO-8859-1\n"
    "pt_BR ISO-8859-1\npt_PT ISO-8859-1\nso_DJ ISO-8859-1\nso_KE ISO-8859-1\nso_SO ISO-8859-1\n"
    "sq_AL ISO-8859-1\nst_ZA ISO-8859-1\nsv_FI ISO-8859-1\nsv_SE ISO-8859-1\ntl_PH ISO-8859-1\n"
    "uz_UZ ISO-8859-1\nwa_BE ISO-8859-1\nxh_ZA ISO-8859-1\nzu_ZA ISO-8859-1\n"
    "an_ES ISO-8859-15\nast_ES ISO-8859-15\nbr_FR@euro ISO-8859-15\nca_AD ISO-8859-15\n"
    "ca_ES@euro ISO-8859-15\nca_FR ISO-8859-15\nca_IT ISO-8859-15\nde_AT@euro ISO-8859-15\n"
    "de_BE@euro ISO-8859-15\nde_DE@euro ISO-8859-15\nde_LU@euro ISO-8859-15\nen_IE@euro ISO-8859-15\n"
    "es_ES@euro ISO-8859-15\neu_ES@euro ISO-8859-15\neu_FR@euro ISO-8859-15\nfi_FI@euro ISO-8859-15\n"
    "fr_BE@euro ISO-8859-15\nfr_FR@euro ISO-8859-15\nfr_LU@euro ISO-8859-15\nga_IE@euro ISO-8859-15\n"
    "gd_GB ISO-8859-15\ngl_ES@euro ISO-8859-15\nit_IT@euro ISO-8859-15\nmg_MG ISO-8859-15\n"
    "nl_BE@euro ISO-8859-15\nnl_NL@euro ISO-8859-15\npt_PT@euro ISO-8859-15\nsv_FI@euro ISO-8859-15\n"
    "wa_BE@euro ISO-8859-15\n";

// The codeset a list of "name codeset" lines gives a locale name; empty
// when the name is not listed.
std::string ListedCodeset(const std::string& name, std::string_view list) {
  // Lines are split on newlines, and the last line may lack one. For the line "ca_ES ISO-8859-1"
  // and the name "ca_ES", the result is "ISO-8859-1". The first line whose name matches exactly
  // wins.
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(at, end - at);
    at = end + 1;
    // Trailing carriage returns, spaces and backslashes are dropped before the line is split, so
    // they never end up in the codeset.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\\'))
      line.remove_suffix(1);
    const size_t space = line.find(' ');
    // A line with no space cannot name a codeset and is skipped.
    if (space == std::string_view::npos || line.substr(0, space) != name) continue;
    std::string_view codeset = line.substr(space + 1);
    while (!codeset.empty() && codeset.front() == ' ') codeset.remove_prefix(1);
    return std::string(codeset);
  }
  return std::string();
}

}  // namespace

std::string LocaleCodeset(const std::string& name, std::string_view supportedList) {
  // An empty, C or POSIX name is answered with empty text at once, without touching the process's
  // locale.
  if (name.empty() || name == "C" || name == "POSIX") return std::string();
  std::string codeset;
  // What the C library says, for an installed locale; the process's own
  // LC_CTYPE is put back after.
  const char* current = ::setlocale(LC_CTYPE, nullptr);
  // This is saved as a copy because the string setlocale returned may be overwritten by the next
  // setlocale call.
  const std::string before = current != nullptr ? current : "C";
  // setlocale succeeds only for a locale installed on the machine; nl_langinfo then reports its
  // codeset while that locale is in force.
  if (::setlocale(LC_CTYPE, name.c_str()) != nullptr) {
    const char* answer = ::nl_langinfo(CODESET);
    codeset = answer != nullptr ? answer : "";
    ::setlocale(LC_CTYPE, before.c_str());
  } else if (const size_t dot = name.find('.'); dot != std::string::npos) {
    // The codeset runs from after the dot up to an '@' or the end: "ca_ES.ISO-8859-15@euro" gives
    // "ISO-8859-15". With no '@', find gives npos, and the oversized count makes substr take the
    // rest.
    codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  } else {
    // A given list is searched first, and the built-in list only when the given one lacks the
    // name. With no list, the built-in one alone is used.
    codeset = ListedCodeset(name, supportedList.empty() ? std::string_view(kBuiltInLocales) : supportedList);
    if (codeset.empty() && !supportedList.empty()) codeset = ListedCodeset(name, kBuiltInLocales);
  }
  // The C library's name for plain ASCII: the locale is C under another name.
  if (codeset.empty() || IsUtf8Name(codeset) || codeset == "ANSI_X3.4-1968") return std::string();
  return codeset;
}

std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* chosen = nullptr;
  // The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides; the later ones are
  // not looked at.
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v != nullptr && *v != '\0') {
      chosen = v;
      break;
    }
  }
  if (chosen == nullptr) return std::string();
  const std::string name = chosen;
  if (name == "C" || name == "POSIX") return std::string();
  std::string list;
  // The list file is read only for a name without a dot, the one case that can need it. A missing
  // or unreadable file leaves the list empty, which selects the built-in list.
  if (name.find('.') == std::string::npos) {
    std::ifstream in(kSupportedLocalesFile, std::ios::binary);
    list.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return LocaleCodeset(name, list);
}

char PlainCharacter(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  // U+00A0 to U+00FF.
  static const char kLatin1[] =
      " !cL$Y|S\"ca<--r-o+23'uP.,1o>423?"
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
      "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
  // The table has one entry for each code point from U+00A0 to U+00FF and is indexed from U+00A0.
  if (cp >= 0xA0 && cp <= 0xFF) return kLatin1[cp - 0xA0];
  // In the box-drawing block, the single and double horizontal lines become '-', the vertical ones
  // '|', and every other piece '+'.
  if (cp >= 0x2500 && cp <= 0x257F) {
    if (cp == 0x2500 || cp == 0x2550) return '-';
    if (cp == 0x2502 || cp == 0x2551) return '|';
    return '+';
  }
  switch (cp) {
    case 0x0192:
      return 'f';
    case 0x20AC:
      return 'E';
    case 0x2017:
      return '_';
    case 0x2591:
    case 0x2592:
    case 0x2593:
    case 0x2588:
    case 0x25A0:
      return '#';
    case 0x2580:
      return '-';
    case 0x2584:
      return '_';
    case 0x25BA:
    case 0x2192:
      return '>';
    case 0x25C4:
    case 0x2190:
      return '<';
    case 0x2191:
    case 0x25B2:
      return '^';
    case 0x2193:
    case 0x25BC:
      return 'v';
    case 0x2195:
    case 0x21A8:
      return '|';
    case 0x2194:
    case 0x25AC:
      return '-';
    case 0x203C:
      return '!';
    case 0x221F:
      return 'L';
    case 0x2022:
    case 0x263C:
    case 0x2665:
    case 0x2666:
    case 0x2663:
    case 0x2660:
      return '*';
    case 0x263A:
    case 0x263B:
    case 0x25D8:
    case 0x25CB:
    case 0x25D9:
    case 0x2642:
    case 0x2640:
      return 'o';
    default:
      // Anything else, control characters included, becomes '?'.
      return '?';
  }
}

TerminalCharset MakeTerminalCharset(const std::string& codeset, const std::string& acsc,
                                    const std::string& smacs, const std::string& rmacs) {
  TerminalCharset set;
  // Every byte starts with its UTF-8 glyph. That is the whole result for UTF-8, and also for a
  // codeset that iconv cannot open in either direction.
  for (int b = 0; b < 256; ++b) set.Glyphs[static_cast<size_t>(b)] = GlyphUtf8(static_cast<uint8_t>(b));
  if (codeset.empty() || IsUtf8Name(codeset)) return set;
  Converter out(codeset, "UTF-8");
  Converter in("UTF-8", codeset);
  if (!out.Ok() || !in.Ok()) return set;
  set.Utf8 = false;
  set.Codeset = codeset;

  // The terminal's line-drawing set: pairs of a VT100 name and the byte the
  // terminal shows it for.
  char lineDrawing[128] = {};
  // The line-drawing set is used only when the terminal can both enter and leave it.
  const bool canDraw = !smacs.empty() && !rmacs.empty();
  // acsc is read two characters at a time. An odd last character is ignored, as is a name outside
  // ASCII, and a name listed twice keeps its last byte.
  for (size_t i = 0; canDraw && i + 1 < acsc.size(); i += 2) {
    const auto name = static_cast<unsigned char>(acsc[i]);
    if (name < 128) lineDrawing[name] = acsc[i + 1];
  }
  set.LineDrawingOn = canDraw ? smacs : std::string();
  set.LineDrawingOff = canDraw ? rmacs : std::string();

  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<size_t>(b);
    const char32_t cp = Cp850Glyph(static_cast<uint8_t>(b));
    if (cp < 0x80) {
      set.Glyphs[i] = std::string(1, static_cast<char>(cp));
      continue;
    }
    // One byte a cell: in a set of several bytes a character, what takes
    // more may take two columns.
    if (out.Convert(set.Glyphs[i], bytes) && bytes.size() == 1) {
      set.Glyphs[i] = bytes;
      continue;
    }
    const char name = LineDrawingName(cp);
    // A frame or block glyph that the codeset lacks uses the terminal's line-drawing byte, when
    // acsc gave one for its name. It is then marked as line drawing, so it is shown between
    // LineDrawingOn and LineDrawingOff.
    if (name != 0 && lineDrawing[static_cast<unsigned char>(name)] != 0) {
      set.Glyphs[i] = std::string(1, lineDrawing[static_cast<unsigned char>(name)]);
      set.LineDrawing[i] = true;
      continue;
    }
    // Otherwise the glyph becomes its closest ASCII character, or '?' at worst.
    set.Glyphs[i] = std::string(1, PlainCharacter(cp));
  }

  std::string utf8;
  // Only bytes 0x80 to 0xFF are mapped back; Typed is indexed from 0x80.
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    // A byte that the codeset does not define fails to convert, and its entry stays 0.
    if (!in.Convert(std::string_view(&byte, 1), utf8) || utf8.empty()) continue;
    size_t at = 0;
    const char32_t cp = NextCodePoint(utf8, at);
    // A byte that decodes to more than one code point is left unmapped.
    if (at != utf8.size()) continue;
    const uint8_t ch = UnicodeToCp850(cp);
    // Characters outside code page 850, and the control glyphs, cannot be typed.
    if (ch >= 0x80) set.Typed[static_cast<size_t>(b - 0x80)] = ch;
  }
  return set;
}

std::string TerminalCharset::Encode(std::string_view utf8) const {
  // For UTF-8, the text passes through unchanged.
  if (Utf8) return std::string(utf8);
  Converter out(Codeset, "UTF-8");
  std::string result, bytes;
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t start = at;
    // A broken UTF-8 sequence comes back as U+FFFD and is then handled like any other character.
    const char32_t cp = NextCodePoint(utf8, at);
    if (cp < 0x80) {
      result.push_back(static_cast<char>(cp));
    } else if (out.Convert(utf8.substr(start, at - start), bytes) && bytes.size() == 1) {
      result += bytes;
    } else {
      result.push_back(PlainCharacter(cp));
    }
  }
  return result;
}

}  // namespace platform
