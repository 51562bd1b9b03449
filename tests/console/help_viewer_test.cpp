/*
 * Tests console::ShowHelp, which reads a topic's help file of fixed 80-byte records from the AJUDA
 * folder of the working directory and shows 17 of its lines in a framed window on rows 4 to 22.
 * The fixture moves into the console fixture's work directory so the viewer's relative paths land
 * there. Each test writes help files with WriteHelp or WriteNumbered, queues keys, and lets the
 * viewer run until the scripted console throws ScriptExhausted at its next wait, which leaves the
 * window on screen for inspection. Shown then reads the line numbers back from the rows.
 */
#include "console/help_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/style.h"
#include "console_fixture.h"
#include "platform/system.h"

namespace {

using consoletest::ConsoleTest;

class HelpViewerTest : public ConsoleTest {
 protected:
  // The current directory is process-wide, so it is switched only for the test and restored in
  // TearDown. The AJUDA folder is created up front because the viewer creates a missing help file
  // only when the folder already exists.
  void SetUp() override {
    ConsoleTest::SetUp();
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(workDir);
    std::filesystem::create_directories(workDir / "AJUDA");
  }
  void TearDown() override {
    // Restored first, so later tests never run inside this test's work directory.
    std::filesystem::current_path(oldDirectory);
    ConsoleTest::TearDown();
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF and arbitrary bytes exactly as given, and trunc lets a test rewrite
    // a topic from scratch.
    std::ofstream out(workDir / "AJUDA" / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A help file of fixed 80-byte records.
  void WriteHelp(const std::string& topic, const std::vector<std::string>& lines) {
    // Each line is padded with blanks, or cut, to exactly 80 bytes, and toggle bytes count toward
    // those 80.
    std::string bytes;
    for (std::string line : lines) {
      line.resize(80, ' ');
      bytes += line;
    }
    WriteFile(topic + ".HLP", bytes);
  }
  void WriteNumbered(const std::string& topic, const std::string& word, int count) {
    std::vector<std::string> lines;
    // The number is zero-padded to two digits, so k = 5 gives "Linia 05" and Shown can parse a
    // fixed-width field.
    for (int k = 1; k <= count; ++k) lines.push_back(word + " " + (k < 10 ? "0" : "") + std::to_string(k));
    WriteHelp(topic, lines);
  }

  // Runs the viewer on the scripted keys and stops it at its next wait, with
  // its window still on the screen.
  void RunUntilIdle(const std::string& topic, const std::vector<int>& keys) {
    for (int key : keys) console.PushKey(key);
    // ShowHelp returns only on Esc. With the script used up, the console throws at the viewer's
    // next wait, and EXPECT_THROW also fails if the viewer returned early.
    EXPECT_THROW(console::ShowHelp(topic), platform::ScriptExhausted);
  }

  // Line numbers shown on the 17 rows of the viewer (0 for a row without one).
  std::vector<int> Shown(const std::string& word = "Linia") const {
    std::vector<int> numbers;
    // Rows 5 to 21 are the 17 interior rows between the frame rows 4 and 22.
    for (int16_t r = 5; r <= 21; ++r) {
      // The text starts at the third column, after the frame and one blank column. For "Linia" the
      // slice is 12 characters, wide enough for "Linia 49983". A row that does not start with the
      // word and a blank counts as 0, and stoi stops at the trailing blanks.
      std::string text = console.RowText(r).substr(2, word.size() + 7);
      numbers.push_back(text.rfind(word + " ", 0) == 0 ? std::stoi(text.substr(word.size() + 1)) : 0);
    }
    return numbers;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int k = first; k <= last; ++k) v.push_back(k);
    return v;
  }

  std::filesystem::path oldDirectory;
};

TEST_F(HelpViewerTest, PagingOverFortyLines) {
  WriteNumbered("ESTATS", "Linia", 40);
  using namespace console;
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<int> shown;
  };
  // With 40 lines and 17 rows, the top line ranges from 1 to 24. PgDn moves the top on 17 lines (1
  // to 18) and clamps at 24. PgUp from top 18 gives top 2 and from top 24 gives top 8, so it moves
  // back 16 lines and clamps at 1.
  const Case cases[] = {
      {"start", {}, Range(1, 17)},
      {"PgDn", {KeyPgDn}, Range(18, 34)},
      {"PgDn twice", {KeyPgDn, KeyPgDn}, Range(24, 40)},
      {"End at the end does nothing", {KeyPgDn, KeyPgDn, KeyEnd}, Range(24, 40)},
      {"Down at the end does nothing", {KeyPgDn, KeyPgDn, KeyDown}, Range(24, 40)},
      {"PgDn at the end does nothing", {KeyPgDn, KeyPgDn, KeyPgDn}, Range(24, 40)},
      {"Home", {KeyPgDn, KeyPgDn, KeyHome}, Range(1, 17)},
      {"End from the start", {KeyEnd}, Range(24, 40)},
      {"Up at the start does nothing", {KeyUp}, Range(1, 17)},
      {"Home at the start does nothing", {KeyHome}, Range(1, 17)},
      {"PgUp at the start does nothing", {KeyPgUp}, Range(1, 17)},
      {"Down", {KeyDown}, Range(2, 18)},
      {"Down twice and Up", {KeyDown, KeyDown, KeyUp}, Range(2, 18)},
      {"End and Up", {KeyEnd, KeyUp}, Range(23, 39)},
      {"End and PgUp", {KeyEnd, KeyPgUp}, Range(8, 24)},
      {"PgUp after one PgDn", {KeyPgDn, KeyPgUp}, Range(2, 18)},
      {"PgUp stops at the first line", {KeyEnd, KeyPgUp, KeyPgUp, KeyPgUp}, Range(1, 17)},
      {"other keys do nothing", {'a', KeyF2, KeyEnter, KeyLeft}, Range(1, 17)},
  };
  for (const auto& c : cases) {
    // State and screen are reset for each case so that one case's open window and drawn rows
    // cannot leak into the next.
    console::ResetState();
    console.SetColours(7, 0);
    console.ClearScreen();
    RunUntilIdle("ESTATS", c.keys);
    EXPECT_EQ(Shown(), c.shown) << c.name;
  }
}

TEST_F(HelpViewerTest, WindowFrameAndRoundTrip) {
  WriteNumbered("ESTATS", "Linia", 40);
  // The pattern gives every cell a known value, so the snapshot can prove the viewer restores the
  // whole screen.
  PaintPattern();
  const auto before = Snapshot();
  // The caller's style and cursor are set so the test can check that they come back after the
  // viewer closes.
  console::SetStyle("u");
  console.MoveCursor(11, 12);
  console.PushKey(console::KeyPgDn);
  RunUntilIdle("ESTATS", {});
  // The window: rows 4 to 22, double frame in the highlight style.
  EXPECT_EQ(console::State().WindowDepth, 1);
  EXPECT_EQ(console.RowText(4), "\xc9" + std::string(78, '\xcd') + "\xbb");
  EXPECT_EQ(console.RowText(22), "\xc8" + std::string(78, '\xcd') + "\xbc");
  EXPECT_EQ(console.ReadCell(4, 1).Attr, consoletest::kAttrHighlight);
  EXPECT_EQ(console.ReadCell(13, 80).Char, 0xba);
  EXPECT_EQ(console.RowText(5).substr(0, 12), "\xba Linia 18  ");
  // Help text is drawn in the normal attribute even though the caller's style is underline.
  EXPECT_EQ(console.ReadCell(5, 3).Attr, consoletest::kAttrNormal);

  // Esc closes it and everything is as it was.
  console::ResetState();
  std::filesystem::remove(StackFile());  // the frame of the viewer stopped above
  console::SetStyle("u");
  PaintPattern();
  console.MoveCursor(11, 12);
  // Down first makes the viewer scroll before Esc, so the restore must undo scrolled rows too.
  console.PushKey(console::KeyDown);
  console.PushKey(console::KeyEsc);
  console::ShowHelp("ESTATS");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(console::State().WindowDepth, 0);
  EXPECT_EQ(console.CursorRow(), 11);
  EXPECT_EQ(console.CursorColumn(), 12);
  EXPECT_EQ(console::State().CurrentStyle, console::StyleUnderline);
  // After closing, no style is left pushed and the viewer's saved frame file is gone.
  EXPECT_TRUE(console::State().StyleStack.empty());
  EXPECT_FALSE(std::filesystem::exists(StackFile()));
}

TEST_F(HelpViewerTest, StyleTogglesTakeNoColumn) {
  // The expectations below show that byte 1F toggles underline, 1E highlight and 10 reverse, and
  // that none of them takes a screen column.
  WriteHelp("T", {
                     "see \x1fword\x1f here",
                     "\x1e"
                     "bold\x1e plain \x10"
                     "rev\x10",
                     "\x1f"
                     "under \x1e"
                     "still\x1e under\x1f",
                     std::string(80, 'x'),
                     "\x1e" + std::string(79, 'y'),
                 });
  RunUntilIdle("T", {});
  auto text = [&](int16_t row, size_t n) { return console.RowText(row).substr(2, n); };
  // "see " fills columns 3 to 6, so "word" lands on columns 7 to 10, the underlined cells checked
  // next.
  EXPECT_EQ(text(5, 14), "see word here ");
  for (int16_t c : {3, 4, 5, 6}) EXPECT_EQ(console.ReadCell(5, c).Attr, consoletest::kAttrNormal) << c;
  for (int16_t c : {7, 8, 9, 10}) EXPECT_EQ(console.ReadCell(5, c).Attr, consoletest::kAttrUnderline) << c;
  for (int16_t c : {11, 12, 15}) EXPECT_EQ(console.ReadCell(5, c).Attr, consoletest::kAttrNormal) << c;

  EXPECT_EQ(text(6, 15), "bold plain rev ");
  EXPECT_EQ(console.ReadCell(6, 3).Attr, consoletest::kAttrHighlight);
  EXPECT_EQ(console.ReadCell(6, 8).Attr, consoletest::kAttrNormal);
  EXPECT_EQ(console.ReadCell(6, 14).Attr, consoletest::kAttrReverse);

  // Highlight does not override underline.
  EXPECT_EQ(text(7, 18), "under still under ");
  EXPECT_EQ(console.ReadCell(7, 9).Attr, consoletest::kAttrUnderline);   // "still"
  EXPECT_EQ(console.ReadCell(7, 15).Attr, consoletest::kAttrUnderline);  // "under"

  // At most 76 characters, with or without toggles.
  EXPECT_EQ(console.RowText(8).substr(2, 77), std::string(76, 'x') + " ");
  EXPECT_EQ(console.RowText(9).substr(2, 77), std::string(76, 'y') + " ");
  EXPECT_EQ(console.ReadCell(8, 80).Char, 0xba);
}

TEST_F(HelpViewerTest, TheRecordsLineEndIsNeverShown) {
  // 80-byte records ending in CR LF, as the help files are written: with
  // toggles the 76-character count would reach the line end.
  struct Case {
    // Padded to 78 bytes so that, with CR LF, each record is exactly 80 bytes.
    std::string Text;   // the record's content before CR LF
    std::string Shown;  // what row shows from column 3 (trailing blanks cut)
  };
  const std::vector<Case> cases = {
      {std::string(78, 'a'), std::string(76, 'a')},
      {"\x1f"
       "u\x1f\x1e" +
           std::string(74, 'c'),
       "u" + std::string(74, 'c')},
      {"\x1e"
       "a\x1e\x1f"
       "b\x1f" +
           std::string(72, 'd'),
       "ab" + std::string(72, 'd')},
      {"\x10"
       "r\x10\x1e"
       "h\x1e\x1f" +
           std::string(71, 'e'),
       "rh" + std::string(71, 'e')},
      {"\x1e\x1e\x1e\x1e"
       "short",
       "short"},
      {"plain short", "plain short"},
      {"", ""},
  };
  std::string bytes;
  for (const Case& c : cases) {
    std::string record = c.Text;
    // Content is padded to 78 bytes. For example, the second case has three toggles and 75 visible
    // characters, so a 76th shown character would be the CR.
    record.resize(78, ' ');
    bytes += record + "\r\n";
  }
  WriteFile("CRLF.HLP", bytes);
  RunUntilIdle("CRLF", {});
  for (size_t i = 0; i < cases.size(); ++i) {
    const int16_t row = static_cast<int16_t>(5 + i);
    std::string shown = console.RowText(row).substr(2, 77);
    // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased and compares equal to "".
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, cases[i].Shown) << "case " << i;
    // Columns 2 to 79 are the whole interior between the frame columns.
    for (int16_t c = 2; c <= 79; ++c) {
      const uint8_t ch = console.ReadCell(row, c).Char;
      EXPECT_TRUE(ch != '\r' && ch != '\n') << "case " << i << " column " << c;
    }
  }
}

