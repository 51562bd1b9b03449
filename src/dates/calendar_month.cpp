/*
 * Builds a year's tables of month lengths and per-day weekdays, and lays a month out on a six-row
 * text grid from them. ApplyCalendarKey turns a key into a change of the selected day and of
 * quarter, the first month of the three on screen. It returns whether the caller should move the
 * highlight, redraw the quarter, accept, cancel or ignore the key. Every move keeps the year
 * within 1..9999 and returns Ignored, changing nothing, when it would leave that range.
 */
#include "dates/calendar_month.h"

#include "dates/date_arith.h"
#include "numbers/packed_digits.h"
#include "platform/key_codes.h"

namespace dates {

// February follows the Gregorian rule: 1900 has 28 days and 2000 has 29. The other months come
// from MonthLength.
int16_t GregorianMonthLength(int16_t month, int32_t year) {
  if (month != 2) return MonthLength(month, year);
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return leap ? 29 : 28;
}

CalendarYear BuildCalendarYear(int16_t year) {
  CalendarYear tables;
  tables.Year = year;
  for (int16_t m = 1; m <= 12; ++m) {
    tables.Lengths[m - 1] = GregorianMonthLength(m, year);
    // All 31 entries of every month are filled, even days past its length; MonthGrid uses only the
    // first Lengths entries.
    for (int16_t d = 1; d <= 31; ++d) tables.Weekdays[m - 1][d - 1] = DayOfWeek(PackDate(year, m, d));
  }
  return tables;
}

// The first month of the quarter holding month: 5 gives 4 and 12 gives 10.
int16_t QuarterStart(int16_t month) { return static_cast<int16_t>((month - 1) / 3 * 3 + 1); }

// The row counts weeks from the weekday of the 1st. With the 1st on weekday 3, day 6 lands on row
// 1 + (3 + 6 - 2) / 7 = 2. The column puts weekday w at 3w - 2, three columns per weekday.
void DayCell(const CalendarYear& year, int16_t month, int16_t day, int16_t& row, int16_t& column) {
  const int16_t first = year.Weekdays[month - 1][0];
  row = static_cast<int16_t>(1 + (first + day - 2) / 7);
  column = static_cast<int16_t>(3 * year.Weekdays[month - 1][day - 1] - 2);
}

std::array<std::string, 6> MonthGrid(const CalendarYear& year, int16_t month) {
  std::array<std::string, 6> rows;
  rows.fill(std::string(kCalendarWidth, ' '));
  const int16_t length = year.Lengths[month - 1];
  for (int16_t d = 1; d <= length; ++d) {
    int16_t row = 0, column = 0;
    DayCell(year, month, d, row, column);
    if (row < 1 || row > 6) continue;  // only a day of a damaged table could fall outside
    // The tens digit, or a blank for days 1 to 9, goes at column - 1 (0-based) and the units digit
    // just after it.
    rows[row - 1][column - 1] = d < 10 ? ' ' : static_cast<char>('0' + d / 10);
    rows[row - 1][column] = static_cast<char>('0' + d % 10);
  }
  return rows;
}

// Each string is 20 characters, two for each weekday plus a blank, lining up with DayCell's
// three-column spacing. Any code other than the three named takes the last string.
std::string WeekdayInitials(const std::string& languageCode) {
  if (languageCode == "SPA" || languageCode == "GLG") return " L  M  X  J  V  S  D";
  if (languageCode == "OCI") return "DL DT DC DJ DD DS DG";
  return "DL DT DC DJ DV DS DG";
}

bool IsUsableDay(const CalendarDay& day) {
  return day.Year >= 1 && day.Year <= 9999 && day.Month >= 1 && day.Month <= 12 && day.Day >= 1 &&
         day.Day <= GregorianMonthLength(day.Month, day.Year);
}

// The first two bytes of workDate are unpacked as the year and the next two as month and day; a
// date too short or not a real day falls back to today.
CalendarDay CalendarStart(const std::string& workDate, const CalendarDay& today) {
  if (workDate.size() >= 4) {
    auto number = [](const std::string& digits) {
      int value = 0;
      for (char c : digits) value = value * 10 + (c - '0');
      return static_cast<int16_t>(value);
    };
    const CalendarDay day{number(numbers::UnpackDigits(workDate.substr(0, 2))),
                          number(numbers::UnpackDigits(workDate.substr(2, 1))),
                          number(numbers::UnpackDigits(workDate.substr(3, 1)))};
    if (IsUsableDay(day)) return day;
  }
  return today;
}

namespace {

// Day moves: the day changes, then month and year follow in a fixed order.
// The quarter on screen is redrawn when the month leaves it.
CalendarAction MoveDay(CalendarDay& p, int16_t& q, int delta) {
  // Example: with quarter 4 shown, 1 April - 1 becomes 31 March. The day drops below 1, so the
  // month goes to 3, before the quarter. That sets redraw, adds March's 31 days, and moves quarter
  // to 1.
  bool redraw = false;
  int day = p.Day + delta;
  int month = p.Month;
  int year = p.Year;
  if (day < 1) --month;
  if (month < q) {
    if (month < 1) {
      month = 12;
      --year;
    }
    redraw = true;
  }
  // The month was already stepped back, so the day is counted from the end of the previous month.
  if (day < 1) day += GregorianMonthLength(static_cast<int16_t>(month), year);
  const int length = GregorianMonthLength(static_cast<int16_t>(month), year);
  // Forward example: 30 June + 7 gives 37, less June's 30 days is 7 July. July lies past the
  // quarter, so it is redrawn from 7. On 31 December + 1 the month reaches 13 and wraps to January
  // of the next year.
  if (day > length) {
    day -= length;
    ++month;
  }
  if (!redraw && month > q + 2) {
    if (month > 12) {
      month = 1;
      ++year;
    }
    redraw = true;
  }
  // p and q are only written once the new date is known to be in range.
  if (year < 1 || year > 9999) return CalendarAction::Ignored;
  p = {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
  if (!redraw) return CalendarAction::Moved;
  q = QuarterStart(p.Month);
  return CalendarAction::Redraw;
}

// Moves three months with a year wrap, keeping the day where it fits: 31 January plus 3 becomes 30
// April. It always redraws, since the quarter always changes.
CalendarAction MoveQuarter(CalendarDay& p, int16_t& q, int delta) {
  int month = p.Month + delta;
  int year = p.Year;
  if (month < 1) {
    month += 12;
    --year;
  } else if (month > 12) {
    month -= 12;
    ++year;
  }
  if (year < 1 || year > 9999) return CalendarAction::Ignored;
  const int16_t length = GregorianMonthLength(static_cast<int16_t>(month), year);
  p = {static_cast<int16_t>(year), static_cast<int16_t>(month), p.Day > length ? length : p.Day};
  q = QuarterStart(p.Month);
  return CalendarAction::Redraw;
}

// January and December have 31 days: the day always fits.
CalendarAction SetMonth(CalendarDay& p, int16_t& q, int16_t month) {
  p.Month = month;
  if (month >= q && month <= q + 2) return CalendarAction::Moved;
  q = QuarterStart(month);
  return CalendarAction::Redraw;
}

}  // namespace

// Any key not listed returns Ignored and leaves day and quarter untouched.
CalendarAction ApplyCalendarKey(CalendarDay& day, int16_t& quarter, int16_t key) {
  switch (key) {
    case platform::KeyRight:
      return MoveDay(day, quarter, 1);
    case platform::KeyLeft:
      return MoveDay(day, quarter, -1);
    case platform::KeyDown:
      return MoveDay(day, quarter, 7);
    case platform::KeyUp:
      return MoveDay(day, quarter, -7);
    case platform::KeyPgDn:
      return MoveQuarter(day, quarter, 3);
    case platform::KeyPgUp:
      return MoveQuarter(day, quarter, -3);
    case platform::KeyHome:
      return SetMonth(day, quarter, 1);
    case platform::KeyEnd:
      return SetMonth(day, quarter, 12);
    case 'F':
    case 'f':
    case platform::KeyAltF:
      return CalendarAction::Accept;
    case platform::KeyEsc:
      return CalendarAction::Cancel;
    default:
      return CalendarAction::Ignored;
  }
}

}  // namespace dates
