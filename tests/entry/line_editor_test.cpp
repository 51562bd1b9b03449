/*
 * Tests entry::EditLine against an in-memory console: each test queues keys, clicks and clipboard
 * text on the fixture's console, calls the editor through Edit, and checks the returned text,
 * position and key along with the cells and cursor left on screen. Tables of cases become one
 * parameterised test per row, each named from its Name field through CaseName. SetUp and TearDown
 * reset the console, entry and session-settings state, so a flag such as the insert toggle, the
 * window origin or a choice list cannot leak from one test into the next. EditUntilWaiting stops
 * the editor while it waits for a key, so the screen can be read mid-edit.
 */
#include "entry/line_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>

#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/style.h"
#include "entry/entry_state.h"
#include "memory_console_fixture.h"

namespace {

using namespace console;  // key codes

// The values EditLine reads and writes back through its reference parameters. Row, Col and Width
// can come back different from what was passed: zero row and column are filled in from the cursor,
// and a width of 0 becomes the text length + 1.
struct Result {
  std::string Text;
  int16_t Pos = 0;
  int16_t Key = 0;
  int16_t Row = 0, Col = 0, Width = 0;
};

// The underline pair {0, 7} puts 7 in the high nibble and 0 in the low one: 7 * 16 + 0 = 0x70.
constexpr uint8_t kUnderlineAttr = 0x70;  // style 4 with the default colours: 0 on 7
// Pair {15, 0} gives 0 * 16 + 15 = 0x0F.
constexpr uint8_t kHighlightAttr = 0x0F;  // style 0: 15 on 0

class LineEditorTest : public testsupport::MemoryConsoleTest {
 protected:
  // The colour pairs and the insert toggle are set after the resets, so every test starts in
  // insert mode with attributes that match the two constants above.
  void SetUp() override {
    MemoryConsoleTest::SetUp();
    console::ResetState();
    entry::ResetState();
    config::ResetSessionSettings();
    // Index 0 is the highlight pair and index 4 the underline pair that the field is drawn in.
    config::SessionSettings().ColourPairs = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
    console.SetInsertToggle(true);
  }
  // The resets run again here because console, entry and settings state are globals that outlive
  // the fixture.
  void TearDown() override {
    console::ResetState();
    entry::ResetState();
    config::ResetSessionSettings();
    MemoryConsoleTest::TearDown();
  }

  // Codes are queued in order and consumed one per key read. A script that runs out while the
  // editor waits throws platform::ScriptExhausted, so a test that does not end the entry fails
  // unless it expects the throw.
  void Keys(std::initializer_list<int> codes) {
    for (int code : codes) console.PushKey(code);
  }

  // Row, Col, Width and Pos are copied into the Result before the call because EditLine takes them
  // by reference and may rewrite them. The text is edited in place and then stored in the Result.
  Result Edit(std::string text, int16_t pos, int16_t row = 5, int16_t col = 10, int16_t width = 0) {
    Result r;
    r.Row = row;
    r.Col = col;
    r.Width = width;
    r.Pos = pos;
    entry::EditLine(r.Row, r.Col, r.Width, text, r.Pos, r.Key);
    r.Text = text;
    return r;
  }

  // Runs the editor until the script runs dry while it waits for a key, to
  // look at the field and the cursor as the operator sees them then.
  void EditUntilWaiting(std::string text, int16_t pos, int16_t row, int16_t col, int16_t width) {
    // The key is discarded: the expected throw is the only way out, and it leaves the field and
    // cursor as drawn.
    int16_t key = 0;
    EXPECT_THROW(entry::EditLine(row, col, width, text, pos, key), platform::ScriptExhausted);
  }

  // Columns are 1-based and RowText is a 0-based string, so Cells(5, 10, 6) reads characters 9 to
  // 14 of row 5.
  std::string Cells(int16_t row, int16_t col, int n) const { return console.RowText(row).substr(col - 1, n); }
};

// A table of cases, one test each, named after the case.
template <class Case>
class LineEditorCaseTest : public LineEditorTest, public ::testing::WithParamInterface<Case> {};

// "ctrl+y blanks the text" -> "CtrlYBlanksTheText".
std::string CaseName(const char* words) {
  // Every non-alphanumeric character is dropped and capitalises the next kept one. "ctrl+y blanks
  // the text" becomes Ctrl, Y, Blanks, The, Text; "insert at L1 is ignored" keeps L1 as it stands.
  std::string name;
  bool upper = true;
  for (const char* p = words; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    upper = false;
  }
  return name;
}

// The name generator passed to each INSTANTIATE_TEST_SUITE_P. Every case struct must therefore
// have a const char* Name field.
struct NameOfCase {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.Name);
  }
};

// ---------------------------------------------------------------------------
// Free-text keys: each case types its keys into a field at (5, 10) and ends
// with Enter (the exit-key set is empty, so any unhandled key ends it).