TEST_F(HelpViewerTest, ScrolledRowsAreBlankInTheNormalStyle) {
  // Line 18 ends in the underline style; the row that scrolls in after it
  // must not inherit it. Columns 2 and 79 of the interior are only ever
  // filled by the scroll.
  std::vector<std::string> lines(30, "plain");
  lines[17] = "\x1funderlined to the end";
  WriteHelp("U", lines);
  RunUntilIdle("U", {console::KeyDown, console::KeyDown});
  EXPECT_EQ(console.ReadCell(20, 5).Attr, consoletest::kAttrUnderline);  // line 18
  for (int16_t c : {2, 79}) EXPECT_EQ(console.ReadCell(21, c).Attr, consoletest::kAttrNormal) << c;
}

TEST_F(HelpViewerTest, MissingFileIsCreatedEmpty) {
  // Paging keys on an empty file must not move anything or fail.
  RunUntilIdle("NOU", {console::KeyPgDn, console::KeyEnd, console::KeyDown});
  EXPECT_TRUE(std::filesystem::exists(workDir / "AJUDA" / "NOU.HLP"));
  EXPECT_EQ(std::filesystem::file_size(workDir / "AJUDA" / "NOU.HLP"), 0u);
  // Every interior row is blank, framed on both sides.
  for (int16_t r = 5; r <= 21; ++r) EXPECT_EQ(console.RowText(r), "\xba" + std::string(78, ' ') + "\xba");

  // Without the folder nothing is created and the window is still shown.
  std::filesystem::remove_all(workDir / "AJUDA");
  console::ResetState();
  console.PushKey(console::KeyDown);
  console.PushKey(console::KeyEsc);
  // Esc is scripted here, so ShowHelp returns normally instead of throwing.
  console::ShowHelp("NOU");
  EXPECT_FALSE(std::filesystem::exists(workDir / "AJUDA"));
  EXPECT_EQ(console::State().WindowDepth, 0);
}

