/*
 * Implements a keyboard calculator over a CalculatorRecord. ApplyCalculatorKey takes one key,
 * applies it to a copy of the record through small helpers for typing, operations, percent,
 * rounding and clearing, and keeps the copy only when the display still fits its mask and the
 * accumulator is finite, so a refused key leaves the state untouched. DisplayValue with Point and
 * Decimals describes the figure shown; operators fold it into Accumulator under the pending
 * operation and push lines onto a fixed-size tape. The exported functions convert between doubles
 * and the decimal figures shown or returned.
 */
#include "numbers/calculator_engine.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/key_codes.h"

namespace numbers {

namespace {

// Every figure mask's integer part is a right-hand piece of this 21-character pattern with 16
// digit positions; IntegerChars picks how much of it is left after point and decimals.
constexpr const char* kIntegerPositions = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
constexpr int kIntegerChars = 21;

double Power10(int n) { return std::pow(10.0, n); }

// Decimal digits of a whole, non-negative double (its exact value).
std::string WholeDigits(double x) {
  // 400 bytes hold the digits of any finite double, whose largest values have 309 integer digits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", x);
  return buffer;
}

// Integer positions of the mask that are left for point and decimals; may be
// below 1 when nothing is left.
int IntegerChars(int16_t point, int16_t decimals) { return kIntegerChars - (point ? 1 : 0) - decimals; }

// The whole part of a scaled figure. A figure that is a whole number but for
// the error of binary fractions (0.29 x 100 = 28.999...) counts as that
// whole number.
double WholePart(double x) {
  const double nearest = std::nearbyint(x);
  // The tolerance is four units in the last place, relative to the figure's size or to 1 if
  // larger; anything farther from a whole number is cut toward zero, so 28.9 gives 28 and -2.5
  // gives -2.
  if (std::fabs(x - nearest) <= 4 * DBL_EPSILON * std::fmax(std::fabs(x), 1.0)) return nearest;
  return std::trunc(x);
}

void AppendTapeLine(CalculatorRecord& r, double value, int16_t point, int16_t decimals,
                    const std::string& key) {
  // The visible start counts down by one per added line but stops at slot 2; the shift below drops
  // the oldest line in slot 0.
  if (r.FirstVisibleSlot > 2) --r.FirstVisibleSlot;
  for (int i = 0; i + 1 < kTapeSlots; ++i) r.Tape[i] = r.Tape[i + 1];
  // An empty key gives the blank operation used for the result line after '='.
  r.Tape[kTapeSlots - 1] = {value, point, decimals, key.empty() ? ' ' : key[0]};
}

void StartNumber(CalculatorRecord& r) {
  // Only the first digit or point of a number clears the shown figure; later ones extend it.
  if (r.Entering) return;
  r.DisplayValue = 0;
  r.Point = 0;
  r.Decimals = 0;
}

void TypeDigit(CalculatorRecord& r, int digit) {
  StartNumber(r);
  if (!r.Point) {
    // Without a point each digit shifts the figure left: 12 then 3 gives 123.
    r.DisplayValue = r.DisplayValue * 10 + digit;
  } else {
    ++r.Decimals;
    const double scale = Power10(r.Decimals);
    // After the point the digit adds digit / 10^Decimals (1.5 then 2 adds 0.02); the rounding
    // below only runs while the scaled figure is under 9e15, where every whole number is exact in
    // a double.
    r.DisplayValue = r.DisplayValue + digit / scale;
    // The double nearest to the decimal figure typed: 0.1 + 0.02 would
    // otherwise be 0.12000000000000001.
    if (std::fabs(r.DisplayValue) * scale < 9e15)
      r.DisplayValue = std::nearbyint(r.DisplayValue * scale) / scale;
  }
  // -1 marks a number being typed; the record's flags use -1 for set and 0 for clear.
  r.Entering = -1;
}

void TypePoint(CalculatorRecord& r) {
  StartNumber(r);
  // A second point changes nothing but still counts as typing.
  if (!r.Point) {
    r.Point = -1;
    r.Decimals = 0;
  }
  r.Entering = -1;
}

CalculatorAction Backspace(CalculatorRecord& r) {
  if (!r.Entering) return CalculatorAction::Ignored;  // no digit typed to remove
  if (!r.Point) {
    // Drops the last integer digit: 123 becomes WholePart(12.3) = 12.
    r.DisplayValue = WholePart(r.DisplayValue / 10);
  } else if (--r.Decimals < 0) {
    r.Point = 0;
    r.Decimals = 0;
  } else {
    const double scale = Power10(r.Decimals);
    // Cuts to the remaining decimals: 1.25 with Decimals now 1 gives WholePart(12.5) / 10 = 1.2.
    r.DisplayValue = WholePart(r.DisplayValue * scale) / scale;
  }
  // A figure erased down to zero counts as not typed, so the next digit starts afresh and '=' is
  // ignored.
  r.Entering = r.DisplayValue != 0 ? -1 : 0;
  return CalculatorAction::Entry;
}

void Operate(CalculatorRecord& r, const std::string& key) {
  const std::string& pending = r.PendingOperation;
  // The pending operation folds the shown figure into the accumulator; with none the figure starts
  // a new one. Dividing by zero gives an infinite or NaN accumulator, which ApplyCalculatorKey
  // refuses.
  if (pending == "+")
    r.Accumulator += r.DisplayValue;
  else if (pending == "-")
    r.Accumulator -= r.DisplayValue;
  else if (pending == "*")
    r.Accumulator *= r.DisplayValue;
  else if (pending == "/")
    r.Accumulator /= r.DisplayValue;
  else
    r.Accumulator = r.DisplayValue;
  // The tape gets the figure entered with the key that followed it; the display then shows the
  // running total with its decimals recomputed.
  AppendTapeLine(r, r.DisplayValue, r.Point, r.Decimals, key);
  r.DisplayValue = r.Accumulator;
  NormaliseDecimals(r.DisplayValue, r.Point, r.Decimals);
  // '=' adds a second line holding the result with a blank operation and ends the chain; any other
  // operator becomes the pending one.
  if (key == "=") {
    AppendTapeLine(r, r.DisplayValue, r.Point, r.Decimals, "");
    r.PendingOperation.clear();
  } else {
    r.PendingOperation = key;
  }
  r.Entering = 0;
  r.Cleared = 0;
  r.LastKey = key;
}

void Percent(CalculatorRecord& r) {
  AppendTapeLine(r, r.DisplayValue, r.Point, r.Decimals, "%");
  // After + or - the figure becomes that percentage of the accumulator: 200 + 10 % shows 20, and =
  // then gives 220.
  if (r.PendingOperation == "+" || r.PendingOperation == "-")
    r.DisplayValue = r.Accumulator / 100 * r.DisplayValue;
  else
    r.DisplayValue = r.DisplayValue / 100;
  NormaliseDecimals(r.DisplayValue, r.Point, r.Decimals);
  r.LastKey = "%";
}

void Round(CalculatorRecord& r) {
  // Rounds on the decimals typed, or none without a point; display and accumulator then both hold
  // the figure with two decimals.
  r.DisplayValue = RoundToCents(r.DisplayValue, r.Point ? r.Decimals : 0);
  r.Accumulator = r.DisplayValue;
  r.Point = -1;
  r.Decimals = 2;
  AppendTapeLine(r, r.DisplayValue, r.Point, r.Decimals, "R");
  r.LastKey = "R";
}

CalculatorAction Clear(CalculatorRecord& r) {
  // C acts in stages: while a number is typed it drops only that number and shows the accumulator
  // again; otherwise a first C zeros figures and pending operation, and a C while Cleared is still
  // set (no operator since) hides the tape.
  if (r.Entering) {
    // The accumulator comes back with the decimals it needs, not cut to a
    // whole number.
    r.DisplayValue = r.Accumulator;
    r.Point = 0;
    r.Decimals = 0;
    NormaliseDecimals(r.DisplayValue, r.Point, r.Decimals);
    r.Entering = 0;
    return CalculatorAction::Entry;
  }
  if (!r.Cleared) {
    r.DisplayValue = 0;
    r.Accumulator = 0;
    r.Point = 0;
    r.Decimals = 0;
    r.PendingOperation.clear();
    r.Cleared = -1;
    return CalculatorAction::Entry;
  }
  // The tape lines themselves are kept; only the first visible slot changes.
  r.FirstVisibleSlot = kEmptyTape;
  return CalculatorAction::TapeCleared;
}

// The state an accepted key may leave: every figure shown fits its mask.
bool Showable(const CalculatorRecord& r) {
  return FigureFits(r.DisplayValue, r.Point, r.Decimals) && std::isfinite(r.Accumulator);
}

}  // namespace

std::string FigureMask(int16_t point, int16_t decimals) {
  const int integerChars = IntegerChars(point, decimals < 0 ? 0 : decimals);
  std::string mask = "-";
  // With a point and 2 decimals 18 positions remain, giving the mask -ZZ,ZZZ,ZZZ,ZZZ,ZZ9.99.
  if (integerChars > 0) mask += std::string(kIntegerPositions).substr(kIntegerChars - integerChars);
  if (point) mask += '.';
  if (decimals > 0) mask += std::string(decimals, '9');
  return mask;
}

bool FigureFits(double value, int16_t point, int16_t decimals) {
  // Decimals without a point, or negative decimals, never fit.
  if (!std::isfinite(value) || decimals < 0 || (!point && decimals != 0)) return false;
  const int integerChars = IntegerChars(point, decimals);
  if (integerChars < 1) return false;
  int capacity = 0;
  // capacity counts the integer digit positions, skipping commas: 14 for a point and 2 decimals.
  for (char c : std::string(kIntegerPositions).substr(kIntegerChars - integerChars))
    if (c != ',') ++capacity;
  const double scaled = std::nearbyint(std::fabs(value) * Power10(decimals));
  if (!std::isfinite(scaled)) return false;
  const int digits = static_cast<int>(WholeDigits(scaled).size());
  // A figure below one still needs its units digit: 0.05 with 2 decimals scales to 5, one digit,
  // so one integer digit.
  const int integerDigits = digits > decimals ? digits - decimals : 1;
  return integerDigits <= capacity;
}

void NormaliseDecimals(double& value, int16_t& point, int16_t& decimals) {
  const double whole = std::floor(std::fabs(value));
  const int n = whole >= 1 ? static_cast<int>(WholeDigits(whole).size()) : 0;
  double copy = value;
  int d = 0;
  // Multiplies by ten until the figure is whole or integer digits plus decimals reach 15, then
  // rounds and strips trailing zeros, so a sum slightly above 0.3 in binary comes back as 0.3 with
  // one decimal.
  while (copy != std::trunc(copy) && d + n < 15) {
    copy *= 10;
    ++d;
  }
  copy = std::round(copy);
  while (d > 0 && std::fmod(copy, 10) == 0) {
    copy /= 10;
    --d;
  }
  value = copy / Power10(d);
  decimals = static_cast<int16_t>(d);
  point = d > 0 ? -1 : 0;
}

double RoundToCents(double value, int16_t decimals) {
  const double magnitude = std::fabs(value);
  double cents;
  const double shown = magnitude * Power10(decimals);
  // Above two decimals the rounding works on the digits shown, halves to even: 2.675 with 3
  // decimals gives 2675, divisor 10, whole 267, rest 5; 267 is odd, so 268, that is 2.68.
  if (decimals > 2 && shown < 9e15) {
    // On the decimal digits shown: 2.675 is 2.67499999... in binary.
    const auto digits = static_cast<int64_t>(std::nearbyint(shown));
    int64_t divisor = 1;
    for (int i = 2; i < decimals; ++i) divisor *= 10;
    int64_t whole = digits / divisor;
    const int64_t rest = digits % divisor;
    if (rest * 2 > divisor || (rest * 2 == divisor && whole % 2 != 0)) ++whole;
    cents = static_cast<double>(whole);
  } else {
    cents = std::nearbyint(magnitude * 100);  // the default rounding: halves to even
  }
  // The magnitude was rounded and the sign restored, so negative halves round like positive ones.
  return std::copysign(cents / 100, value);
}

CalculatorAction ApplyCalculatorKey(CalculatorRecord& record, int16_t key) {
  if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 'a' + 'A');
  // All changes go to a copy that replaces the record only at the end.
  CalculatorRecord r = record;
  CalculatorAction action = CalculatorAction::Entry;
  switch (key) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      TypeDigit(r, key - '0');
      break;
    case '.':
      TypePoint(r);
      break;
    case platform::KeyBackspace:
      action = Backspace(r);
      break;
    case '+':
    case '-':
    case '*':
    case '/':
      Operate(r, std::string(1, static_cast<char>(key)));
      action = CalculatorAction::Tape;
      break;
    case '=':
    case platform::KeyEnter:
      // = and Enter only finish a number being typed; otherwise they are ignored.
      if (!r.Entering) return CalculatorAction::Ignored;
      Operate(r, "=");
      action = CalculatorAction::Tape;
      break;
    case '%':
      Percent(r);
      action = CalculatorAction::Tape;
      break;
    case 'R':
      Round(r);
      action = CalculatorAction::Tape;
      break;
    case 'C':
      action = Clear(r);
      break;
    case 'T':
      r.DisplayValue = -r.DisplayValue;
      break;
    case platform::KeyLeft:
    case platform::KeyCtrlLeft:
      // The window column wraps around between 1 and kLastCalculatorColumn.
      r.WindowColumn = r.WindowColumn <= 1 ? kLastCalculatorColumn : static_cast<int16_t>(r.WindowColumn - 1);
      action = CalculatorAction::Moved;
      break;
    case platform::KeyRight:
    case platform::KeyCtrlRight:
      r.WindowColumn = r.WindowColumn >= kLastCalculatorColumn ? 1 : static_cast<int16_t>(r.WindowColumn + 1);
      action = CalculatorAction::Moved;
      break;
    case 'F':
    case platform::KeyAltF:
      return CalculatorAction::Accept;
    case platform::KeyEsc:
      return CalculatorAction::Cancel;
    default:
      return CalculatorAction::Ignored;
  }
  if (action == CalculatorAction::Ignored) return action;
  // A result that does not fit the display or leaves an infinite accumulator is refused and the
  // record kept.
  if (!Showable(r)) return CalculatorAction::Refused;
  record = r;
  return action;
}

std::string CalculatorResult(const CalculatorRecord& record) {
  // The result is in hundredths: the figure is scaled by 10^e and the point placed e - 2 digits
  // from the end, so 12.5 gives 1250 and 1.234 gives 123.4; a number being typed is used as typed,
  // otherwise the accumulator.
  const int e = record.Decimals < 2 ? 2 : record.Decimals;
  const double value = record.Entering ? record.DisplayValue : record.Accumulator;
  const double scaled = WholePart(std::fabs(value) * Power10(e));
  if (!std::isfinite(scaled)) return "0";
  std::string digits = WholeDigits(scaled);
  const size_t fraction = static_cast<size_t>(e - 2);
  if (fraction == 0) return digits;
  // Below one hundredth the figure keeps its leading zero: 0.005 gives 0.5.
  if (digits.size() < fraction + 1) digits.insert(0, fraction + 1 - digits.size(), '0');
  return digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
}

}  // namespace numbers
