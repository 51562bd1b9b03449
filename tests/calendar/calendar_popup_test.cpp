// The calendar pop-up on a memory console: what it draws, the keys, the
// result and the screen it leaves behind.
#include "calendar/calendar_popup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../dates/site_settings_fixture.h"
#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "dates/date_arith.h"
#include "dates/date_text.h"
#include "platform/memory_console.h"
#include "stepped_console.h"

namespace {

namespace fs = std::filesystem;

// Colours of the styles: h, n, r, rh, u all different.
constexpr uint8_t kAttrHighlight = 15 + 16 * 0;
// Each attribute is foreground + 16 * background of a session colour pair. Pair 1 (7, 1) gives 23
// here; the other two constants use pair 0 (15, 0), giving 15, and pair 4 (14, 4), giving 78.
constexpr uint8_t kAttrNormal = 7 + 16 * 1;
constexpr uint8_t kAttrUnderline = 14 + 16 * 4;

using testsupport::SteppedConsole;

// The session is Catalan with the work date 5 March 2001, so the calendar opens on January to
// March 2001.
class CalendarPopupTest : public DateSettingsTest {
 protected:
  void SetUp() override {
    DateSettingsTest::SetUp();
    platform::State().Sleeper = [](int) {};
    platform::SetActiveConsole(&screen);
    console::ResetState();
    auto& session = config::SessionSettings();
    session.ColourPairs = {{{15, 0}, {7, 1}, {0, 7}, {1, 3}, {14, 4}}};
    session.TempDir = root_.string() + "/";
    session.LanguageCode = "CAT";
    session.WorkDate = dates::PackDate(2001, 3, 5);
  }
  void TearDown() override {
    platform::SetActiveConsole(nullptr);
    console::ResetState();
    DateSettingsTest::TearDown();
  }

  // Fills the screen with a pattern that differs in every cell.
  void PaintPattern() {
    testsupport::PaintPattern(screen);
    // The cursor is parked at row 7, column 11, which closing the calendar must restore.
    screen.MoveCursor(7, 11);
  }
  // The calendar's 22 columns of a screen row.
  std::string Window(int16_t row) const { return screen.RowText(row).substr(58, 22); }
  uint8_t Attr(int16_t row, int16_t column) const { return screen.ReadCell(row, column).Attr; }
  // The absolute cell of day d in the grid of the quarter's i-th month.
  static int16_t DayRow(int i, int gridRow) { return static_cast<int16_t>(1 + 7 * i + 2 + gridRow); }

