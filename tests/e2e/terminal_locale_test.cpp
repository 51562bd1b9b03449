// The built inquiry on terminals as operators have them: a terminal in
// ISO-8859-1 (its locale says so), the desktop's clipboard, and xterm's Alt
// as an Esc prefix asked for while the program runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "demo_copy_fixture.h"
#include "pty_session.h"

namespace e2e {
namespace {

class TerminalLocaleEndToEnd : public DemoCopyTest {
 protected:
  TerminalLocaleEndToEnd() : DemoCopyTest("e2e-locale-") {}

  // The locale of the terminal: LANG only.
  static void UseLocale(PtySession& session, const std::string& lang) {
    session.UnsetEnv("LC_ALL");
    session.UnsetEnv("LC_CTYPE");
    session.SetEnv("LANG", lang);
  }
  // The screen as a terminal without double lines shows it: what the
  // line-drawing set draws in their place.
  static std::string SingleLines(const std::string& utf8) {
    static const std::pair<std::string, std::string> kFolds[] = {
        {"═", "─"}, {"║", "│"}, {"╔", "┌"}, {"╗", "┐"}, {"╚", "└"}, {"╝", "┘"},
        {"╠", "├"}, {"╣", "┤"}, {"╦", "┬"}, {"╩", "┴"}, {"╬", "┼"}};
    std::string text = utf8;
    for (const auto& [from, to] : kFolds)
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }
  // Screens of one walk through the program: the form, the estates list,
  // the form after the list, estate 12's receipts.
  std::vector<std::string> Walk(PtySession& session) {
    std::vector<std::string> screens;
    if (!Start(session)) return screens;
    auto settle = [&](const std::function<bool()>& ready) {
      EXPECT_TRUE(session.WaitFor(ready)) << session.Dump();
      session.Pump(150);
      screens.push_back(session.Screen().Text());
    };
    settle([&] { return session.Screen().Contains("Codi de finca:"); });
    session.Type(keys::F4);
    settle([&] { return session.Screen().Contains("0003  "); });
    session.Type(keys::Esc);
    settle([&] { return !session.Screen().Contains("0003  "); });
    session.Type("12");
    session.Type(keys::Enter);
    settle([&] { return session.Screen().Contains("TOTAL"); });
    session.Type(keys::Esc);
    settle([&] { return !session.Screen().Contains("TOTAL"); });
    return screens;
  }
};

// Debian's Latin locales, named with their codeset and without it (the
// codeset the C library gives the name; none of them need be installed).
TEST_F(TerminalLocaleEndToEnd, ALatinTerminalShowsEveryScreenAsAUtf8OneDoes) {
  PtySession utf8;
  UseLocale(utf8, "ca_ES.UTF-8");
  const std::vector<std::string> expected = Walk(utf8);
  ASSERT_EQ(expected.size(), 5u);
  utf8.Type(keys::Esc);
  ASSERT_TRUE(utf8.WaitForExit(5000));

  // tmux and screen enter their line-drawing set with SO, once G1 is made
  // ready (enacs).
  const std::pair<const char*, const char*> runs[] = {
      {"ca_ES.ISO-8859-1", "xterm-256color"}, {"ca_ES", "xterm-256color"}, {"ca_ES@euro", "xterm-256color"},
      {"es_ES@euro", "xterm-256color"},       {"ca_ES", "tmux-256color"},  {"ca_ES@euro", "screen-256color"}};
  for (const auto& [lang, term] : runs) {
    SCOPED_TRACE(std::string(lang) + " " + term);
    PtySession latin1;
    // The walk's letters are the same in Latin-1 and Latin-9.
    latin1.Screen().SetLatin1(true);
    UseLocale(latin1, lang);
    latin1.SetEnv("TERM", term);
    const std::vector<std::string> screens = Walk(latin1);
    ASSERT_EQ(screens.size(), expected.size());
    for (size_t i = 0; i < screens.size(); ++i)
      EXPECT_EQ(screens[i], SingleLines(expected[i])) << "screen " << i;
    // Accented names and frames are there to compare, not only blanks.
    EXPECT_NE(screens[0].find("Gestió de finques - Consultes"), std::string::npos) << screens[0];
    EXPECT_NE(screens[1].find("┌"), std::string::npos) << screens[1];
    EXPECT_NE(screens[1].find("0012  Habitatges Ca l'Escarré"), std::string::npos) << screens[1];
    EXPECT_NE(screens[3].find("Habitatges Ca l'Escarré"), std::string::npos) << screens[3];
    EXPECT_TRUE(latin1.Screen().Unknown().empty()) << latin1.Dump();
    EXPECT_EQ(latin1.Output().find("\xC3"), std::string::npos) << "no UTF-8 reaches the terminal";

    // A typed à (one byte in the set) reaches the field.
    latin1.Type("\xE0");
    EXPECT_TRUE(latin1.WaitFor([&] { return latin1.Screen().RowText(2).rfind(" Codi de finca: à", 0) == 0; }))
        << latin1.Dump();
    latin1.Type(keys::Esc);
    ASSERT_TRUE(latin1.WaitForExit(5000)) << latin1.Dump();
    EXPECT_EQ(latin1.ExitCode(), 0);
    EXPECT_TRUE(latin1.ModesRestored());
  }
}

TEST_F(TerminalLocaleEndToEnd, CtrlCAlsoGivesTheTextToTheTerminalsClipboard) {
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  auto clipboard = [&] {
    std::vector<std::string> sets;
    for (const std::string& osc : session.Screen().OscStrings())
      if (osc.rfind("52;", 0) == 0) sets.push_back(osc);
    return sets;
  };
  session.Type("1040");
  session.Type("\x03");  // Ctrl+C
  ASSERT_TRUE(session.WaitFor([&] { return !clipboard().empty(); })) << session.Dump();
  EXPECT_EQ(clipboard(), std::vector<std::string>{"52;c;MTA0MA=="}) << "base64 of 1040";

  // Ctrl+V still pastes it inside the program; a bracketed paste comes from
  // the terminal's clipboard and is not sent back to it.
  session.Type("\x19");  // Ctrl+Y
  session.Type("\x16");  // Ctrl+V
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Screen().RowText(2).rfind(" Codi de finca: 1040", 0) == 0;
  })) << session.Dump();
  session.Type("\x19");
  session.Type(keys::Paste(" 12 "));
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Screen().RowText(2).rfind(" Codi de finca: 12  ", 0) == 0;
  })) << session.Dump();
  session.Pump(100);
  EXPECT_EQ(clipboard().size(), 1u);
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitForText("TOTAL")) << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return !session.Screen().Contains("TOTAL"); })) << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitForExit(5000)) << session.Dump();
}

TEST_F(TerminalLocaleEndToEnd, AltAsAnEscPrefixIsAskedForWhileTheProgramRuns) {
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  EXPECT_TRUE(session.Screen().MetaSendsEscape());
  // The prefix decodes as before: Alt+X opens the calculator.
  session.Type(keys::AltX);
  ASSERT_TRUE(session.WaitFor([&] { return session.Screen().RowText(25).rfind("└────", 0) == 0; }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return session.Screen().RowText(25).rfind("└", 0) != 0; }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitForExit(5000)) << session.Dump();
  EXPECT_FALSE(session.Screen().MetaSendsEscape()) << "the terminal's own setting is back";
  EXPECT_TRUE(session.ModesRestored());
}

}  // namespace
}  // namespace e2e