struct KeyCase {
  // Pos and ExpectedPos are 1-based. In the case names, L1 is the position one past the text, for
  // example 5 for "AB  ".
  const char* Name;
  const char* Text;
  int16_t Pos;
  bool Insert;
  std::initializer_list<int> Keys;
  const char* Expected;
  int16_t ExpectedPos;
};

// The text never changes length. Inserting into "AB  " at 1 drops the last blank to give "XAB ";
// once no blank is left, further inserts are ignored. Backspace at 3 in "ABCD" removes B and pads
// the end: "ACD ", position 2.
const KeyCase kKeyCases[] = {
    {"insert drops the last blank", "AB  ", 1, true, {'X'}, "XAB ", 2},
    {"second insert fills the text", "AB  ", 1, true, {'X', 'Y'}, "XYAB", 3},
    {"insert without a trailing blank is ignored", "AB  ", 1, true, {'X', 'Y', 'Z'}, "XYAB", 3},
    {"insert at L1 is ignored", "AB  ", 5, true, {'X'}, "AB  ", 5},
    {"overwrite replaces", "ABC", 2, false, {'X'}, "AXC", 3},
    {"overwrite at L1 does nothing", "ABC", 4, false, {'X'}, "ABC", 4},
    {"overwrite takes accented letters",
     "ABC",
     1,
     false,
     {0x85, 0xD5},
     "\x85\xD5"
     "C",
     3},
    {"backspace at pos 1 does nothing", "ABCD", 1, true, {KeyBackspace}, "ABCD", 1},
    {"backspace deletes left of the cursor", "ABCD", 3, true, {KeyBackspace}, "ACD ", 2},
    {"del deletes at the cursor", "ABCD", 2, true, {KeyDel}, "ACD ", 2},
    {"del at L1 does nothing", "ABCD", 5, true, {KeyDel}, "ABCD", 5},
    {"end goes past the last non-blank", "ABC  ", 1, true, {KeyEnd}, "ABC  ", 4},
    {"end on a blank text goes to 1", "    ", 3, true, {KeyEnd}, "    ", 1},
    {"home", "ABC  ", 4, true, {KeyHome}, "ABC  ", 1},
    {"ctrl+y blanks the text", "ABC  ", 3, true, {KeyClearField}, "     ", 1},
    {"ctrl+home blanks the text", "ABC  ", 3, true, {KeyCtrlHome}, "     ", 1},
    {"left stops at 1", "ABC", 2, true, {KeyLeft, KeyLeft, KeyLeft}, "ABC", 1},
    {"right stops at L1", "ABC", 3, true, {KeyRight, KeyRight, KeyRight}, "ABC", 4},
    {"word left from inside a word", "JOAN MARIA", 8, true, {KeyCtrlLeft}, "JOAN MARIA", 6},
    {"word left from a word start", "JOAN MARIA", 8, true, {KeyCtrlLeft, KeyCtrlLeft}, "JOAN MARIA", 1},
    {"word right to the next word", "JOAN MARIA", 1, true, {KeyCtrlRight}, "JOAN MARIA", 6},
    {"word right from the last word", "JOAN MARIA", 1, true, {KeyCtrlRight, KeyCtrlRight}, "JOAN MARIA", 11},
    {"word right from separators", "AB ,;CD", 3, true, {KeyCtrlRight}, "AB ,;CD", 6},
    {"all separators split words",
     "A,B.C;D:E",
     1,
     true,
     {KeyCtrlRight, KeyCtrlRight, KeyCtrlRight, KeyCtrlRight},
     "A,B.C;D:E",
     9},
    {"word left over separators", "A,B.C;D:E", 9, true, {KeyCtrlLeft, KeyCtrlLeft}, "A,B.C;D:E", 5},
    {"down one row", "ABCDEFGHIJ", 3, true, {KeyDown}, "ABCDEFGHIJ", 8},
    {"up one row", "ABCDEFGHIJ", 8, true, {KeyUp}, "ABCDEFGHIJ", 3},
    {"shift+tab up one row", "ABCDEFGHIJ", 9, true, {KeyShiftTab}, "ABCDEFGHIJ", 4},
    {"pos clamped into the text", "ABC", 40, false, {'X'}, "ABC", 4},
    {"pos below 1 starts at 1", "ABC", -3, false, {'X'}, "XBC", 2},
};

using FreeTextKeyTest = LineEditorCaseTest<KeyCase>;

// The insert toggle is set per case after SetUp. Enter is queued last so the entry ends once the
// case's keys are spent.
TEST_P(FreeTextKeyTest, EditsTheText) {
  const KeyCase& c = GetParam();
  console.SetInsertToggle(c.Insert);
  Keys(c.Keys);
  Keys({KeyEnter});
  // The two-row cases use a width of 5; the others one row.
  int16_t width = std::string(c.Text) == "ABCDEFGHIJ" ? 5 : 0;
  // With width 5, "ABCDEFGHIJ" fills two rows, so Down from 3 goes to 3 + 5 = 8 and Up from 8 goes
  // back to 3.
  Result r = Edit(c.Text, c.Pos, 5, 10, width);
  EXPECT_EQ(r.Text, c.Expected);
  EXPECT_EQ(r.Pos, c.ExpectedPos);
  EXPECT_EQ(r.Key, KeyEnter);
  // Holds for every case: editing keeps the text's length.
  EXPECT_EQ(r.Text.size(), std::string(c.Text).size());
}

