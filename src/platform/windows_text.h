// Code page 850 at the boundary with Windows, which speaks UTF-16: the
// project's own table in both directions, whatever the console's code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 of code page 850 text (control bytes stay control characters).
std::wstring Cp850ToWide(std::string_view cp850);
// UTF-16 of one screen cell's glyph: bytes 1 to 31 and 127 as their OEM
// glyphs, 0 as a blank.
wchar_t Cp850GlyphWide(uint8_t byte);
// Code page 850 of UTF-16 text; characters the code page lacks (and a
// surrogate pair) become '?'.
std::string WideToCp850(std::wstring_view wide);

}  // namespace platform