TEST_F(HelpViewerTest, FileLengthsThatAreNoMultipleOfTheWidth) {
  std::string bytes;
  for (int k = 1; k <= 40; ++k) {
    std::string line = "Linia " + std::string(k < 10 ? "0" : "") + std::to_string(k);
    line.resize(80, ' ');
    bytes += line;
  }
  // 39 bytes more round down to 40 lines; 40 bytes more round up to 41.
  WriteFile("A.HLP", bytes + "Linia 41" + std::string(31, ' '));
  RunUntilIdle("A", {console::KeyEnd});
  EXPECT_EQ(Shown(), Range(24, 40));
  console::ResetState();
  // Adding 40 bytes gives 3240, exactly 40.5 records, which counts as 41 lines, so End shows 25 to
  // 41.
  WriteFile("B.HLP", bytes + "Linia 41" + std::string(32, ' '));
  RunUntilIdle("B", {console::KeyEnd});
  EXPECT_EQ(Shown(), Range(25, 41));
}

TEST_F(HelpViewerTest, AnyBytesAndAnySize) {
  std::string noise;
  // 12345 bytes of varied values, not a multiple of 80, so the last record is partial.
  for (int i = 0; i < 12345; ++i) noise.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  WriteFile("SOROLL.HLP", noise);
  for (int key : {console::KeyPgDn, console::KeyEnd, console::KeyUp, console::KeyPgUp, console::KeyHome,
                  console::KeyDown, console::KeyEsc})
    console.PushKey(key);
  // The scripted keys end with Esc, so the viewer must return after paging through arbitrary
  // bytes.
  console::ShowHelp("SOROLL");
  EXPECT_EQ(console::State().WindowDepth, 0);

  // A large file is read a line at a time.
  const int count = 50000;
  std::string big;
  big.reserve(static_cast<size_t>(count) * 80);
  for (int k = 1; k <= count; ++k) {
    std::string line = "Linia " + std::to_string(k);
    line.resize(80, ' ');
    big += line;
  }
  WriteFile("GRAN.HLP", big);
  console::ResetState();
  RunUntilIdle("GRAN", {console::KeyEnd, console::KeyUp});
  // With 50000 lines End puts the top at 49984, and Up moves it to 49983, showing 49983 to 49999.
  EXPECT_EQ(Shown(), Range(count - 17, count - 1));

  // One line a little over half a record counts as a line.
  WriteFile("CURT.HLP", "Linia 01" + std::string(33, ' '));
  console::ResetState();
  // PgDn on a one-line file changes nothing, and rows 6 to 21 stay blank.
  RunUntilIdle("CURT", {console::KeyPgDn});
  std::vector<int> one(17, 0);
  one[0] = 1;
  EXPECT_EQ(Shown(), one);
}