  SteppedConsole screen;
};

const std::string V = "\xB3";  // the frame's vertical line

// 'F' returns the highlighted day, which starts on the work date.
TEST_F(CalendarPopupTest, DrawsTheQuarterOfTheWorkDateAndReturnsTheChosenDate) {
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  std::string shown[25];
  screen.Steps.push_back([&] {
    for (int16_t r = 1; r <= 24; ++r) shown[r] = Window(r);
    // Each day takes three columns starting at column 60, so Monday starts at 59 + 1 and Tuesday
    // at 59 + 4.
    EXPECT_EQ(Attr(DayRow(2, 2), 59 + 1), kAttrUnderline) << "5 March is the current day";
    EXPECT_EQ(Attr(DayRow(2, 2), 59 + 4), kAttrHighlight) << "6 March is a plain day";
    EXPECT_EQ(Attr(2, 60), kAttrNormal) << "the weekday line";
    EXPECT_EQ(console::State().WindowDepth, 1);
    EXPECT_EQ(screen.CursorSize(), 0) << "the cursor is hidden while the calendar is open";
    screen.PushKey('F');
  });
  screen.SetCursor(25);
  const int16_t style = console::State().CurrentStyle;
  const std::string result = calendar::CalendarPopup();

  // The result is in day, month, year order, padded to ten columns.
  EXPECT_EQ(result, dates::FormatDate(dates::PackDate(2001, 3, 5), 0, "dma"));
  EXPECT_EQ(result, "5/3/2001  ");
  // 22 columns: two corners, seven fill bytes on each side, and the year between blanks.
  EXPECT_EQ(shown[1], "\xDA" + std::string(7, '\xC4') + " 2001 " + std::string(7, '\xC4') + "\xBF");
  EXPECT_EQ(shown[2], V + "DL DT DC DJ DV DS DG" + V);
  EXPECT_EQ(shown[3], V + "       GENER        " + V);
  // 1 January 2001 is a Monday.
  EXPECT_EQ(shown[4], V + " 1  2  3  4  5  6  7" + V);
  EXPECT_EQ(shown[8], V + "29 30 31            " + V);
  EXPECT_EQ(shown[10], V + "       FEBRER       " + V);
  EXPECT_EQ(shown[15], V + "26 27 28            " + V);
  EXPECT_EQ(shown[17], V + "        MAR\x80        " + V) << "upper-cased with its accent";
  EXPECT_EQ(shown[18], V + "          1  2  3  4" + V);
  EXPECT_EQ(shown[22], V + "26 27 28 29 30 31   " + V);
  EXPECT_EQ(shown[24], "\xC0" + std::string(20, '\xC4') + "\xD9");

  // The cells, cursor position and size, window depth and style are all back as they were before
  // opening.
  EXPECT_EQ(screen.Cells(), before) << "the screen under the calendar comes back";
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorColumn(), 11);
  EXPECT_EQ(screen.CursorSize(), 25);
  EXPECT_EQ(console::State().WindowDepth, 0);
  EXPECT_EQ(console::State().CurrentStyle, style);
  EXPECT_TRUE(console::State().StyleStack.empty());
}

// While open, the calendar puts its own exit-key set in place of the caller's. PgDn is in it and
// Enter is not, so Enter does nothing and Right only moves the highlight before Escape.
TEST_F(CalendarPopupTest, EscapeReturnsNothingAndRestoresTheExitKeysAndTheScreen) {
  console::SetKeySet("a", "d,1b");
  const std::string keys = console::State().ExitKeys;
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  screen.Steps.push_back([&] {
    int16_t result = 0;
    EXPECT_TRUE(console::FindExitKey(console::KeyPgDn, result)) << "the calendar's own keys are set";
    EXPECT_FALSE(console::FindExitKey(console::KeyEnter, result));
    screen.PushKey(console::KeyEnter);  // not a calendar key: nothing happens
    screen.PushKey(console::KeyRight);
    screen.PushKey(console::KeyEsc);
  });
  EXPECT_EQ(calendar::CalendarPopup(), "");
  EXPECT_EQ(screen.Cells(), before);
  EXPECT_EQ(console::State().ExitKeys, keys);
  // The caller's set is back, and the saved-set depth returns to 0.
  EXPECT_EQ(console::State().SavedExitKeyDepth, 0);
}

// Right from 31 December 2001 crosses into 2002 and redraws January to March 2002. Left comes back
// to December, and Alt-F returns that day unpadded, as it already fills ten columns.
TEST_F(CalendarPopupTest, MovesTheHighlightAndRedrawsAnotherQuarter) {
  config::SessionSettings().WorkDate = dates::PackDate(2001, 12, 31);
  std::string top, title, firstRow;
  screen.Steps.push_back([&] {
    EXPECT_EQ(Window(17), V + "      DESEMBRE      " + V);
    // 31 December 2001 is a Monday in the sixth grid row of the quarter's third month.
    EXPECT_EQ(Attr(DayRow(2, 6), 59 + 1), kAttrUnderline) << "31 December, the sixth row";
    screen.PushKey(console::KeyRight);
  });
  screen.Steps.push_back([&] {
    top = Window(1);
    title = Window(3);
    firstRow = Window(4);
    // 1 January 2002 is a Tuesday; the 31st is no longer highlighted.
    EXPECT_EQ(Attr(DayRow(0, 1), 59 + 4), kAttrUnderline);
    // 1 January 2002 is a Tuesday, at column 63. The Monday cell before it is blank and keeps the
    // plain style.
    EXPECT_EQ(Attr(DayRow(0, 1), 59 + 1), kAttrHighlight) << "the blank Monday before the 1st";
    screen.PushKey(console::KeyLeft);
  });
  screen.Steps.push_back([&] {
    // substr(8, 6) skips the corner and the seven fill bytes, leaving the year with a blank on
    // each side.
    EXPECT_EQ(Window(1).substr(8, 6), " 2001 ");
    EXPECT_EQ(Attr(DayRow(2, 6), 59 + 1), kAttrUnderline);
    screen.PushKey(console::KeyAltF);
  });
  EXPECT_EQ(calendar::CalendarPopup(), "31/12/2001");
  EXPECT_EQ(top.substr(8, 6), " 2002 ");
  EXPECT_EQ(title, V + "       GENER        " + V);
  EXPECT_EQ(firstRow, V + "    1  2  3  4  5  6" + V);
}

