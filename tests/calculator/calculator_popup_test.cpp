// The calculator pop-up on a memory console: its box and tape, the figure it
// returns, its tape file, its moves and the screen it leaves behind.
#include "calculator/calculator_popup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../numbers/site_settings_fixture.h"
#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "numbers/calculator_engine.h"
#include "numbers/calculator_tape.h"
#include "platform/memory_console.h"
#include "stepped_console.h"

namespace {

namespace fs = std::filesystem;

using testsupport::SteppedConsole;

// One byte, which Figure puts at both ends of every tape and entry line.
const std::string V = "\xB3";
// Twenty-four fill bytes. With a corner byte at each end every border is 26 bytes, the width Box
// cuts from a row, so a border compares as a whole.
const std::string H24(24, '\xC4');
const std::string TopBorder = "\xDA" + H24 + "\xBF";
const std::string MiddleBorder = "\xC3" + H24 + "\xB4";
const std::string BottomBorder = "\xC0" + H24 + "\xD9";

// Each test gets site settings, a fresh memory console made the active one, console and session
// state reset, and a terminal directory for the tape file.
class CalculatorPopupTest : public SiteSettingsTest {
 protected:
  void SetUp() override {
    SiteSettingsTest::SetUp();
    // The user's settings make the comma the decimal character and the dot the thousands
    // separator. That is why "12.5" typed shows as "12,5" and 1234567.5 shows as "1.234.567,5".
    WriteDorvIni("[Usuari]\nDecCaracter=,\nMilCaracter=.");
    // Any pause the code asks for returns at once.
    platform::State().Sleeper = [](int) {};
    // The pop-up draws into this memory console, where the steps read it back.
    platform::SetActiveConsole(&screen);
    console::ResetState();
    config::ResetSessionSettings();
    auto& session = config::SessionSettings();
    session.ColourPairs = {{{15, 0}, {7, 1}, {0, 7}, {1, 3}, {14, 4}}};
    // The tape is kept in the terminal directory, which is created here so the pop-up can write
    // WRKCALC.TMP into it.
    session.TempDir = root_.string() + "/";
    fs::create_directories(root_ / "TERM01");
    session.TerminalDir = root_.string() + "/TERM01/";
  }
  void TearDown() override {
    // The console is detached before the state is reset, so nothing after this test reaches the
    // fixture's console.
    platform::SetActiveConsole(nullptr);
    console::ResetState();
    config::ResetSessionSettings();
    SiteSettingsTest::TearDown();
  }