INSTANTIATE_TEST_SUITE_P(LineEditor, FreeTextKeyTest, ::testing::ValuesIn(kKeyCases), NameOfCase());

// Keys that move while they can and otherwise end the entry.
struct EdgeCase {
  // With the exit-key set empty, a move that cannot be made ends the entry. The key is returned
  // and the position is left where it was.
  const char* Name;
  const char* Text;
  int16_t Pos, Width;
  int Key;
};

// "down from the last row": 7 + 5 = 12 is past L1 = 11, so the entry ends. "up from the first
// row": 5 - 5 = 0 is below 1.
const EdgeCase kEdgeCases[] = {
    {"down from the last row", "ABCDEFGHIJ", 7, 5, KeyDown},
    {"down from L1", "ABCDEFGHIJ", 11, 5, KeyDown},
    {"up from the first row", "ABCDEFGHIJ", 5, 5, KeyUp},
    {"word left from the start", "JOAN MARIA", 1, 0, KeyCtrlLeft},
    {"word right from L1", "JOAN MARIA", 11, 0, KeyCtrlRight},
};

using MoveAtTheEdgeTest = LineEditorCaseTest<EdgeCase>;

TEST_P(MoveAtTheEdgeTest, EndsTheEntry) {
  const EdgeCase& c = GetParam();
  Keys({c.Key});
  Result r = Edit(c.Text, c.Pos, 5, 10, c.Width);
  EXPECT_EQ(r.Key, c.Key);
  EXPECT_EQ(r.Pos, c.Pos);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, MoveAtTheEdgeTest, ::testing::ValuesIn(kEdgeCases), NameOfCase());

// From position 4, one row up would be -1, so Shift+Tab ends the entry and is reported as Up, not
// as Shift+Tab.
TEST_F(LineEditorTest, ShiftTabOnTheFirstRowEndsAsUp) {
  Keys({KeyShiftTab});
  EXPECT_EQ(Edit("ABCDEFGHIJ", 4, 5, 10, 5).Key, KeyUp);
}

// With an exit set, codes 127 and 255 are neither typed nor exit keys. Only the overwritten X
// changes the text.
TEST_F(LineEditorTest, DelAndCodeFFAreNotTyped) {
  SetKeySet("ea", "d");
  console.SetInsertToggle(false);
  Keys({127, 255, 'X', KeyEnter});
  Result r = Edit("ABC", 1);
  EXPECT_EQ(r.Text, "XBC");
}

// Without an exit-key set they end the entry like any other key.
TEST_F(LineEditorTest, DelEndsTheEntryWithoutAnExitKeySet) {
  Keys({127});
  EXPECT_EQ(Edit("ABC", 1).Key, 127);
}

// Down is not in the set "d", so at the last row it neither moves nor ends. Enter, which the set
// holds, then ends the entry.
TEST_F(LineEditorTest, DownAtTheLastRowIsIgnoredWhenNotAnExitKey) {
  SetKeySet("ea", "d");
  Keys({KeyDown, KeyEnter});
  Result r = Edit("ABCDEFGHIJ", 7, 5, 10, 5);
  EXPECT_EQ(r.Key, KeyEnter);
  EXPECT_EQ(r.Pos, 7);
}

// ---------------------------------------------------------------------------
// The clipboard.

TEST_F(LineEditorTest, PasteRemovesControlsAndTrimsBlanks) {
  // The tab is removed and the outer blanks are trimmed to "1234", which is written from position
  // 2. The cursor is not moved past the pasted text.
  console.SetClipboardText("  12\t34  ");
  Keys({KeyPaste, KeyEnter});
  Result r = Edit("      ", 2);
  EXPECT_EQ(r.Text, " 1234 ");
  EXPECT_EQ(r.Pos, 2);
}

TEST_F(LineEditorTest, PasteStopsAtTheEndOfTheText) {
  // The field is full and in insert mode, yet paste overwrites: from position 5 of six only two
  // cells remain, so X and Y replace E and F and the rest is dropped.
  console.SetClipboardText("XYZ\x7F\xFF\r\n");
  Keys({KeyPaste, KeyEnter});
  Result r = Edit("ABCDEF", 5);
  EXPECT_EQ(r.Text, "ABCDXY");
  EXPECT_EQ(r.Pos, 5);
}

// At L1 there is no cell left to write into.
TEST_F(LineEditorTest, PasteAtL1WritesNothing) {
  console.SetClipboardText("XYZ");
  Keys({KeyPaste, KeyEnter});
  EXPECT_EQ(Edit("ABC", 4).Text, "ABC");
}

struct ClipboardCase {
  const char* Name;
  const char* Clip;
};

