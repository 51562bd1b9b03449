// Terminals in another character set than UTF-8: the codeset taken from the
// locale's environment, the screen written in it (frames in the terminal's
// line-drawing set, what the set lacks as plain letters), typed 8-bit bytes
// read back; the clipboard sequence.
#include "platform/terminal_charset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/input_decoder.h"
#include "platform/memory_console.h"
#include "platform/screen_renderer.h"
#include "platform/terminal_console.h"
#include "vt_screen.h"

namespace {

// xterm's line-drawing description.
const std::string kAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
const std::string kSmacs = "\x1b(0", kRmacs = "\x1b(B";

TEST(TerminalCharset, TheCodesetComesFromTheFirstLocaleVariableSet) {
  // None of these is installed here but C.UTF-8: the names are read as
  // Debian names its locales.
  struct Case {
    const char *lcAll, *lcCtype, *lang;
    std::string codeset;
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},  // no locale: UTF-8
      {"C", nullptr, "ca_ES.ISO-8859-1", ""},
      {"POSIX", nullptr, nullptr, ""},
      {"", "", "ca_ES.ISO-8859-1", "ISO-8859-1"},
      {nullptr, "es_ES.ISO-8859-15@euro", "ca_ES.UTF-8", "ISO-8859-15"},
      {"ca_ES.ISO-8859-1@euro", "en_US.UTF-8", nullptr, "ISO-8859-1"},
      {nullptr, nullptr, "ca_ES.UTF-8", ""},
      {nullptr, nullptr, "C.utf8", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "ru_RU.KOI8-R", "KOI8-R"},
      // Without a codeset: the one Debian gives the name.
      {nullptr, nullptr, "ca_ES", "ISO-8859-1"},
      {nullptr, nullptr, "ca_ES@euro", "ISO-8859-15"},
      {nullptr, "es_ES@euro", "ca_ES.UTF-8", "ISO-8859-15"},
      {"es_ES", nullptr, nullptr, "ISO-8859-1"},
      {nullptr, nullptr, "ca_ES.ISO-8859-15", "ISO-8859-15"},
      {nullptr, nullptr, "ca_ES@valencia", ""},  // Debian's is UTF-8
      {nullptr, nullptr, "xx_YY", ""},           // unknown: UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::LocaleCodeset(c.lcAll, c.lcCtype, c.lang), c.codeset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
}

TEST(TerminalCharset, ANameWithoutCodesetTakesTheOneDebiansListGivesIt) {
  const std::string list =
      "ca_ES.UTF-8 UTF-8\n"
      "ca_ES ISO-8859-1\n"
      "ca_ES@euro ISO-8859-15\n"
      "ca_ES@valencia UTF-8\n"
      "ru_RU ISO-8859-5\r\n"
      "el_GR ISO-8859-7 \\\n";
  struct Case {
    std::string name, list, codeset;
  } cases[] = {
      {"ca_ES", list, "ISO-8859-1"},
      {"ca_ES@euro", list, "ISO-8859-15"},
      {"ca_ES@valencia", list, ""},
      {"ru_RU", list, "ISO-8859-5"},
      {"el_GR", list, "ISO-8859-7"},  // locale.gen's line ends are read too
      {"ca", list, ""},
      // A machine's list without the name, or no list: the built-in one.
      {"es_ES@euro", list, "ISO-8859-15"},
      {"ru_RU", "", ""},
      {"gl_ES", "", "ISO-8859-1"},
      {"oc_FR", "", "ISO-8859-1"},
      {"ast_ES", "", "ISO-8859-15"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::LocaleCodeset(c.name, c.list), c.codeset) << c.name << " / " << c.list.size();
}

// An installed locale is asked of the C library: here one built under the
// name ca_ES in Latin-9, where the name alone would say Latin-1.
TEST(TerminalCharset, AnInstalledLocaleIsReadFromTheCLibrary) {
  const std::string dir = ::testing::TempDir() + "locales-" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  const std::string build = "localedef -i ca_ES -f ISO-8859-15 '" + dir + "/ca_ES' >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << build << " (the locales package has the sources)";
  const char* saved = std::getenv("LOCPATH");
  const std::string savedPath = saved ? saved : "";
  ::setenv("LOCPATH", dir.c_str(), 1);
  EXPECT_EQ(platform::LocaleCodeset(nullptr, nullptr, "ca_ES"), "ISO-8859-15");
  EXPECT_EQ(platform::LocaleCodeset("ca_ES", ""), "ISO-8859-15");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(platform::LocaleCodeset("ca_ES", ""), "ISO-8859-1");
  if (saved) ::setenv("LOCPATH", savedPath.c_str(), 1);
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(TerminalCharset, GlyphsInTheSetLinesInTheLineDrawingSetTheRestPlain) {
  const platform::TerminalCharset latin1 = platform::MakeTerminalCharset("ISO-8859-1", kAcsc, kSmacs, kRmacs);
  const platform::TerminalCharset latin9 =
      platform::MakeTerminalCharset("ISO-8859-15", kAcsc, kSmacs, kRmacs);
  const platform::TerminalCharset noDrawing = platform::MakeTerminalCharset("ISO-8859-1");
  ASSERT_FALSE(latin1.Utf8);
  struct Case {
    uint8_t cp850;
    std::string latin1;
    bool drawn;  // in the line-drawing set
    std::string latin9;
    std::string noDrawing;
  } cases[] = {
      {'A', "A", false, "A", "A"},           {0xA2, "\xF3", false, "\xF3", "\xF3"},  // ó
      {0x85, "\xE0", false, "\xE0", "\xE0"},                                         // à
      {0x80, "\xC7", false, "\xC7", "\xC7"},                                         // Ç
      {0xD5, "E", false, "\xA4", "E"},  // the euro sign: only in -15
      {0xC4, "q", true, "q", "-"},      // ─
      {0xCD, "q", true, "q", "-"},      // ═ as the single line
      {0xB3, "x", true, "x", "|"},      // │
      {0xC9, "l", true, "l", "+"},      // ╔
      {0xBF, "k", true, "k", "+"},      // ┐
      {0xD9, "j", true, "j", "+"},      // ┘
      {0xB1, "a", true, "a", "#"},      // ▒
      {0x10, ">", false, ">", ">"},     // ► of a choice list
      {0x9F, "f", false, "f", "f"},     // ƒ
      {0x00, " ", false, " ", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(latin1.Glyphs[c.cp850], c.latin1) << int(c.cp850);
    EXPECT_EQ(latin1.LineDrawing[c.cp850], c.drawn) << int(c.cp850);
    EXPECT_EQ(latin9.Glyphs[c.cp850], c.latin9) << int(c.cp850);
    EXPECT_EQ(noDrawing.Glyphs[c.cp850], c.noDrawing) << int(c.cp850);
    EXPECT_FALSE(noDrawing.LineDrawing[c.cp850]) << int(c.cp850);
  }
  // Every glyph is one byte: one column, whatever the set lacks.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(latin1.Glyphs[static_cast<size_t>(b)].size(), 1u) << b;
  // So too in a set of several bytes a character, whose frame lines may be
  // two columns wide: they take the line-drawing set.
  const platform::TerminalCharset eucJp = platform::MakeTerminalCharset("EUC-JP", kAcsc, kSmacs, kRmacs);
  ASSERT_FALSE(eucJp.Utf8);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(eucJp.Glyphs[static_cast<size_t>(b)].size(), 1u) << b;
  EXPECT_TRUE(eucJp.LineDrawing[0xC4]);

  // Typed bytes: à, é, ñ, the euro sign of -15; a byte with no code page 850
  // character gives none.
  EXPECT_EQ(latin1.Typed[0xE0 - 0x80], 0x85);
  EXPECT_EQ(latin1.Typed[0xE9 - 0x80], 0x82);
  EXPECT_EQ(latin1.Typed[0xF1 - 0x80], 0xA4);
  EXPECT_EQ(latin9.Typed[0xA4 - 0x80], 0xD5);
  EXPECT_EQ(latin1.Typed[0x81 - 0x80], 0);

  EXPECT_EQ(latin1.Encode("Gestió 80 × 25 €"), "Gesti\xF3 80 \xD7 25 E");

  // UTF-8, and a codeset nobody knows, keep UTF-8.
  for (const char* name : {"", "UTF-8", "NO-SUCH-SET-1"}) {
    const platform::TerminalCharset set = platform::MakeTerminalCharset(name, kAcsc, kSmacs, kRmacs);
    EXPECT_TRUE(set.Utf8) << name;
    EXPECT_EQ(set.Glyphs[0xA2], "ó") << name;
    EXPECT_EQ(set.Encode("ó"), "ó") << name;
  }
}

// A row of the emulator without its trailing blanks.
std::string Trimmed(const e2e::VtScreen& vt, int row) {
  std::string text = vt.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(TerminalCharset, TheRendererWritesTheSetAndLeavesTheLineDrawingSetEachTime) {
  const platform::TerminalCharset latin1 = platform::MakeTerminalCharset("ISO-8859-1", kAcsc, kSmacs, kRmacs);
  platform::RendererOptions options;
  options.Glyphs.assign(latin1.Glyphs.begin(), latin1.Glyphs.end());
  options.LineDrawing.assign(latin1.LineDrawing.begin(), latin1.LineDrawing.end());
  options.LineDrawingOn = latin1.LineDrawingOn;
  options.LineDrawingOff = latin1.LineDrawingOff;
  platform::ScreenRenderer renderer(options);
  platform::MemoryConsole grid;
  grid.MoveCursor(1, 1);
  grid.WriteText("\xC9\xCD\xCD\xBB Gesti\xA2 \xD5 q");  // ╔══╗ Gestió € q
  grid.MoveCursor(2, 1);
  grid.WriteText("\xBA  \xBA");
  grid.MoveCursor(3, 1);
  grid.WriteText("\xC8\xCD\xCD\xBC");
  e2e::VtScreen vt;
  vt.SetLatin1(true);
  const std::string bytes = renderer.Render(grid.Cells(), 1, 1, 0);
  vt.Feed(bytes);
  EXPECT_EQ(Trimmed(vt, 1), "┌──┐ Gestió E q");
  EXPECT_EQ(Trimmed(vt, 2), "│  │");
  EXPECT_EQ(Trimmed(vt, 3), "└──┘");
  EXPECT_TRUE(vt.Unknown().empty());
  // The line-drawing set is entered once for a run of lines and left before
  // letters; the bytes end outside it.
  EXPECT_NE(bytes.find("\x1b(0lqqk\x1b(B"), std::string::npos);
  EXPECT_GT(bytes.rfind(kRmacs), bytes.rfind(kSmacs));

  // A change next to a frame: moving over drawn cells never prints them
  // outside their set.
  grid.MoveCursor(2, 3);
  grid.WriteText("x");
  vt.Feed(renderer.Render(grid.Cells(), 1, 1, 0));
  EXPECT_EQ(Trimmed(vt, 2), "│ x│");
  EXPECT_EQ(Trimmed(vt, 1), "┌──┐ Gestió E q");
}

TEST(TerminalCharset, TypedEightBitBytesAndPastesAreReadInTheSet) {
  const platform::TerminalCharset latin1 = platform::MakeTerminalCharset("ISO-8859-1");
  platform::InputDecoder::Options options;
  options.HighBytes.assign(latin1.Typed.begin(), latin1.Typed.end());
  platform::InputDecoder decoder(options);
  const auto events = decoder.DecodeAll(
      "\xE0x\x1b\xE9\x1b"
      "x\x81\xF1");
  std::vector<std::pair<int, uint16_t>> got;
  for (const auto& e : events) got.emplace_back(e.Event.Char, e.Event.Modifiers & platform::ModAnyAlt);
  const std::vector<std::pair<int, uint16_t>> want = {
      {0x85, 0}, {'x', 0}, {0x82, platform::ModLeftAlt}, {'x', platform::ModLeftAlt}, {0xA4, 0}};
  EXPECT_EQ(got, want);

  const auto paste = decoder.DecodeAll(
      "\x1b[200~Pla\xE7"
      "a \xA4\x81\x1b[201~");
  ASSERT_EQ(paste.size(), 1u);
  EXPECT_TRUE(paste[0].IsPaste);
  EXPECT_EQ(paste[0].PasteText,
            "Pla\x87"
            "a \xCF?");  // ç, ¤; a C1 control is no character
}

TEST(TerminalCharset, TheClipboardSequenceCarriesTheTextInBase64) {
  struct Case {
    std::string text, sequence;
  } cases[] = {
      {"", "\x1b]52;c;\a"},
      {"1", "\x1b]52;c;MQ==\a"},
      {"12", "\x1b]52;c;MTI=\a"},
      {"123", "\x1b]52;c;MTIz\a"},
      {"1.234,50", "\x1b]52;c;MS4yMzQsNTA=\a"},
      {"Gestió", "\x1b]52;c;R2VzdGnDsw==\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ClipboardSequence(c.text), c.sequence) << c.text;
}

TEST(TerminalCharset, AltAsAnEscPrefixIsSavedSetAndRestored) {
  e2e::VtScreen vt;
  vt.Feed(platform::TakeTerminalModes(true));
  EXPECT_TRUE(vt.MetaSendsEscape());
  vt.Feed(platform::GiveBackTerminalModes(true));
  EXPECT_FALSE(vt.MetaSendsEscape()) << "back to what it was";
  // A terminal that had it on keeps it on.
  vt.Feed("\x1b[?1036h");
  vt.Feed(platform::TakeTerminalModes(true));
  vt.Feed(platform::GiveBackTerminalModes(true));
  EXPECT_TRUE(vt.MetaSendsEscape());
  EXPECT_TRUE(vt.Unknown().empty());
  EXPECT_EQ(platform::TakeTerminalModes(false).find("1036"), std::string::npos);
  EXPECT_EQ(platform::GiveBackTerminalModes(false).find("1036"), std::string::npos);
}

// Inside tmux or GNU screen the Alt request also goes through to the
// terminal around them, in the multiplexer's pass-through.
TEST(TerminalCharset, AltIsAlsoAskedOfTheTerminalAroundAMultiplexer) {
  using platform::Multiplexer;
  EXPECT_EQ(platform::MultiplexerOf("/tmp/tmux-0/default,1,0", nullptr), Multiplexer::Tmux);
  EXPECT_EQ(platform::MultiplexerOf(nullptr, "1234.pts-0.host"), Multiplexer::Screen);
  EXPECT_EQ(platform::MultiplexerOf("", ""), Multiplexer::None);
  EXPECT_EQ(platform::ToOuterTerminal(Multiplexer::Tmux, "\x1b[?1036h"), "\x1bPtmux;\x1b\x1b[?1036h\x1b\\");
  EXPECT_EQ(platform::ToOuterTerminal(Multiplexer::Screen, "\x1b[?1036h"), "\x1bP\x1b[?1036h\x1b\\");
  for (Multiplexer m : {Multiplexer::Tmux, Multiplexer::Screen}) {
    const std::string take = platform::TakeTerminalModes(true, {}, m);
    const std::string giveBack = platform::GiveBackTerminalModes(true, {}, {}, m);
    EXPECT_NE(take.find(platform::ToOuterTerminal(m, "\x1b[?1036s\x1b[?1036h")), std::string::npos);
    EXPECT_NE(giveBack.find(platform::ToOuterTerminal(m, "\x1b[?1036r")), std::string::npos);
    EXPECT_EQ(platform::TakeTerminalModes(false, {}, m).find("1036"), std::string::npos);
    e2e::VtScreen multiplexer;
    multiplexer.Feed(take + giveBack);
    EXPECT_TRUE(multiplexer.Unknown().empty());
    EXPECT_EQ(multiplexer.PassedOn().size(), 2u);
  }
  EXPECT_EQ(platform::TakeTerminalModes(true).find("\x1bP"), std::string::npos);
}

// Keypad transmit as the description has it, undone on leaving; without it,
// normal cursor keys and keypad.
TEST(TerminalCharset, KeypadTransmitIsSentAndUndone) {
  const std::string smkx = "\x1b[?1h\x1b=", rmkx = "\x1b[?1l\x1b>";
  e2e::VtScreen vt;
  vt.Feed(platform::TakeTerminalModes(true, smkx));
  EXPECT_TRUE(vt.ApplicationCursorKeys());
  EXPECT_TRUE(vt.ApplicationKeypad());
  vt.Feed(platform::GiveBackTerminalModes(true, {}, rmkx));
  EXPECT_FALSE(vt.ApplicationCursorKeys());
  EXPECT_FALSE(vt.ApplicationKeypad());
  vt.Feed("\x1b[?1h\x1b=");
  vt.Feed(platform::TakeTerminalModes(true));
  EXPECT_FALSE(vt.ApplicationCursorKeys());
  EXPECT_FALSE(vt.ApplicationKeypad());
  EXPECT_TRUE(vt.Unknown().empty());
}

// The cursor style as the terminal answers the request, given back exactly;
// no answer (or a refusal): nothing to give back.
TEST(TerminalCharset, TheCursorStyleComesFromTheTerminalsAnswer) {
  struct Case {
    std::string reply, style;
  } cases[] = {
      {"1$r2 q", "\x1b[2 q"}, {"1$r1 q", "\x1b[1 q"},
      {"1$r0 q", "\x1b[0 q"}, {"1$r q", "\x1b[0 q"},
      {"1$r5 q", "\x1b[5 q"}, {"0$r", ""},
      {"1$r2 m", ""},         {"1$rx q", ""},
      {"1$r123 q", ""},       {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::CursorStyleFromReply(c.reply), c.style) << ::testing::PrintToString(c.reply);
  // The emulator's answer, read back, restores a blinking underline.
  for (int shape : {0, 1, 3, 4}) {
    e2e::VtScreen vt;
    vt.SetCursorShape(shape);
    vt.Feed(platform::kCursorStyleRequest);
    std::string answer = vt.TakeAnswers();
    platform::InputDecoder decoder;
    decoder.Feed(answer, 1);
    std::string reply;
    ASSERT_TRUE(decoder.NextReply(reply)) << ::testing::PrintToString(answer);
    const std::string style = platform::CursorStyleFromReply(reply);
    vt.Feed("\x1b[6 q");
    vt.Feed(platform::GiveBackTerminalModes(true, style));
    EXPECT_EQ(vt.CursorShape(), shape);
  }
}

}  // namespace
