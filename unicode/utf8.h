// UTF-8 decoding, one character at a time: the one decoder of the record
// manager and of the framework, so it lives beside both and depends on
// nothing (header-only, the standard library alone).
//
// A sequence is read by its shape, then judged by its value.
//   Shape: the lead byte announces the length (0x00..0x7F one byte,
//   0xC0..0xDF two, 0xE0..0xEF three, 0xF0..0xF7 four), and the
//   continuation bytes (0x80..0xBF) after it, up to that length, belong to
//   it. A continuation byte with no lead before it, and 0xF8..0xFF, are a
//   sequence of one byte.
//   Char: a whole sequence whose value is in its shortest form, is no
//   surrogate (U+D800..U+DFFF) and is at most U+10FFFF.
//   Invalid: any other whole sequence (overlong forms, such as C0 AF for
//   "/"; surrogates; values beyond U+10FFFF, so every lead 0xF5..0xF7), a
//   lone byte of the kinds above, and a sequence cut short by a byte that is
//   no continuation byte. Its length stops before that byte, so the byte
//   that broke a sequence always starts the next one: a bad sequence never
//   takes a good character with it.
//   Truncated: the text ends inside the sequence (fewer continuation bytes
//   follow than the lead announced); its length is what there is. Text that
//   arrives in pieces waits for the rest; text that is whole reads it as
//   Invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace unicode {

enum class Utf8Kind : uint8_t { Char, Invalid, Truncated };

struct Utf8Sequence {
  Utf8Kind Kind = Utf8Kind::Invalid;
  char32_t CodePoint = U'\uFFFD';  // a Char's value; U+FFFD for the others
  size_t Length = 0;               // bytes of text it takes: at least 1
};

// The sequence at the start of text. (Empty text is Truncated, of length 0.)
constexpr Utf8Sequence DecodeUtf8(std::string_view text) {
  if (text.empty()) return {Utf8Kind::Truncated, U'\uFFFD', 0};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {Utf8Kind::Char, lead, 1};
  size_t length = 0;
  char32_t value = 0, shortest = 0;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, shortest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, shortest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, value = lead & 0x07, shortest = 0x10000;
  } else {
    return {Utf8Kind::Invalid, U'\uFFFD', 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {Utf8Kind::Truncated, U'\uFFFD', i};
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {Utf8Kind::Invalid, U'\uFFFD', i};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < shortest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    return {Utf8Kind::Invalid, U'\uFFFD', length};
  return {Utf8Kind::Char, value, length};
}

// The length of the valid character at the start of text; 0 when the text
// starts with no whole valid character (empty, Invalid or Truncated).
constexpr size_t ValidUtf8Length(std::string_view text) {
  const Utf8Sequence s = DecodeUtf8(text);
  return s.Kind == Utf8Kind::Char ? s.Length : 0;
}

}  // namespace unicode
