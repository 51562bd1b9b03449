/*
 * These tests drive the calculator engine by feeding key codes one at a time through
 * ApplyCalculatorKey into a CalculatorRecord, then checking the display value, decimals,
 * accumulator, pending operation, tape slots and window column. One helper turns a string into key
 * presses and another prints the newest tape slots as text. Table-driven cases cover arithmetic,
 * percent, rounding, the three clear levels, tape scrolling, window moves, ignored keys and
 * refused overflows. The last test calls FigureMask and FigureFits directly. Each case starts from
 * a default-constructed record, so no state carries over between cases.
 */
#include "numbers/calculator_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_codes.h"

namespace {

using numbers::CalculatorAction;
using numbers::CalculatorRecord;
using numbers::TapeLine;

// Keys as text: every character is typed as itself, except "<" Backspace,
// "~" Enter, "L" Left and ">" Right.
CalculatorAction Type(CalculatorRecord& r, const std::string& keys) {
  CalculatorAction last = CalculatorAction::Ignored;
  for (char c : keys) {
    // The cast goes through uint8_t so that bytes above 127 become codes 128 to 255 instead of
    // negative values.
    int16_t key = static_cast<uint8_t>(c);
    if (c == '<') key = platform::KeyBackspace;
    if (c == '~') key = platform::KeyEnter;
    if (c == 'L') key = platform::KeyLeft;
    if (c == '>') key = platform::KeyRight;
    // Only the action of the last key is kept. A test that checks a refusal therefore types the
    // refused key in its own call.
    last = numbers::ApplyCalculatorKey(r, key);
  }
  return last;
}

// The newest tape lines, oldest first, as "value op" with the decimals shown.
std::string Tape(const CalculatorRecord& r, int lines) {
  std::string text;
  // The newest line sits at the end of Tape, so for lines = 3 the loop reads the last three slots,
  // oldest first.
  for (int slot = numbers::kTapeSlots - lines; slot < numbers::kTapeSlots; ++slot) {
    const TapeLine& line = r.Tape[slot];
    char buffer[64];
    // Decimals is used as the printf precision, so 19.75 with 2 decimals prints as "19.75".
    std::snprintf(buffer, sizeof buffer, "%.*f", line.Decimals, line.Value);
    // A point typed with no decimals gets a "." appended. A blank operation leaves a trailing
    // space, so the result line in the first tape test ends in two spaces.
    text += std::string(text.empty() ? "" : " | ") + buffer + (line.Point && line.Decimals == 0 ? "." : "") +
            " " + line.Operation;
  }
  return text;
}

// Each row holds the keys, then the expected display value, the decimal count and the
// CalculatorResult text.
struct Sequence {
  const char* keys;
  double display;
  int16_t decimals;
  const char* result;  // CalculatorResult after the keys
};

// The result is the shown figure times 100, without its sign. For example, 12.345 gives "1234.5",
// and 0.29 gives "29" even though the binary product falls just below.
TEST(CalculatorKeys, SequencesShowTheirFigureAndReturnItInHundredths) {
  const Sequence cases[] = {
      {"12.5+7.25=", 19.75, 2, "1975"},
      {"10/3=", 3.33333333333333, 14, "333.333333333333"},
      {"10/3=R", 3.33, 2, "333"},
      {"5T3", -47, 0, "4700"},
      {"5T3=", -47, 0, "4700"},
      {"200+10%=", 220, 0, "22000"},
      {"200*10%", 0.1, 1, "10"},  // no + or -: the figure's own hundredth
      {"5++", 10, 0, "1000"},     // an operation without a new number uses the figure shown
      {"12.5", 12.5, 1, "1250"},
      {"7", 7, 0, "700"},
      {"0.05", 0.05, 2, "5"},
      {"12.345", 12.345, 3, "1234.5"},
      {"0.29", 0.29, 2, "29"},  // 0.29 x 100 is 28.999... in binary
      {"0.005", 0.005, 3, "0.5"},
      {"12.5T", -12.5, 1, "1250"},  // the sign is not returned
      {".1+.2=", 0.3, 1, "30"},
      {"12345.678T=", -12345.678, 3, "1234567.8"},
      {"1.5+2.5=", 4, 0, "400"},
      {"6*7~", 42, 0, "4200"},  // Enter works as "="
      {"123<", 12, 0, "1200"},
      {"1.25<", 1.2, 1, "120"},
      {"12.<", 12, 0, "1200"},
      {"c", 0, 0, "0"},
      {"2*3r", 3, 2, "300"},  // lower-case keys work like their capitals
      {"", 0, 0, "0"},
  };
  for (const Sequence& c : cases) {
    CalculatorRecord r;
    Type(r, c.keys);
    EXPECT_DOUBLE_EQ(r.DisplayValue, c.display) << c.keys;
    EXPECT_EQ(r.Decimals, c.decimals) << c.keys;
    // A point flag goes with any positive decimal count. The "12.<" case shows that backspacing
    // over the point clears both.
    EXPECT_EQ(r.Point != 0, c.decimals > 0) << c.keys;
    EXPECT_EQ(numbers::CalculatorResult(r), c.result) << c.keys;
  }
}

TEST(CalculatorKeys, TypedDecimalsAreTheNearestDoubleToTheFigure) {
  const struct {
    const char* keys;
    double value;
  } cases[] = {{"0.12", 0.12}, {"7.25", 7.25}, {"0.29", 0.29}, {"123.456", 123.456}, {"5T.3", -4.7}};
  for (const auto& c : cases) {
    CalculatorRecord r;
    Type(r, c.keys);
    // EXPECT_EQ demands the very double the C++ literal produces, so typing "0.29" must land on
    // the same bits as 0.29.
    EXPECT_EQ(r.DisplayValue, c.value) << c.keys;  // exactly, not within a tolerance
  }
}

TEST(CalculatorKeys, OperationsWriteTheTape) {
  CalculatorRecord r;
  Type(r, "12.5+7.25=");
  // Each tape line written lowers FirstVisibleSlot by one. Three lines give 20, and the single
  // line of "5+" below gives 22.
  EXPECT_EQ(Tape(r, 3), "12.5 + | 7.25 = | 19.75  ");
  EXPECT_EQ(r.FirstVisibleSlot, 20);
  EXPECT_EQ(r.PendingOperation, "");
  EXPECT_EQ(r.Entering, 0);
  EXPECT_EQ(r.Cleared, 0);

  r = {};
  Type(r, "200+10%=");
  EXPECT_EQ(Tape(r, 4), "200 + | 10 % | 20 = | 220  ");

  r = {};
  Type(r, "10/3=R");
  // The unrounded quotient is taped with a blank operation, then the rounded figure with R.
  EXPECT_EQ(Tape(r, 2), "3.33333333333333   | 3.33 R");
  EXPECT_DOUBLE_EQ(r.Accumulator, 3.33);

  // "=" right after an operation does nothing.
  r = {};
  Type(r, "5+");
  // Both "=" and Enter are ignored, and FirstVisibleSlot staying at 22 shows that no tape line was
  // added.
  EXPECT_EQ(Type(r, "="), CalculatorAction::Ignored);
  EXPECT_EQ(Type(r, "~"), CalculatorAction::Ignored);
  EXPECT_EQ(r.FirstVisibleSlot, 22);
  EXPECT_EQ(r.PendingOperation, "+");
}

// Rounding follows the typed decimals, not the raw double. 2.675 and 1.015 lie just below the half
// in binary yet round up, while 2.125, 1.025 and 0.005 are exact halves and go to the even
// hundredth.
TEST(CalculatorKeys, RoundingGoesToTheNearestHundredthAndHalvesToEven) {
  const struct {
    const char* keys;
    double rounded;
  } cases[] = {
      {"1.236T", -1.24}, {"2.125", 2.12}, {"2.375", 2.38}, {"2.675", 2.68}, {"1.015", 1.02},
      {"1.025", 1.02},   {"5", 5},        {"0.004", 0},    {"0.005", 0},    {"0.015", 0.02},
  };
  for (const auto& c : cases) {
    CalculatorRecord r;
    Type(r, c.keys);
    EXPECT_EQ(Type(r, "R"), CalculatorAction::Tape) << c.keys;
    EXPECT_DOUBLE_EQ(r.DisplayValue, c.rounded) << c.keys;
    EXPECT_DOUBLE_EQ(r.Accumulator, c.rounded) << c.keys;
    EXPECT_EQ(r.Decimals, 2) << c.keys;
    // The R line always lands in the newest slot, index 21.
    EXPECT_EQ(r.Tape[21].Operation, 'R') << c.keys;
  }
}

TEST(CalculatorKeys, ClearHasThreeLevels) {
  CalculatorRecord r;
  Type(r, "2*3");
  // The first C drops the number being typed and shows the accumulator. The second zeroes the
  // display and the accumulator, drops the pending operation and sets Cleared to -1. The third
  // empties the tape.
  EXPECT_EQ(Type(r, "C"), CalculatorAction::Entry);
  EXPECT_EQ(r.DisplayValue, 2) << "the 3 is dropped, the accumulator shows";
  EXPECT_EQ(r.Entering, 0);
  EXPECT_EQ(r.PendingOperation, "*");
  EXPECT_EQ(Type(r, "C"), CalculatorAction::Entry);
  EXPECT_EQ(r.DisplayValue, 0);
  EXPECT_EQ(r.Accumulator, 0);
  EXPECT_EQ(r.PendingOperation, "");
  EXPECT_EQ(r.Cleared, -1);
  EXPECT_EQ(r.FirstVisibleSlot, 22) << "the tape is kept";
  EXPECT_EQ(Type(r, "C"), CalculatorAction::TapeCleared);
  EXPECT_EQ(r.FirstVisibleSlot, numbers::kEmptyTape);

  // After the full clear the pending "*" is gone: 5 = gives 5.
  r = {};
  Type(r, "2*3CC5=");
  EXPECT_EQ(r.DisplayValue, 5);

  // The accumulator comes back with its decimals.
  r = {};
  Type(r, "2.5*3C");
  EXPECT_EQ(r.DisplayValue, 2.5);
  EXPECT_EQ(r.Decimals, 1);
}

TEST(CalculatorKeys, TapeScrollsIntoTheHiddenSlot) {
  CalculatorRecord r;
  // Twenty-three "i+" steps write 23 lines but only 22 slots exist, so the line for 1 is lost. The
  // accumulator ends at 1 + 2 + ... + 23 = 276.
  for (int i = 1; i <= 23; ++i) Type(r, std::to_string(i) + "+");
  EXPECT_EQ(r.FirstVisibleSlot, 2) << "never below 2";
  EXPECT_EQ(r.Tape[0].Value, 2) << "slot 1 keeps the line that scrolled off the top";
  EXPECT_EQ(r.Tape[1].Value, 3);
  EXPECT_EQ(r.Tape[21].Value, 23);
  EXPECT_EQ(r.Accumulator, 276);
}

TEST(CalculatorKeys, MovesWrapAroundTheScreen) {
  CalculatorRecord r;
  // Left from the start wraps to column 55, and Right from 55 wraps to 1. The Ctrl arrows also
  // move by a single column here.
  EXPECT_EQ(Type(r, "L"), CalculatorAction::Moved);
  EXPECT_EQ(r.WindowColumn, 55);
  EXPECT_EQ(Type(r, ">"), CalculatorAction::Moved);
  EXPECT_EQ(r.WindowColumn, 1);
  Type(r, ">>");
  EXPECT_EQ(r.WindowColumn, 3);
  numbers::ApplyCalculatorKey(r, platform::KeyCtrlLeft);
  EXPECT_EQ(r.WindowColumn, 2);
  numbers::ApplyCalculatorKey(r, platform::KeyCtrlRight);
  EXPECT_EQ(r.WindowColumn, 3);
}

TEST(CalculatorKeys, OtherKeysAndBackspaceWithoutATypedNumberChangeNothing) {
  CalculatorRecord r;
  Type(r, "12+3=");
  const CalculatorRecord before = r;
  // After "=" no number is being typed, so Backspace joins the unmapped keys as Ignored.
  for (int16_t key : {int16_t{'<'}, int16_t{'x'}, int16_t{' '}, platform::KeyF1, platform::KeyUp,
                      platform::KeyAltX, int16_t{2629}}) {
    int16_t code = key == '<' ? platform::KeyBackspace : key;
    EXPECT_EQ(numbers::ApplyCalculatorKey(r, code), CalculatorAction::Ignored) << code;
  }
  // The whole record is compared, so an ignored key may not touch any field, not even the tape.
  EXPECT_EQ(r, before);
  // Accept and Cancel return their actions but, as the second comparison shows, leave the record
  // as it was.
  EXPECT_EQ(numbers::ApplyCalculatorKey(r, 'f'), CalculatorAction::Accept);
  EXPECT_EQ(numbers::ApplyCalculatorKey(r, platform::KeyAltF), CalculatorAction::Accept);
  EXPECT_EQ(numbers::ApplyCalculatorKey(r, platform::KeyEsc), CalculatorAction::Cancel);
  EXPECT_EQ(r, before);
}

TEST(CalculatorKeys, DivisionByZeroAndFiguresTooLargeAreRefused) {
  const struct {
    const char* before;
    const char* refused;
  } cases[] = {
      {"5/0", "="},
      {"0/0", "="},
      {"5/0", "+"},
      {"1234567890123456", "7"},  // a 17th integer digit
      {"1234567890123456*10", "="},
      {"123456789012345", "R"},        // two decimals leave 14 integer digits
      {"0.1234567890123456789", "1"},  // no integer position left
      {"5000000000000000+", "+"},
      {"1000000000000000+1000", "%"},  // 1000 % of 10^15
  };
  for (const auto& c : cases) {
    CalculatorRecord r;
    Type(r, c.before);
    const CalculatorRecord before = r;
    // The refused key is typed alone, so the returned action is the refusal itself.
    EXPECT_EQ(Type(r, c.refused), CalculatorAction::Refused) << c.before << " then " << c.refused;
    EXPECT_EQ(r, before) << c.before << " then " << c.refused;
    // The calculator goes on: C drops the number and the arithmetic continues.
    Type(r, "CC7=");
    EXPECT_EQ(r.DisplayValue, 7) << c.before;
  }
}

// The mask always holds 22 characters. Every decimal place takes the room of an integer position,
// so 14 decimals leave the six-character "ZZ,ZZ9".
TEST(CalculatorFigures, MaskKeepsTwentyTwoCharactersForEveryDecimalCount) {
  EXPECT_EQ(numbers::FigureMask(0, 0), "-Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9");
  EXPECT_EQ(numbers::FigureMask(-1, 0), "-,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9.");
  EXPECT_EQ(numbers::FigureMask(-1, 2), "-ZZ,ZZZ,ZZZ,ZZZ,ZZ9.99");
  EXPECT_EQ(numbers::FigureMask(-1, 14), "-ZZ,ZZ9.99999999999999");
  for (int16_t d = 0; d <= 19; ++d) EXPECT_EQ(numbers::FigureMask(d > 0 ? -1 : 0, d).size(), 22u) << d;
  EXPECT_TRUE(numbers::FigureFits(9007199254740991.0, 0, 0));  // 16 digits
  EXPECT_FALSE(numbers::FigureFits(1e16, 0, 0));
  // With 11 decimals, seven integer positions remain, so the eight-digit 12345678 fails. At 19
  // decimals 0.5 still fits, but at 20 it does not.
  EXPECT_TRUE(numbers::FigureFits(-1234567.5, -1, 11));  // seven integer positions left
  EXPECT_FALSE(numbers::FigureFits(12345678, -1, 11));
  EXPECT_TRUE(numbers::FigureFits(0.5, -1, 19));
  EXPECT_FALSE(numbers::FigureFits(0.5, -1, 20));
}

}  // namespace