// Each of these clipboards is left with nothing once controls are removed and blanks trimmed, so
// paste changes nothing.
const ClipboardCase kEmptyClipboards[] = {{"empty", ""}, {"blanks", "   "}, {"controls", "\t\r\n"}};

using EmptyClipboardTest = LineEditorCaseTest<ClipboardCase>;

TEST_P(EmptyClipboardTest, PasteLeavesTheText) {
  console.SetClipboardText(GetParam().Clip);
  Keys({KeyPaste, KeyEnter});
  Result r = Edit("ABC ", 2);
  EXPECT_EQ(r.Text, "ABC ");
}

INSTANTIATE_TEST_SUITE_P(LineEditor, EmptyClipboardTest, ::testing::ValuesIn(kEmptyClipboards), NameOfCase());

// The copy is trimmed at both ends. The field's own text is not trimmed.
TEST_F(LineEditorTest, CopyPutsTheTrimmedText) {
  console.SetClipboardText("old");
  Keys({KeyCopy, KeyEnter});
  Result r = Edit("  AB C  ", 1);
  EXPECT_EQ(console.ClipboardText(), "AB C");
  EXPECT_EQ(r.Text, "  AB C  ");
}

// SetKeySet("h", "") marks the entry as hidden, and copy then leaves the clipboard alone.
TEST_F(LineEditorTest, CopyOfAHiddenEntryLeavesTheClipboard) {
  console.SetClipboardText("old");
  SetKeySet("h", "");
  Keys({KeyCopy, KeyEnter});
  Edit("SECRET", 1);
  EXPECT_EQ(console.ClipboardText(), "old");
}

// ---------------------------------------------------------------------------
// The display and the cursor.

TEST_F(LineEditorTest, MultiRowFieldIsDrawnInTheUnderlineStyle) {
  // A width of 5 splits the ten characters over rows 3 and 4. Only columns 5 to 9 take the
  // underline attribute; column 10, one past the width, does not.
  Keys({KeyEnter});
  Result r = Edit("ABCDEFGHIJ", 1, 3, 5, 5);
  EXPECT_EQ(Cells(3, 5, 6), "ABCDE ");
  EXPECT_EQ(Cells(4, 5, 6), "FGHIJ ");
  for (int16_t row : {3, 4})
    for (int16_t col = 5; col < 10; ++col) EXPECT_EQ(console.ReadCell(row, col).Attr, kUnderlineAttr);
  EXPECT_NE(console.ReadCell(3, 10).Attr, kUnderlineAttr);
  // After the entry: style "h", cursor at the field's start.
  EXPECT_EQ(console::State().CurrentStyle, StyleHighlight);
  EXPECT_EQ(console.CurrentAttr(), kHighlightAttr);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.CursorSize(), 0);
  EXPECT_EQ(r.Width, 5);
}

TEST_F(LineEditorTest, CursorAtL1OfAFullLastRowStandsRightOfIt) {
  // L1 = 11 on a two-row field of full rows would start a third row (7). The cursor stays on row
  // 6, one column right of the last cell: 10 + 5 = 15.
  EditUntilWaiting("ABCDEFGHIJ", 11, 5, 10, 5);
  EXPECT_EQ(console.CursorRow(), 6);
  EXPECT_EQ(console.CursorColumn(), 15);
}

TEST_F(LineEditorTest, CursorFollowsPosOverRows) {
  // Position 7 is row 5 + (7 - 1) / 5 = 6, column 10 + (7 - 1) % 5 = 11.
  EditUntilWaiting("ABCDEFGHIJ", 7, 5, 10, 5);
  EXPECT_EQ(console.CursorRow(), 6);
  EXPECT_EQ(console.CursorColumn(), 11);
}

struct CursorShapeCase {
  const char* Name;
  bool Insert;
  std::initializer_list<int> Keys;
  bool ExpectedInsert;
  int ExpectedSize;
};

// The cursor sizes are 50 for insert and 99 for overwrite. The Ins case shows the toggle changing
// before the script runs dry.
const CursorShapeCase kCursorShapes[] = {
    {"insert", true, {}, true, 50},
    {"overwrite", false, {}, false, 99},
    // Insert flips the toggle and the shape inside the wait.
    {"ins key switches to overwrite", true, {KeyIns}, false, 99},
};

using CursorShapeTest = LineEditorCaseTest<CursorShapeCase>;

TEST_P(CursorShapeTest, FollowsTheInsertToggle) {
  const CursorShapeCase& c = GetParam();
  console.SetInsertToggle(c.Insert);
  Keys(c.Keys);
  EditUntilWaiting("ABC", 1, 5, 10, 0);
  EXPECT_EQ(console.InsertToggle(), c.ExpectedInsert);
  EXPECT_EQ(console.CursorSize(), c.ExpectedSize);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, CursorShapeTest, ::testing::ValuesIn(kCursorShapes), NameOfCase());

