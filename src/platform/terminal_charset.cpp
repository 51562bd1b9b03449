#include "terminal_charset.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "cp850.h"

namespace platform {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsUtf8Name(const std::string& codeset) {
  const std::string u = Upper(codeset);
  return u == "UTF-8" || u == "UTF8";
}

// Reads one UTF-8 character at text[at]; advances at. U+FFFD for a broken one.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto b = static_cast<unsigned char>(text[at++]);
  if (b < 0x80) return b;
  const size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0) return 0xFFFD;
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return cp;
}

// One conversion between UTF-8 and the codeset, closed with the object.
class Converter {
 public:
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
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[64];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
      // glibc counts characters it had to approximate: not the character.
      if (r != static_cast<size_t>(-1) && r > 0) return false;
    }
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

}  // namespace

std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* chosen = nullptr;
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v != nullptr && *v != '\0') {
      chosen = v;
      break;
    }
  }
  if (chosen == nullptr) return std::string();
  const std::string name = chosen;
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return std::string();  // C, POSIX, or no codeset named
  std::string codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  if (codeset.empty() || IsUtf8Name(codeset)) return std::string();
  return codeset;
}

char PlainCharacter(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  // U+00A0 to U+00FF.
  static const char kLatin1[] =
      " !cL$Y|S\"ca<--r-o+23'uP.,1o>423?"
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
      "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
  if (cp >= 0xA0 && cp <= 0xFF) return kLatin1[cp - 0xA0];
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
      return '?';
  }
}

TerminalCharset MakeTerminalCharset(const std::string& codeset, const std::string& acsc,
                                    const std::string& smacs, const std::string& rmacs) {
  TerminalCharset set;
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
  const bool canDraw = !smacs.empty() && !rmacs.empty();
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
    if (name != 0 && lineDrawing[static_cast<unsigned char>(name)] != 0) {
      set.Glyphs[i] = std::string(1, lineDrawing[static_cast<unsigned char>(name)]);
      set.LineDrawing[i] = true;
      continue;
    }
    set.Glyphs[i] = std::string(1, PlainCharacter(cp));
  }

  std::string utf8;
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    if (!in.Convert(std::string_view(&byte, 1), utf8) || utf8.empty()) continue;
    size_t at = 0;
    const char32_t cp = NextCodePoint(utf8, at);
    if (at != utf8.size()) continue;
    const uint8_t ch = UnicodeToCp850(cp);
    // Characters outside code page 850, and the control glyphs, cannot be typed.
    if (ch >= 0x80) set.Typed[static_cast<size_t>(b - 0x80)] = ch;
  }
  return set;
}

std::string TerminalCharset::Encode(std::string_view utf8) const {
  if (Utf8) return std::string(utf8);
  Converter out(Codeset, "UTF-8");
  std::string result, bytes;
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t start = at;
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
