/*
 * Shows a quarter of a calendar year in a framed window at the screen's right edge, and lets keys
 * move a marked day until a date is chosen or the pop-up is cancelled. CalendarPopup keeps the
 * current day, the quarter and the built CalendarYear. ApplyCalendarKey moves the day and the
 * quarter. Only a Redraw action makes DrawQuarter paint the months again, and the year is rebuilt
 * first when the day has crossed into another year. Positions inside the window are relative to
 * it, and each month takes seven rows below the weekday line.
 */
#include "calendar/calendar_popup.h"

#include <ctime>

#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/style.h"
#include "console/window_stack.h"
#include "dates/date_arith.h"
#include "dates/date_text.h"
#include "entry/line_editor.h"
#include "platform/console.h"

namespace calendar {

namespace {

// These are absolute screen coordinates: rows 1 to 24 and columns 59 to 80.
constexpr int16_t kTop = 1, kLeft = 59, kBottom = 24, kRight = 80;
constexpr const char* kCalendarKeys = "4d00,4b00,5000,4800,5100,4900,4700,4f00,2100,1b";

void Write(std::string_view text) { platform::ActiveConsole().WriteText(text); }

// Right-aligned in two cells without a leading zero: 7 gives " 7" and 23 gives "23".
std::string TwoDigits(int16_t day) {
  std::string text(2, ' ');
  if (day >= 10) text[0] = static_cast<char>('0' + day / 10);
  text[1] = static_cast<char>('0' + day % 10);
  return text;
}

// Title row of the i-th month of the quarter (relative to the window).
int16_t TitleRow(int i) { return static_cast<int16_t>(7 * i + 2); }

// The year in the top frame line, the weekday line and the three months of
// the quarter.
void DrawQuarter(const dates::CalendarYear& year, int16_t quarter) {
  const int16_t inner = static_cast<int16_t>(console::LastColumn() - console::FirstColumn() + 1);
  console::SetStyle("n");
  // The year is centred on the frame's top line (row 0) as six characters: a blank, the year
  // right-aligned in four, then a blank.
  console::Locate(0, static_cast<int16_t>((console::LastColumn() - console::FirstColumn() - 5) / 2 + 1));
  std::string digits = std::to_string(year.Year);
  Write(" " + std::string(4 - digits.size(), ' ') + digits + " ");
  console::Locate(1, 1);
  Write(dates::WeekdayInitials(config::SessionSettings().LanguageCode));
  for (int i = 0; i < 3; ++i) {
    const int16_t month = static_cast<int16_t>(quarter + i);
    const int16_t row = TitleRow(i);
    console::SetStyle("n");
    console::Locate(row, 1);
    platform::ActiveConsole().WriteBlanks(inner);
    const std::string name =
        entry::UpperText(dates::FormatDate(dates::PackDate(year.Year, month, 1), 2, "m"));
    // Centred in the inner width, for example an inner width of 20 and a 7-letter name start at
    // (20 - 7) / 2 + 1 = 7.
    console::Locate(row, static_cast<int16_t>((inner - static_cast<int16_t>(name.size())) / 2 + 1));
    Write(name);
    console::SetStyle("h");
    const std::array<std::string, 6> grid = dates::MonthGrid(year, month);
    // Cell by cell: the columns between the cells keep the window's colours.
    for (int16_t r = 0; r < 6; ++r) {
      // Grid cells are two characters wide and three columns apart, at columns 1, 4, 7 and so on;
      // only the cells get the highlight style.
      for (int16_t c = 1; c < dates::kCalendarWidth; c += 3) {
        console::Locate(static_cast<int16_t>(row + 1 + r), c);
        Write(std::string_view(grid[r]).substr(c - 1, 2));
      }
    }
  }
}

void WriteDay(const dates::CalendarYear& year, int16_t quarter, const dates::CalendarDay& day) {
  int16_t row = 0, column = 0;
  dates::DayCell(year, day.Month, day.Day, row, column);
  // DayCell gives the row within the month and the column; adding the title row of the month's
  // place in the quarter turns that row into a window row.
  console::Locate(static_cast<int16_t>(TitleRow(day.Month - quarter) + row), column);
  Write(TwoDigits(day.Day));
}

}  // namespace

dates::CalendarDay Today() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // When localtime fails, 1 January 2000 is returned.
  if (local == nullptr) return {2000, 1, 1};
  return {static_cast<int16_t>(local->tm_year + 1900), static_cast<int16_t>(local->tm_mon + 1),
          static_cast<int16_t>(local->tm_mday)};
}

std::string CalendarPopup() {
  platform::Console& con = platform::ActiveConsole();
  console::SetKeySet("+ea", kCalendarKeys);
  console::SetStyle("+n");
  const int cursorSize = con.CursorSize();
  con.SetCursor(0);
  const int16_t depth = console::State().WindowDepth;
  console::PushWindow(kTop, kLeft, kBottom, kRight);
  // The window counts as opened only when the stack grew; otherwise the empty text is returned
  // once the settings are restored.
  const bool opened = console::State().WindowDepth != depth;

  std::string result;
  if (opened) {
    console::DrawFrame(console::FrameSingle);
    dates::CalendarDay day = dates::CalendarStart(config::SessionSettings().WorkDate, Today());
    int16_t quarter = dates::QuarterStart(day.Month);
    dates::CalendarYear year = dates::BuildCalendarYear(day.Year);
    DrawQuarter(year, quarter);
    for (;;) {
      // The day is underlined while a key is awaited, then rewritten in the style restored by "-",
      // so a move never leaves two marked days.
      console::SetStyle("+u");
      WriteDay(year, quarter, day);
      const int16_t key = console::WaitKey();
      console::SetStyle("-");
      WriteDay(year, quarter, day);
      const dates::CalendarAction action = dates::ApplyCalendarKey(day, quarter, key);
      if (action == dates::CalendarAction::Accept) {
        result = dates::FormatDate(dates::PackDate(day.Year, day.Month, day.Day), 0, "dma");
        break;
      }
      if (action == dates::CalendarAction::Cancel) break;
      if (action == dates::CalendarAction::Redraw) {
        // The year is rebuilt only when the day has moved into another year; moves within the same
        // year reuse it.
        if (year.Year != day.Year) year = dates::BuildCalendarYear(day.Year);
        DrawQuarter(year, quarter);
      }
    }
    console::PopWindow();
  }
  con.SetCursor(cursorSize);
  console::SetStyle("-");
  console::SetKeySet("-", "");
  return result;
}

}  // namespace calendar