// The toggle lives on the console, so a change made in one EditLine call holds in the next field.
TEST_F(LineEditorTest, InsertModeCarriesOverToTheNextField) {
  console.SetInsertToggle(true);
  Keys({KeyIns, KeyEnter});
  Edit("ABC", 1);
  EXPECT_FALSE(console.InsertToggle());
  Keys({'X', KeyEnter});
  EXPECT_EQ(Edit("ABC", 1).Text, "XBC");  // overwrite
  Keys({KeyIns, 'Y', KeyEnter});
  EXPECT_EQ(Edit("AB ", 1).Text, "YAB");  // insert again
  EXPECT_TRUE(console.InsertToggle());
}

// Row 0 and column 0 take the cursor's (7, 12), and width 0 becomes 6 + 1 = 7. Q is inserted and
// drops the trailing blank.
TEST_F(LineEditorTest, ZeroPositionsAndWidthAreFilledIn) {
  console.MoveCursor(7, 12);
  Keys({'Q', KeyEnter});
  Result r = Edit("ABCDE ", 1, 0, 0, 0);
  EXPECT_EQ(r.Row, 7);
  EXPECT_EQ(r.Col, 12);
  EXPECT_EQ(r.Width, 7);
  EXPECT_EQ(Cells(7, 12, 6), "QABCDE");
}

// A negative width is treated like 0, giving 6 + 1 = 7. With one row and no exit set, Down ends
// the entry.
TEST_F(LineEditorTest, NegativeWidthIsTakenAsOneRow) {
  Keys({'Q', KeyDown});
  Result r = Edit("ABCDE ", 1, 5, 10, -3);
  EXPECT_EQ(r.Width, 7);
  EXPECT_EQ(r.Text, "QABCDE");
  EXPECT_EQ(r.Key, KeyDown);
  EXPECT_EQ(Cells(5, 10, 7), "QABCDE ");
}

// The width a form asks for is its value's length + 1, which wraps to a
// negative 16-bit number for a value of 32767 characters; longer texts than a
// 16-bit position can reach must be edited without reading past the text.
struct WideCase {
  const char* Name;
  size_t Length;
  int16_t Width;
};

// A 32767-character value asks for a width of 32768, which does not fit an int16 and wraps to
// -32768.
const WideCase kWideCases[] = {
    {"32767 with a wrapped width", 32767, -32768}, {"32767 with no width", 32767, 0},
    {"40000 with a wrapped width", 40000, -32768}, {"100000 with no width", 100000, 0},
    {"32767 with the widest width", 32767, 32767},
};

using WideTextTest = LineEditorCaseTest<WideCase>;

// Q is ignored because the all-X text has no trailing blank in insert mode. End and Right then
// walk to the end of a text longer than an int16 position can count.
TEST_P(WideTextTest, IsEditedSafely) {
  const WideCase& c = GetParam();
  Keys({'Q', KeyEnd, KeyRight, KeyEnter});
  Result r;
  EXPECT_NO_THROW(r = Edit(std::string(c.Length, 'X'), 1, 2, 3, c.Width));
  EXPECT_EQ(r.Text.size(), c.Length);
  EXPECT_EQ(r.Text.substr(0, 3), "XXX");  // insert mode: a full text takes no more characters
  EXPECT_GT(r.Width, 0);
  EXPECT_EQ(r.Key, KeyEnter);
  EXPECT_EQ(Cells(2, 3, 3), "XXX");
}

INSTANTIATE_TEST_SUITE_P(LineEditor, WideTextTest, ::testing::ValuesIn(kWideCases), NameOfCase());

// Inside a window at (4, 20), the cursor at (7, 30) is reported relative to it as (3, 10). The
// text is still drawn at the cursor's absolute cells.
TEST_F(LineEditorTest, ZeroPositionsInsideAWindowStayWhereTheCursorIs) {
  console::State().WindowDepth = 1;
  console::State().WindowTop = 4;
  console::State().WindowLeft = 20;
  console.MoveCursor(7, 30);
  Keys({KeyEnter});
  Result r = Edit("ABC", 1, 0, 0, 0);
  EXPECT_EQ(r.Row, 3);
  EXPECT_EQ(r.Col, 10);
  EXPECT_EQ(Cells(7, 30, 3), "ABC");
}

// The mask is width - 1 = 6 copies of X, whatever the text holds. The overwritten Z never reaches
// the screen.
TEST_F(LineEditorTest, MaskShowsWidthLessOneCopies) {
  SetKeySet("h", "");
  console.SetInsertToggle(false);
  Keys({'Z', KeyEnter});
  Result r = Edit("SECRET", 1, 5, 10, 0);
  EXPECT_EQ(r.Width, 7);
  EXPECT_EQ(r.Text, "ZECRET");
  EXPECT_EQ(Cells(5, 10, 7), "XXXXXX ");
  EXPECT_EQ(Row(5).find_first_of("SECRTZ"), std::string::npos);
}

// The same count whatever the content, also for a blank text.
TEST_F(LineEditorTest, MaskOfABlankTextHasTheSameCount) {
  SetKeySet("h", "");
  Keys({KeyEnter});
  Edit("      ", 1, 5, 10, 0);
  EXPECT_EQ(Cells(5, 10, 7), "XXXXXX ");
}

