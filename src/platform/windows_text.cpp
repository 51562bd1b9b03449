#include "windows_text.h"

#include "cp850.h"

namespace platform {

// Every character of code page 850 lies in the Basic Multilingual Plane: one
// UTF-16 unit each.
std::wstring Cp850ToWide(std::string_view cp850) {
  std::wstring out;
  out.reserve(cp850.size());
  for (char c : cp850) out.push_back(static_cast<wchar_t>(Cp850ToUnicode(static_cast<uint8_t>(c))));
  return out;
}

wchar_t Cp850GlyphWide(uint8_t byte) { return static_cast<wchar_t>(Cp850Glyph(byte)); }

std::string WideToCp850(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A character beyond the plane: one '?' for the pair.
      if (unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
      out.push_back('?');
      continue;
    }
    const uint8_t byte = unit == 0 ? 0 : UnicodeToCp850(unit);
    out.push_back(unit != 0 && byte == 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

}  // namespace platform