  fs::path TapeFile() const { return root_ / "TERM01" / "WRKCALC.TMP"; }
  // Reads the whole tape file byte for byte. A missing file gives an empty string.
  std::string ReadTapeFile() const {
    std::ifstream in(TapeFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Fails the test when the tape does not parse, and returns the record as the reader left it.
  numbers::CalculatorRecord SavedRecord() const {
    numbers::CalculatorRecord record;
    EXPECT_TRUE(numbers::ReadCalculatorTape(ReadTapeFile(), record));
    return record;
  }

  void PaintPattern() {
    testsupport::PaintPattern(screen);
    // The cursor is parked at row 12, column 40, which a closing pop-up must give back.
    screen.MoveCursor(12, 40);
  }
  // 26 columns of a row from a column.
  std::string Box(int16_t row, int16_t column = 1) const {
    // Columns are counted from 1, so column 1 starts at index 0.
    return screen.RowText(row).substr(column - 1, 26);
  }
  // Whether the cells of a rectangle are those of a snapshot.
  bool SameCells(const std::vector<platform::Cell>& before, int16_t top, int16_t left, int16_t bottom,
                 int16_t right) const {
    // The snapshot holds 80 cells per row in row order, so cell (r, c) is at (r - 1) * 80 + (c -
    // 1). For example, row 2, column 1 is index 80.
    for (int16_t r = top; r <= bottom; ++r)
      for (int16_t c = left; c <= right; ++c)
        if (!(screen.ReadCell(r, c) == before[(r - 1) * 80 + (c - 1)])) return false;
    return true;
  }
  static std::string Figure(const std::string& text, const std::string& end = "  ") {
    // Right-aligns the text in 22 columns and adds a two-column marker, 26 columns in all with
    // both end bytes. For example, "12,5" gets 18 blanks, and " +" marks a tape line ended by +.
    return V + std::string(22 - text.size(), ' ') + text + end + V;
  }

  SteppedConsole screen;
};

// An empty tape draws a three-row box at rows 23 to 25, columns 1 to 26. Escape then returns no
// figure but still saves the state.
TEST_F(CalculatorPopupTest, FirstOpeningShowsAnEmptyTapeAndSavesTheStateOnEscape) {
  // A set of exit keys is installed first, so the test can see it cleared while the pop-up runs
  // and brought back after.
  console::SetKeySet("a", "d,1b");
  const std::string exitKeys = console::State().ExitKeys;
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  // A cursor size of 25 is hidden (0) while the pop-up is open and must come back on closing.
  screen.SetCursor(25);
  screen.Steps.push_back([&] {
    EXPECT_EQ(Box(23), TopBorder) << "the box of an empty tape";
    EXPECT_EQ(Box(24), Figure("0"));
    EXPECT_EQ(Box(25), BottomBorder);
    EXPECT_TRUE(SameCells(before, 1, 1, 22, 80)) << "nothing is drawn above an empty tape";
    EXPECT_TRUE(SameCells(before, 23, 27, 25, 80));
    EXPECT_TRUE(console::State().ExitKeys.empty()) << "no exit keys while the calculator runs";
    EXPECT_EQ(screen.CursorSize(), 0);
    // The tape file already exists while the pop-up is open.
    EXPECT_TRUE(fs::exists(TapeFile())) << "created when missing";
    screen.PushKey(console::KeyEsc);
  });
  EXPECT_EQ(calculator::CalculatorPopup(), "");
  EXPECT_EQ(screen.Cells(), before);
  EXPECT_EQ(screen.CursorRow(), 12);
  EXPECT_EQ(screen.CursorColumn(), 40);
  EXPECT_EQ(screen.CursorSize(), 25);
  EXPECT_EQ(console::State().ExitKeys, exitKeys);
  EXPECT_EQ(console::State().WindowDepth, 0);
  EXPECT_TRUE(console::State().StyleStack.empty());
  // Nothing was typed, so the saved record equals a default one.
  EXPECT_EQ(SavedRecord(), numbers::CalculatorRecord{});
}

// The tape grows upward: each tape line pushes the top border one row higher, here from row 23 to
// row 19 for three lines, while the entry line stays on row 24. 'F' returns 19,75 as "1975", in
// hundredths with no separator.
TEST_F(CalculatorPopupTest, AddsOnTheTapeAndReturnsTheFigureInHundredths) {
  screen.PushText("12.5+7.25=");
  std::string rows[26];
  screen.Steps.push_back([&] {
    // Rows 18 to 25 are copied before 'F' closes the pop-up and restores them.
    for (int16_t r = 18; r <= 25; ++r) rows[r] = Box(r);
    screen.PushKey('F');
  });
  EXPECT_EQ(calculator::CalculatorPopup(), "1975");
  EXPECT_EQ(rows[19], TopBorder);
  EXPECT_EQ(rows[20], Figure("12,5", " +"));
  EXPECT_EQ(rows[21], Figure("7,25", " ="));
  EXPECT_EQ(rows[22], Figure("19,75", "  "));
  EXPECT_EQ(rows[23], MiddleBorder);
  EXPECT_EQ(rows[24], Figure("19,75"));
  EXPECT_EQ(rows[25], BottomBorder);
  EXPECT_EQ(SavedRecord().FirstVisibleSlot, 20);
}

// The two steps run in turn: the first after the number is typed, the second after C and 10/3=
// have gone through.
TEST_F(CalculatorPopupTest, ThousandsAndTheUsersDecimalCharacterOnTheEntryLine) {
  screen.PushText("1234567.5");
  std::string entry;
  screen.Steps.push_back([&] {
    entry = Box(24);
    screen.PushText("C10/3=");
  });
  screen.Steps.push_back([&] {
    // 10 / 3 shows 14 digits after the decimal comma.
    EXPECT_EQ(Box(24), Figure("3,33333333333333"));
    screen.PushKey(console::KeyEsc);
  });
  calculator::CalculatorPopup();
  EXPECT_EQ(entry, Figure("1.234.567,5"));
}

// The first session closes with 2 * pending and 3 half typed. The second reopens with both, so =
// gives 6 and f returns "600".
TEST_F(CalculatorPopupTest, APendingOperationAndAHalfTypedNumberSurviveClosing) {
  screen.PushText("2*3");
  screen.PushKey(console::KeyEsc);
  EXPECT_EQ(calculator::CalculatorPopup(), "");
  screen.Steps.push_back([&] {
    EXPECT_EQ(Box(24), Figure("3"));
    EXPECT_EQ(Box(22), Figure("2", " *"));
    screen.PushText("=f");
  });
  EXPECT_EQ(calculator::CalculatorPopup(), "600");
}

// Left from column 1 sends the box to columns 55 to 80, Right from there brings it back to column
// 1, and Ctrl-Right moves it one column on to column 2. Each move restores the cells the box
// leaves.
TEST_F(CalculatorPopupTest, MovesAcrossTheScreenAndWrapsAround) {
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  screen.PushText("7+");
  screen.PushKey(console::KeyLeft);
  screen.Steps.push_back([&] {
    EXPECT_TRUE(SameCells(before, 1, 1, 25, 54)) << "the old place is restored";
    EXPECT_EQ(Box(24, 55), Figure("7"));
    EXPECT_EQ(Box(22, 55), Figure("7", " +"));
    screen.PushKey(console::KeyRight);
  });
  screen.Steps.push_back([&] {
    EXPECT_TRUE(SameCells(before, 1, 27, 25, 80));
    EXPECT_EQ(Box(24, 1), Figure("7"));
    screen.PushKey(console::KeyCtrlRight);
  });
  screen.Steps.push_back([&] {
    EXPECT_TRUE(SameCells(before, 1, 1, 25, 1));
    EXPECT_EQ(Box(25, 2), BottomBorder);
    screen.PushKey(console::KeyEsc);
  });
  calculator::CalculatorPopup();
  EXPECT_EQ(screen.Cells(), before);
  // The column saved in the record is where the next opening draws the box.
  EXPECT_EQ(SavedRecord().WindowColumn, 2) << "it reopens where it was left";
}

// Two C keys clear the tape, and the rows the taller box covered are restored as it shrinks back
// to three rows.
TEST_F(CalculatorPopupTest, ClearingTheTapeBringsBackTheScreenAboveIt) {
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  screen.PushText("1+2=");
  screen.Steps.push_back([&] {
    EXPECT_EQ(Box(19), TopBorder);
    screen.PushText("CC");
  });
  screen.Steps.push_back([&] {
    EXPECT_TRUE(SameCells(before, 1, 1, 22, 80));
    EXPECT_EQ(Box(23), TopBorder);
    EXPECT_EQ(Box(24), Figure("0"));
    screen.PushKey(console::KeyEsc);
  });
  calculator::CalculatorPopup();
  EXPECT_EQ(screen.Cells(), before);
}

// 5 / 0 shows 0 with an E marker and beeps once. Typing 2 and = then gives 2, which 'F' returns as
// "250".
TEST_F(CalculatorPopupTest, DivisionByZeroShowsAMarkAndTheCalculatorGoesOn) {
  screen.PushText("5/0=");
  screen.Steps.push_back([&] {
    EXPECT_EQ(Box(24), Figure("0", " E"));
    EXPECT_EQ(screen.Beeps(), 1);
    screen.PushText("2");
  });
  screen.Steps.push_back([&] {
    EXPECT_EQ(Box(24), Figure("2")) << "the mark goes with the next key";
    screen.PushText("=F");
  });
  EXPECT_EQ(calculator::CalculatorPopup(), "250");
}

TEST_F(CalculatorPopupTest, ADamagedTapeStartsAfreshAndIsReplacedWhenClosing) {
  // Garbage bytes of an explicit length, and a short comma list. Each one makes the pop-up start
  // on an empty tape.
  for (const std::string& bytes : {std::string("\x01\x02garbage\"", 10), std::string("55,13,")}) {
    {
      std::ofstream out(TapeFile(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    screen.Steps.push_back([&] {
      EXPECT_EQ(Box(23), TopBorder);
      EXPECT_EQ(Box(24), Figure("0"));
      screen.PushText("4");
      screen.PushKey(console::KeyEsc);
    });
    EXPECT_EQ(calculator::CalculatorPopup(), "");
    numbers::CalculatorRecord expected;
    // The expected record is the engine's state after the one key typed, since the pop-up
    // overwrites the damaged tape on Escape.
    numbers::ApplyCalculatorKey(expected, '4');
    EXPECT_EQ(SavedRecord(), expected);
  }
}

// With a terminal directory that does not exist, the pop-up still computes 3 * 4 and Alt-F returns
// "1200". The directory is not created.
TEST_F(CalculatorPopupTest, WorksWithoutATerminalDirectoryToKeepItsTape) {
  config::SessionSettings().TerminalDir = (root_ / "missing").string() + "/";
  screen.PushText("3*4=");
  screen.PushKey(console::KeyAltF);
  EXPECT_EQ(calculator::CalculatorPopup(), "1200");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// The pop-up opened by Alt-X from ReadKey sets its own exit keys. On closing, the form's keys,
// results and saved-set depth are all as they were.
TEST_F(CalculatorPopupTest, TheExitKeysOfAFormHoldingTheSaveSlotComeBack) {
  console::SetKeySet("a", "1b");
  // Saves the previous set in the one slot, which makes SavedExitKeyDepth 1.
  console::SetKeySet("+ea", "d,1b,3e00");  // as a form does around its field
  const console::ConsoleState before = console::State();
  console::State().CalculatorPopup = calculator::CalculatorPopup;
  screen.PushKey(console::KeyAltX);
  screen.PushText("4");
  screen.PushKey(console::KeyEsc);
  // Escape closed the pop-up with no figure, so only the hot key is read.
  EXPECT_EQ(console::ReadKey(), console::KeyAltX);
  EXPECT_EQ(console::State().ExitKeys, before.ExitKeys);
  EXPECT_EQ(console::State().ExitKeyResults, before.ExitKeyResults);
  EXPECT_EQ(console::State().SavedExitKeyDepth, 1);
  // Popping gives back the set installed first, which finds Esc and not Enter.
  console::SetKeySet("-", "");  // the form's own restore still finds its saved set
  int16_t result = 0;
  EXPECT_TRUE(console::FindExitKey(console::KeyEsc, result));
  EXPECT_FALSE(console::FindExitKey(console::KeyEnter, result));
}

// The figure chosen with 'F' is queued as keys after the hot key, so the next reads spell "1250".
// The screen is restored before WaitKey returns.
TEST_F(CalculatorPopupTest, AltXFromAKeyWaitTypesTheFigureIntoWhatReadsNext) {
  console::State().CalculatorPopup = calculator::CalculatorPopup;
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  screen.PushKey(console::KeyAltX);
  screen.PushText("12");
  screen.PushKey(console::KeyAltX);  // inside its own pop-up: a plain key, ignored
  screen.PushText(".5");
  screen.Steps.push_back([&] {
    EXPECT_EQ(console::State().WindowDepth, 1) << "never opened twice";
    screen.PushKey('F');
  });
  EXPECT_EQ(console::WaitKey(), console::KeyAltX) << "the hot key itself comes first";
  EXPECT_EQ(screen.Cells(), before) << "the screen under the calculator is back";
  std::string typed;
  // Reads the queued keys until ReadKey gives 0.
  for (int16_t key; (key = console::ReadKey()) != 0;) typed += static_cast<char>(key);
  EXPECT_EQ(typed, "1250");
  EXPECT_EQ(console::State().InCalculator, 0);
}

}  // namespace