// ---------------------------------------------------------------------------
// Mouse clicks.

TEST_F(LineEditorTest, ClickOutsideReturnsItsCode) {
  // An outside click returns -(column * 100 + row): (5, 10) gives -(1000 + 5) = -1005.
  console.PushClick(5, 10);
  EXPECT_EQ(Edit("ABC", 1, 12, 30).Key, -1005);
}

// A right click too, and it ends the entry even with a non-empty exit set.
TEST_F(LineEditorTest, RightClickOutsideEndsTheEntryWithAnExitSet) {
  // The button does not enter the code: a right click at (20, 70) gives -(7000 + 20) = -7020.
  SetKeySet("ea", "d,1b");
  console.PushClick(20, 70, 2);
  Result r = Edit("ABC", 2, 12, 30);
  EXPECT_EQ(r.Key, -7020);
  EXPECT_EQ(r.Pos, 2);
}

// Row 4 is the field's second row and column 7 its third cell, so the text position is 5 + 2 + 1 =
// 8. X overwrites H at 8, and the cursor ends at 9.
TEST_F(LineEditorTest, ClickInsideMovesTheCursor) {
  // Field at (3, 5), two rows of 5: (4, 7) is text position 8.
  SetKeySet("ea", "d");
  console.PushClick(4, 7);
  Keys({'X', KeyEnter});
  console.SetInsertToggle(false);
  Result r = Edit("ABCDEFGHIJ", 1, 3, 5, 5);
  EXPECT_EQ(r.Text, "ABCDEFGXIJ");
  EXPECT_EQ(r.Pos, 9);
  EXPECT_EQ(r.Key, KeyEnter);
}

// Row 3, column 6 is the second cell of the first row, so position 2. The empty exit set ends the
// entry with key 0.
TEST_F(LineEditorTest, ClickInsideWithAnEmptyExitSetEndsWithKeyZero) {
  console.PushClick(3, 6);
  Result r = Edit("ABCDEFGHIJ", 1, 3, 5, 5);
  EXPECT_EQ(r.Key, 0);
  EXPECT_EQ(r.Pos, 2);
}

// Window top 4 and left 20 put the interior at (5, 21), so field (2, 3) starts at (6, 23), and the
// click at (6, 25) is its third cell. The second click at absolute (2, 3) lies outside the window
// and gives -(300 + 2) = -302.
TEST_F(LineEditorTest, ClickHitTestTakesTheWindowOrigin) {
  // A window whose interior starts at (5, 21): relative (2, 3) is (6, 23).
  console::State().WindowDepth = 1;
  console::State().WindowTop = 4;
  console::State().WindowLeft = 20;
  SetKeySet("ea", "d");
  console.PushClick(6, 25);
  console.PushClick(2, 3);  // where the field would be with no window: outside
  Result r = Edit("ABCDEF", 1, 2, 3, 0);
  EXPECT_EQ(r.Key, -302);
  EXPECT_EQ(r.Pos, 3);
}

// Rows are counted as L1 / width = 8 / 5 = 1, so row 6 lies outside the field and gives -(1000 +
// 6).
TEST_F(LineEditorTest, ClicksBeyondTheFullRowsAreOutside) {
  // 7 characters in rows of 5: only the first row counts (L1 div width = 1).
  console.PushClick(6, 10);
  EXPECT_EQ(Edit("ABCDEFG", 1, 5, 10, 5).Key, -1006);
}

// A width greater than L1 gives no row at all: the field's own cell is outside.
TEST_F(LineEditorTest, ClicksOnAFieldWiderThanItsTextAreOutside) {
  // L1 / width = 5 / 10 = 0 rows, so even the field's own first cell is outside.
  console.PushClick(5, 10);
  EXPECT_EQ(Edit("ABCD", 1, 5, 10, 10).Key, -1005);
}

// ---------------------------------------------------------------------------
// Choice lists. The middle dot of CANCEL·LADA is byte 0xFA.

const char* const kChoices = "|A,ALTA|B,BAIXA|C,CANCEL\xFALADA";

// The widest display, CANCEL·LADA, is 11 characters. The text occupies columns 10 to 20, with the
// arrows at 9 and 21 = 10 + 11.
TEST_F(LineEditorTest, ChoiceListShowsTheCurrentEntryBetweenArrows) {
  entry::SetChoiceList(kChoices);
  EditUntilWaiting("B", 1, 5, 10, 0);
  // ◄ at column 9, BAIXA padded to the widest display (11), ► at column 21.
  EXPECT_EQ(Cells(5, 9, 13),
            "\x11"
            "BAIXA      \x10");
  EXPECT_EQ(console.ReadCell(5, 10).Attr, kUnderlineAttr);
  EXPECT_EQ(console.CursorSize(), 0);  // the cursor stays hidden
}

struct ChoiceKeyCase {
  const char* Name;
  const char* Text;
  std::initializer_list<int> Keys;
  const char* Expected;
  const char* Shown;
};