// Each language has its own weekday initials and month names, checked here on the weekday line and
// the March title. The language is set before each opening.
TEST_F(CalendarPopupTest, LanguagesGiveTheirInitialsAndMonthNames) {
  struct Case {
    const char* language;
    const char* initials;
    const char* march;
  } cases[] = {
      {"SPA", " L  M  X  J  V  S  D", "       MARZO        "},
      {"GLG", " L  M  X  J  V  S  D", "       MAR\x80O        "},
      {"OCI", "DL DT DC DJ DD DS DG", "        MAR\x80        "},
  };
  for (const Case& c : cases) {
    config::SessionSettings().LanguageCode = c.language;
    std::string initials, march;
    screen.Steps.push_back([&] {
      initials = Window(2);
      march = Window(17);
      screen.PushKey(console::KeyEsc);
    });
    EXPECT_EQ(calendar::CalendarPopup(), "") << c.language;
    EXPECT_EQ(initials, V + c.initials + V) << c.language;
    EXPECT_EQ(march, V + c.march + V) << c.language;
  }
}

TEST_F(CalendarPopupTest, AnUnusableWorkDateStartsOnToday) {
  // Today is read once before the loop, so all three openings must land on that same day.
  const dates::CalendarDay today = calendar::Today();
  const std::string expected =
      dates::FormatDate(dates::PackDate(today.Year, today.Month, today.Day), 0, "dma");
  for (const std::string& workDate :
       {std::string(), dates::PackDate(2001, 13, 5), dates::PackDate(2001, 2, 30)}) {
    config::SessionSettings().WorkDate = workDate;
    screen.Steps.push_back([&] {
      // substr(9, 4) is just the four digits of the year.
      EXPECT_EQ(Window(1).substr(9, 4), std::to_string(today.Year));
      screen.PushKey('f');
    });
    EXPECT_EQ(calendar::CalendarPopup(), expected);
  }
}

// Down moves the highlight a week, from 5 to 12 March. The chosen date is then typed as keys after
// the hot key, padded to ten columns with one blank.
TEST_F(CalendarPopupTest, AltCFromAKeyWaitTypesTheDateIntoWhatReadsNext) {
  console::State().CalendarPopup = calendar::CalendarPopup;
  PaintPattern();
  const std::vector<platform::Cell> before = screen.Cells();
  screen.PushKey(console::KeyAltC);
  screen.Steps.push_back([&] {
    EXPECT_EQ(console::State().WindowDepth, 1);
    screen.PushKey(console::KeyAltC);  // inside its own pop-up: a plain key
    screen.PushKey(console::KeyDown);
  });
  screen.Steps.push_back([&] {
    EXPECT_EQ(console::State().WindowDepth, 1) << "never opened twice";
    screen.PushKey('F');
  });
  EXPECT_EQ(console::WaitKey(), console::KeyAltC) << "the hot key itself comes first";
  EXPECT_EQ(screen.Cells(), before);
  std::string typed;
  for (int16_t key; (key = console::ReadKey()) != 0;) typed += static_cast<char>(key);
  EXPECT_EQ(typed, "12/3/2001 ");
  EXPECT_EQ(console::State().InCalendar, 0);
}

}  // namespace
