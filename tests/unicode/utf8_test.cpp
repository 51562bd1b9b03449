// The UTF-8 decoder's contract: what it takes as a character, what it
// refuses and how much of the text a refusal takes, and when it waits.
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using unicode::DecodeUtf8;
using unicode::Utf8Kind;
using unicode::ValidUtf8Length;

const char* KindName(Utf8Kind k) {
  return k == Utf8Kind::Char ? "Char" : k == Utf8Kind::Invalid ? "Invalid" : "Truncated";
}

std::string Shown(std::string_view bytes) {
  std::string out;
  char b[8];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(Utf8, ContractByCase) {
  const char32_t none = U'\uFFFD';
  struct {
    std::string Bytes;
    Utf8Kind Kind;
    char32_t CodePoint;
    size_t Length;
  } cases[] = {
      // Characters, at the edges of each length.
      {std::string("\0", 1), Utf8Kind::Char, 0, 1},
      {"A", Utf8Kind::Char, U'A', 1},
      {"\x7F", Utf8Kind::Char, 0x7F, 1},
      {"\xC2\x80", Utf8Kind::Char, 0x80, 2},
      {"\xDF\xBF", Utf8Kind::Char, 0x7FF, 2},
      {"\xE0\xA0\x80", Utf8Kind::Char, 0x800, 3},
      {"\xED\x9F\xBF", Utf8Kind::Char, 0xD7FF, 3},  // the last before the surrogates
      {"\xEE\x80\x80", Utf8Kind::Char, 0xE000, 3},  // the first after them
      {"\xEF\xBF\xBF", Utf8Kind::Char, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", Utf8Kind::Char, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", Utf8Kind::Char, 0x10FFFF, 4},
      {"\xE2\x82\xAC"
       "x",
       Utf8Kind::Char, 0x20AC, 3},  // one character, not the text after it
      // Overlong forms: refused whole.
      {"\xC0\xAF", Utf8Kind::Invalid, none, 2},
      {"\xC1\xBF", Utf8Kind::Invalid, none, 2},
      {"\xE0\x80\xAF", Utf8Kind::Invalid, none, 3},
      {"\xE0\x9F\xBF", Utf8Kind::Invalid, none, 3},
      {"\xF0\x80\x80\xAF", Utf8Kind::Invalid, none, 4},
      {"\xF0\x8F\xBF\xBF", Utf8Kind::Invalid, none, 4},
      // Surrogates.
      {"\xED\xA0\x80", Utf8Kind::Invalid, none, 3},
      {"\xED\xBF\xBF", Utf8Kind::Invalid, none, 3},
      // Beyond U+10FFFF, and leads above 0xF4.
      {"\xF4\x90\x80\x80", Utf8Kind::Invalid, none, 4},
      {"\xF5\x80\x80\x80", Utf8Kind::Invalid, none, 4},
      {"\xF7\xBF\xBF\xBF", Utf8Kind::Invalid, none, 4},
      {"\xF8\x88\x80\x80\x80", Utf8Kind::Invalid, none, 1},
      {"\xFE", Utf8Kind::Invalid, none, 1},
      {"\xFF", Utf8Kind::Invalid, none, 1},
      // A continuation byte with no lead.
      {"\x80", Utf8Kind::Invalid, none, 1},
      {"\xBF\x80", Utf8Kind::Invalid, none, 1},
      // Cut short by a byte that is no continuation: that byte is not taken.
      {"\xC3"
       "A",
       Utf8Kind::Invalid, none, 1},
      {"\xE2\x82"
       "A",
       Utf8Kind::Invalid, none, 2},
      {"\xF0\x9F\x98"
       "A",
       Utf8Kind::Invalid, none, 3},
      {"\xE2\x1b[A", Utf8Kind::Invalid, none, 1},
      {"\xC3\xC3\xA9", Utf8Kind::Invalid, none, 1},
      // The text ends inside a sequence: what there is, waiting for more.
      {"", Utf8Kind::Truncated, none, 0},
      {"\xC3", Utf8Kind::Truncated, none, 1},
      {"\xE2\x82", Utf8Kind::Truncated, none, 2},
      {"\xF0\x9F\x98", Utf8Kind::Truncated, none, 3},
      {"\xED\xA0", Utf8Kind::Truncated, none, 2},  // its shape decides, not what it would become
      {"\xF5", Utf8Kind::Truncated, none, 1},
  };
  for (const auto& c : cases) {
    const unicode::Utf8Sequence s = DecodeUtf8(c.Bytes);
    EXPECT_EQ(KindName(s.Kind), std::string(KindName(c.Kind))) << Shown(c.Bytes);
    EXPECT_EQ(s.CodePoint, c.CodePoint) << Shown(c.Bytes);
    EXPECT_EQ(s.Length, c.Length) << Shown(c.Bytes);
    EXPECT_EQ(ValidUtf8Length(c.Bytes), c.Kind == Utf8Kind::Char ? c.Length : 0) << Shown(c.Bytes);
  }
}

// Well-formed UTF-8 as the Unicode standard tabulates it, each lead with the
// range its second byte must fall in: the length of the well-formed sequence
// that starts b (of n bytes), 0 when none does.
size_t WellFormedLength(const unsigned char* b, size_t n) {
  struct Row {
    unsigned char LeadLow, LeadHigh, SecondLow, SecondHigh;
    size_t Length;
  } rows[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  for (const Row& r : rows) {
    if (b[0] < r.LeadLow || b[0] > r.LeadHigh) continue;
    if (n < r.Length) return 0;
    if (r.Length > 1 && (b[1] < r.SecondLow || b[1] > r.SecondHigh)) return 0;
    for (size_t i = 2; i < r.Length; ++i)
      if (b[i] < 0x80 || b[i] > 0xBF) return 0;
    return r.Length;
  }
  return 0;
}

// Every one-, two- and three-byte text, and the four-byte ones with each
// lead, second and third byte: a Char exactly where the standard's table
// has a well-formed sequence, and a refusal that takes at least one byte
// and never more than the text.
TEST(Utf8, CharExactlyWhereTheStandardSaysWellFormed) {
  const unsigned char fourths[] = {0x00, 0x41, 0x7F, 0x80, 0xA5, 0xBF, 0xC0, 0xFF};
  auto check = [](const unsigned char* b, size_t n) -> ::testing::AssertionResult {
    const std::string_view text(reinterpret_cast<const char*>(b), n);
    const unicode::Utf8Sequence s = DecodeUtf8(text);
    const size_t taken = s.Kind == Utf8Kind::Char ? s.Length : 0;
    if (s.Length < 1 || s.Length > n || taken != WellFormedLength(b, n))
      return ::testing::AssertionFailure() << Shown(text) << ": " << KindName(s.Kind) << " of " << s.Length;
    return ::testing::AssertionSuccess();
  };
  unsigned char b[4];
  for (int x = 0; x < 256; ++x) {
    b[0] = static_cast<unsigned char>(x);
    ASSERT_TRUE(check(b, 1));
    for (int y = 0; y < 256; ++y) {
      b[1] = static_cast<unsigned char>(y);
      ASSERT_TRUE(check(b, 2));
      for (int z = 0; z < 256; ++z) {
        b[2] = static_cast<unsigned char>(z);
        ASSERT_TRUE(check(b, 3));
        if (x < 0xF0 || x > 0xF7) continue;
        for (unsigned char w : fourths) {
          b[3] = w;
          ASSERT_TRUE(check(b, 4));
        }
      }
    }
  }
}

// Whatever bad bytes come before it, a valid character after them is read
// as that character: a refusal never takes the byte that broke it.
TEST(Utf8, ABadSequenceNeverTakesTheNextCharacter) {
  const std::vector<std::string> bad = {
      "\xC3",         "\xE2\x82",     "\xF0\x9F\x98",     "\xC0\xAF",
      "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFF",         "\x80",         "\xBF\xBF",         "\xF8\x88",
  };
  const std::vector<std::pair<std::string, char32_t>> next = {{"a", U'a'},
                                                              {"\x1b", 0x1B},
                                                              {"\xC3\xA9", 0xE9},
                                                              {"\xE2\x82\xAC", 0x20AC},
                                                              {"\xF0\x9F\x98\x80", 0x1F600}};
  for (const std::string& b : bad) {
    for (const auto& [text, cp] : next) {
      const std::string all = b + text;
      std::vector<char32_t> read;
      for (size_t i = 0; i < all.size();) {
        const unicode::Utf8Sequence s = DecodeUtf8(std::string_view(all).substr(i));
        ASSERT_GE(s.Length, 1u);
        if (s.Kind == Utf8Kind::Char) read.push_back(s.CodePoint);
        i += s.Length;
      }
      ASSERT_EQ(read.size(), 1u) << Shown(all);
      EXPECT_EQ(read[0], cp) << Shown(all);
    }
  }
}

}  // namespace