// The search starts after the current entry, wraps past the end and can come round to the current
// one. A lower-case letter matches an upper-case entry. The clipboard is set to "C" in the test,
// so the paste key in the last case is shown to be ignored.
const ChoiceKeyCase kChoiceKeyCases[] = {
    {"letter finds the next entry", "B", {'c'}, "C", "CANCEL\xFALADA"},
    {"right wraps to the first", "B", {'c', KeyRight}, "A", "ALTA       "},
    {"left wraps to the last", "A", {KeyLeft}, "C", "CANCEL\xFALADA"},
    {"space steps forward", "A", {' ', ' '}, "C", "CANCEL\xFALADA"},
    {"search wraps round", "B", {'a'}, "A", "ALTA       "},
    {"search comes round to the current entry", "B", {'b'}, "B", "BAIXA      "},
    {"no match changes nothing", "B", {'z'}, "B", "BAIXA      "},
    {"unknown text shows the first", "X", {}, "A", "ALTA       "},
    {"editing keys are ignored",
     "B",
     {KeyBackspace, KeyDel, KeyClearField, KeyCtrlHome, KeyPaste},
     "B",
     "BAIXA      "},
};

using ChoiceKeyTest = LineEditorCaseTest<ChoiceKeyCase>;

TEST_P(ChoiceKeyTest, ChoosesTheEntry) {
  const ChoiceKeyCase& c = GetParam();
  entry::SetChoiceList(kChoices);
  console.SetClipboardText("C");
  Keys(c.Keys);
  Keys({KeyEnter});
  Result r = Edit(c.Text, 1, 5, 10, 0);
  EXPECT_EQ(r.Text, c.Expected);
  EXPECT_EQ(r.Key, KeyEnter);
  EXPECT_EQ(Cells(5, 10, 11), c.Shown);
  // The arrows are blanked at the end.
  EXPECT_EQ(Cells(5, 9, 1), " ");
  EXPECT_EQ(Cells(5, 21, 1), " ");
  // Read after the entry has ended, when the flag is false.
  EXPECT_FALSE(entry::State().FoldAccents);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, ChoiceKeyTest, ::testing::ValuesIn(kChoiceKeyCases), NameOfCase());

TEST_F(LineEditorTest, ChoiceValuesArePaddedToTheText) {
  // The values are compared after padding to the two-character text: "2 " matches 2, and Right
  // moves on to 33.
  entry::SetChoiceList("|1 ,UN|2 ,DOS|33,TRENTA-TRES");
  Keys({KeyRight, KeyEnter});
  EXPECT_EQ(Edit("2 ", 1).Text, "33");
}

// Values compare with the text as they are padded, and are cut to it.
TEST_F(LineEditorTest, ChoiceValuesAreCutToTheText) {
  // "D  " matches D padded to three characters. Right moves to LONG, which is cut to the text's
  // length: LON.
  entry::SetChoiceList("|P,PENDENT|D,TORNAT|LONG,LLARG");
  Keys({KeyRight, KeyEnter});
  EXPECT_EQ(Edit("D  ", 1).Text, "LON");
}

// 0xB7 is À, 0x90 É; the typed letters are small and plain, or accented.
struct FoldCase {
  const char* Name;
  const char* Text;
  int Key;
  const char* Expected;
};

const FoldCase kFoldCases[] = {
    {"plain letter finds an accented entry", "3", 'a', "1"},
    {"accented letter finds a plain entry", "1", 0x82, "2"},  // é: the next entry from 1 starting with E
    {"plain letter finds a plain entry", "2", 'e', "3"},
};

using ChoiceSearchTest = LineEditorCaseTest<FoldCase>;