TEST_F(HelpViewerTest, F1OpensTheGeneralHelpOnTop) {
  WriteNumbered("ESTATS", "Estats", 30);
  WriteNumbered("TOOLMENU", "Menu", 30);
  // F1 opens TOOLMENU on top, and PgDn in that 30-line file clamps its top at 14. The second F1 is
  // ignored there.
  RunUntilIdle("ESTATS", {console::KeyF1, console::KeyPgDn, console::KeyF1});
  EXPECT_EQ(console::State().WindowDepth, 2);  // F1 inside the general help opens nothing more
  EXPECT_EQ(Shown("Menu"), Range(14, 30));

  console::ResetState();
  // Esc closes only the general help. The Down that follows scrolls the ESTATS window, which kept
  // its own position.
  RunUntilIdle("ESTATS", {console::KeyF1, console::KeyPgDn, console::KeyEsc, console::KeyDown});
  EXPECT_EQ(console::State().WindowDepth, 1);
  EXPECT_EQ(Shown("Estats"), Range(2, 18));

  console::ResetState();
  // F1 in TOOLMENU itself opens nothing, so only one window is open.
  RunUntilIdle("TOOLMENU", {console::KeyF1});
  EXPECT_EQ(console::State().WindowDepth, 1);
}

TEST_F(HelpViewerTest, ViewerIgnoresTypeAheadAndHotKeys) {
  WriteNumbered("ESTATS", "Linia", 40);
  int calls = 0;
  // Counts calls so the test can show that Alt+X inside the viewer never reaches the calculator
  // pop-up.
  console::State().CalculatorPopup = [&] {
    ++calls;
    return std::string("5");
  };
  console::State().TypeAhead = "\x1b";  // would close the viewer if it were read
  // Alt+X comes first. If it were handled as a hot key, the pop-up would run and the queued Esc
  // would be read.
  RunUntilIdle("ESTATS", {console::KeyAltX, console::KeyPgDn});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(console::State().TypeAhead, "\x1b");
  EXPECT_EQ(Shown(), Range(18, 34));
}