TEST_P(ChoiceSearchTest, FoldsAccents) {
  const FoldCase& c = GetParam();
  // Entry 1 starts with À and entry 2 with É, per the comment above. A or é matches them as a
  // plain letter would, and the search starts after the current entry.
  entry::SetChoiceList("|1,\xB7PAT|2,\x90S|3,ESTAT");
  Keys({c.Key, KeyEnter});
  EXPECT_EQ(Edit(c.Text, 1).Text, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, ChoiceSearchTest, ::testing::ValuesIn(kFoldCases), NameOfCase());

// Arrows at columns 9 and 21 of row 5, the text from 10 to 20. A click on an
// arrow steps (the exit set holds Enter, which ends the entry after it); a
// click on the text is key 0, which ends the entry only with an empty set;
// clicks just past the right arrow or on the row below are outside.
struct ChoiceClickCase {
  const char* Name;
  int16_t Row, Column;
  bool WithExitSet;
  int16_t ExpectedKey;
  const char* Expected;
};

const ChoiceClickCase kChoiceClicks[] = {
    {"left arrow steps back", 5, 9, true, KeyEnter, "A"},
    {"right arrow steps on", 5, 21, true, KeyEnter, "C"},
    {"click on the text", 5, 15, false, 0, "B"},
    {"past the right arrow", 5, 22, false, -2205, "B"},
    {"on the row below", 6, 12, false, -1206, "B"},
};

using ChoiceClickTest = LineEditorCaseTest<ChoiceClickCase>;

// With the exit set, the click only steps and the queued Enter ends the entry. Without the set,
// the click itself ends it with key 0 or with its outside code.
TEST_P(ChoiceClickTest, EndsOrSteps) {
  const ChoiceClickCase& c = GetParam();
  entry::SetChoiceList(kChoices);
  if (c.WithExitSet) {
    SetKeySet("ea", "d");
    console.PushClick(c.Row, c.Column);
    Keys({KeyEnter});
  } else {
    console.PushClick(c.Row, c.Column);
  }
  Result r = Edit("B", 1, 5, 10, 0);
  EXPECT_EQ(r.Key, c.ExpectedKey);
  EXPECT_EQ(r.Text, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, ChoiceClickTest, ::testing::ValuesIn(kChoiceClicks), NameOfCase());

// The copy takes the displayed entry, BAIXA, not the stored value B.
TEST_F(LineEditorTest, ChoiceCopyTakesTheDisplayText) {
  entry::SetChoiceList(kChoices);
  Keys({KeyCopy, KeyEnter});
  Edit("B", 1);
  EXPECT_EQ(console.ClipboardText(), "BAIXA");
}

TEST_F(LineEditorTest, ChoiceListWithoutEntriesEditsFreely) {
  // Text with no | separators gives no entries, so the field is edited as free text.
  entry::SetChoiceList("no bars here");
  Keys({'X', KeyEnter});
  EXPECT_EQ(Edit("AB ", 1).Text, "XAB");
}

// ---------------------------------------------------------------------------
// The exit processing.

struct ExitKeyCase {
  const char* Name;
  const char* KeyList;
  std::initializer_list<int> Keys;
  int16_t Expected;
};

// A list entry "k=r" reports r when k ends the entry. In "4f00=3b00", Enter is first taken as End,
// and End's result is then reported.
const ExitKeyCase kExitKeyCases[] = {
    {"tab becomes enter", "d", {KeyTab}, KeyEnter},
    {"tab never becomes end", "d,4f00", {KeyTab}, KeyEnter},
    {"enter becomes end when end is an exit key", "d,4f00", {KeyEnter}, KeyEnd},
    {"enter stays enter otherwise", "d", {KeyEnter}, KeyEnter},
    {"enter reported as end's result", "4f00=3b00", {KeyEnter}, KeyF1},
    {"ctrl+f4 becomes esc", "1b", {KeyCtrlF4}, KeyEsc},
    {"alt+f4 becomes esc", "1b", {KeyAltF4}, KeyEsc},
    {"result replaces the key", "4800=4b00", {KeyUp}, KeyLeft},
    {"shift+tab looked up as up", "4800=4b00", {KeyShiftTab}, KeyLeft},
    {"keys outside the set are ignored", "d", {KeyF5, KeyEsc, KeyPgDn, KeyEnter}, KeyEnter},
    {"an unlisted hot key is ignored", "1b", {KeyAltX, KeyEsc}, KeyEsc},
    {"empty set: any key ends", "", {KeyF5}, KeyF5},
    {"empty set: tab ends as enter", "", {KeyTab}, KeyEnter},
    {"empty set: ctrl+f4 as esc", "", {KeyCtrlF4}, KeyEsc},
};

using ExitKeyTest = LineEditorCaseTest<ExitKeyCase>;

// The "e" set is cleared first, and the "a" list is set only when the case has one, so the "empty
// set" cases run with no exit keys at all.
TEST_P(ExitKeyTest, IsTranslated) {
  const ExitKeyCase& c = GetParam();
  SetKeySet("e", "");
  if (*c.KeyList) SetKeySet("a", c.KeyList);
  Keys(c.Keys);
  Result r = Edit("ABC", 1);
  EXPECT_EQ(r.Key, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(LineEditor, ExitKeyTest, ::testing::ValuesIn(kExitKeyCases), NameOfCase());

TEST_F(LineEditorTest, CalculatorResultLandsInTheField) {
  // Alt+X runs the console's calculator callback. Its "12,5" is inserted at position 1, leaving
  // the cursor after it at 1 + 4 = 5.
  console::State().CalculatorPopup = [] { return std::string("12,5"); };
  SetKeySet("ea", "d");
  Keys({KeyAltX, KeyEnter});
  Result r = Edit("      ", 1);
  EXPECT_EQ(r.Text, "12,5  ");
  EXPECT_EQ(r.Pos, 5);
  EXPECT_EQ(r.Key, KeyEnter);
}

TEST_F(LineEditorTest, EmptyTextEndsCleanly) {
  // In an empty text, L1 is 1. Typing, Backspace and Del change nothing, and Ctrl+Right cannot
  // move, so with no exit set it ends the entry.
  Keys({'X', KeyBackspace, KeyDel, KeyCtrlRight});
  Result r = Edit("", 1);
  EXPECT_EQ(r.Text, "");
  EXPECT_EQ(r.Pos, 1);
  EXPECT_EQ(r.Key, KeyCtrlRight);
}

}  // namespace