TEST_F(HelpViewerTest, WindowsRunModeOpensTheDocument) {
  // In WIN run mode ShowHelp opens the topic's .HTM document through the BROWSER command instead
  // of drawing a window.
  config::SessionSettings().RunMode = "WIN";
  WriteFile("ESTATS.HTM", "<html>ajuda</html>");
  const std::string copy = (workDir / "obert.htm").string();
  platform::State().Environment = [copy](const char* name) -> std::string {
    // The %s in the command receives the document path. Copying it to a known file lets the test
    // check which document was opened.
    if (std::string(name) == "BROWSER") return "cp %s '" + copy + "'";
    return std::string();
  };
  PaintPattern();
  const auto before = Snapshot();
  console::ShowHelp("ESTATS");  // reads no key: the script is empty
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "<html>ajuda</html>");
  // Opening the document draws nothing and leaves no window open.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(console::State().WindowDepth, 0);
}

// Where the document cannot be shown (no document; no viewer: BROWSER fails
// and no text browser is on the PATH), F1 shows the topic's help file in the
// viewer instead of doing nothing.
TEST_F(HelpViewerTest, WindowsRunModeWithoutTheDocumentOrAViewerShowsTheHelpFile) {
  config::SessionSettings().RunMode = "WIN";
  WriteNumbered("ESTATS", "Linia", 3);
  // CAP has no .HTM document, while ESTATS has one but cannot be shown because BROWSER fails and
  // PATH holds no browser.
  WriteNumbered("CAP", "Linia", 2);
  WriteFile("ESTATS.HTM", "<html>ajuda</html>");
  platform::State().Environment = [](const char* name) -> std::string {
    if (std::string(name) == "BROWSER") return "/nonexistent/viewer";
    if (std::string(name) == "PATH") return "/nonexistent";
    return std::string();
  };
  for (const char* topic : {"CAP", "ESTATS"}) {
    SCOPED_TRACE(topic);
    console::ResetState();
    RunUntilIdle(topic, {});
    EXPECT_EQ(console::State().WindowDepth, 1) << "the viewer's window";
    EXPECT_EQ(Shown()[0], 1);
    EXPECT_EQ(Shown()[1], 2);
  }
}

}  // namespace
