/*
 * Checks the message box drawn by ShowMessage: how a text is wrapped into padded 76-character
 * lines written back into the caller's string, where the framed box in the reverse attribute lands
 * around the requested row, and that PopWindow restores the screen under it. Each test first fills
 * the screen with dots so any stray cell shows up, then compares rows, attributes and whole-screen
 * snapshots of the fixture's console. A refused message (too many lines, or a screen too narrow)
 * must leave the screen, the window depth and the style as they were.
 */
#include "console/message_box.h"

#include <gtest/gtest.h>

#include "console/console_state.h"
#include "console/style.h"
#include "console/window_stack.h"
#include "console_fixture.h"
#include "golden_screen.h"

namespace {

using consoletest::ConsoleTest;

class MessageBoxTest : public ConsoleTest {
 protected:
  // Ten words of nine letters each followed by a blank: 100 characters.
  static std::string HundredCharacters() {
    std::string text;
    // Word i is the letter 'a' + i nine times plus a blank, so 10 × (9 + 1) = 100 characters, and
    // each word is easy to find after wrapping.
    for (int i = 0; i < 10; ++i) text += std::string(9, static_cast<char>('a' + i)) + " ";
    return text;
  }
  static std::string Bytes(int code, int n = 1) {
    return std::string(static_cast<size_t>(n), static_cast<char>(code));
  }
  std::string Span(int16_t row, int16_t left, int16_t right) const {
    // Columns are 1-based, so column left is string index left - 1; Span(10, 4, 76) returns 73
    // characters.
    return console.RowText(row).substr(static_cast<size_t>(left - 1), static_cast<size_t>(right - left + 1));
  }
  void ExpectBox(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    const auto& s = console::State();
    EXPECT_EQ(s.WindowTop, top);
    EXPECT_EQ(s.WindowLeft, left);
    EXPECT_EQ(s.WindowBottom, bottom);
    EXPECT_EQ(s.WindowRight, right);
    // w counts the cells between the two corners: for columns 4 to 76 that is 76 - 4 - 1 = 71.
    int w = right - left - 1;
    EXPECT_EQ(Span(top, left, right), Bytes(218) + Bytes(196, w) + Bytes(191));
    EXPECT_EQ(Span(bottom, left, right), Bytes(192) + Bytes(196, w) + Bytes(217));
    // Every cell of the box, frame included, must carry the reverse attribute.
    for (int16_t r = top; r <= bottom; ++r)
      for (int16_t c = left; c <= right; ++c)
        EXPECT_EQ(console.ReadCell(r, c).Attr, consoletest::kAttrReverse);
    // Nothing outside the box.
    if (left > 1) {
      // Only the cells beside the top row are checked, and FillDots left dots there.
      EXPECT_EQ(console.ReadCell(top, static_cast<int16_t>(left - 1)).Char, '.');
    }
    if (right < 80) {
      EXPECT_EQ(console.ReadCell(top, static_cast<int16_t>(right + 1)).Char, '.');
    }
  }
  void FillDots() {
    // The colours are set first so every dot cell has the same attribute and snapshots compare
    // cell for cell.
    console.SetColours(7, 0);
    for (int16_t r = 1; r <= 25; ++r) {
      console.MoveCursor(r, 1);
      console.WriteText(std::string(80, '.'));
    }
  }
};

TEST_F(MessageBoxTest, HundredCharactersMakeTwoLines) {
  FillDots();
  const auto before = Snapshot();
  console::SetStyle("n");
  std::string text = HundredCharacters();
  // ShowMessage takes the text by reference and rewrites it: the 100 characters come back as two
  // lines, each padded to 76.
  console::ShowMessage(12, text);
  ASSERT_EQ(text.size(), 152u);  // two 76-character lines, padded
  const std::string first = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg";
  EXPECT_EQ(text.substr(0, 76), first + std::string(76 - first.size(), ' '));
  EXPECT_EQ(text.substr(76, 29), "hhhhhhhhh iiiiiiiii jjjjjjjjj");
  // The longest trimmed line has 69 characters: the box is 73 wide.
  EXPECT_EQ(console::State().WindowDepth, 1);
  // Width 69 + 4 = 73, centred in 80 columns: left (80 - 73) / 2 + 1 = 4, right 76; the top is
  // three rows above row 12, and two text lines plus the frame end at row 12.
  ExpectBox(9, 4, 12, 76);
  // Each text line sits between the frame bars with one blank on each side.
  EXPECT_EQ(Span(10, 4, 76), Bytes(179) + " " + first + " " + Bytes(179));
  // The shorter line fills the same 71 interior cells: one blank, 29 characters and 41 blanks.
  EXPECT_EQ(Span(11, 4, 76),
            Bytes(179) + " hhhhhhhhh iiiiiiiii jjjjjjjjj" + std::string(41, ' ') + Bytes(179));
  EXPECT_EQ(console::State().CurrentStyle, console::StyleNormal);  // the caller's style is back
  console::PopWindow();
  // Popping the message's window puts every dot back.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(console::State().WindowDepth, 0);
}

// The whole screen with a two-line message over a filled screen: the box,
// its frame, its colours and everything around it left as it was.
TEST_F(MessageBoxTest, TwoLineMessageMatchesItsPicture) {
  FillDots();
  console::SetStyle("n");
  console::ShowMessage(12,
                       "NO ES POT ACCEDIR AL FITXER DADES\\PropietH. Comproveu que el fitxer existeix i que "
                       "teniu permis per llegir-lo; premeu una tecla per acabar.");
  // The whole screen is compared with the stored picture named message_box.
  EXPECT_TRUE(testsupport::MatchesGolden(console, "message_box"));
}

TEST_F(MessageBoxTest, OneFullLineSpansTheScreensWidth) {
  FillDots();
  std::string text(76, 'm');
  // One blank at index 30 gives a place to break, yet all 76 characters fit one line, so the box
  // is 76 + 4 = 80 wide, columns 1 to 80.
  text[30] = ' ';
  console::ShowMessage(12, text);
  EXPECT_EQ(text.size(), 76u);
  ExpectBox(9, 1, 11, 80);
  EXPECT_EQ(Span(10, 1, 80), Bytes(179) + " " + text + " " + Bytes(179));
}

TEST_F(MessageBoxTest, PlacementAroundTheRow) {
  struct Case {
    const char* name;
    int16_t row;
    std::string text;
    int16_t top, left, bottom, right;
  };
  // Columns come from centring: "Hola" gives width 8 and left (80 - 8) / 2 + 1 = 37, "Fitxer
  // bloquejat" width 20 and left 31; the top is three rows above the given row but not above row
  // 1, and a box that would pass row 25 is moved up to end there.
  const Case cases[] = {
      {"a short message at row 12", 12, "Hola", 9, 37, 11, 44},
      {"the locked-file row", 24, "Fitxer bloquejat", 21, 31, 23, 50},
      {"near the top", 2, "Hola", 1, 37, 3, 44},
      {"below the screen moves up", 30, "Hola", 23, 37, 25, 44},
      {"two lines at the last row", 25, HundredCharacters(), 22, 4, 25, 76},
  };
  for (const auto& c : cases) {
    // ResetState drops the window left open by the previous case, so each case pushes exactly one.
    console::ResetState();
    FillDots();
    std::string text = c.text;
    console::ShowMessage(c.row, text);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::State().WindowDepth, 1);
    ExpectBox(c.top, c.left, c.bottom, c.right);
  }
}

TEST_F(MessageBoxTest, TooManyLinesShowNothing) {
  FillDots();
  const auto before = Snapshot();
  console::SetStyle("u");
  std::string text(24 * 76, 'z');  // 24 lines and a frame need 26 rows
  console::ShowMessage(12, text);
  // The refused message pushes no window, and the style it set is undone with an empty style
  // stack.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(console::State().WindowDepth, 0);
  EXPECT_EQ(console::State().CurrentStyle, console::StyleUnderline);
  EXPECT_TRUE(console::State().StyleStack.empty());

  std::string fits(23 * 76, 'z');  // 23 lines fill the screen exactly
  console::ShowMessage(12, fits);
  EXPECT_EQ(console::State().WindowDepth, 1);
  ExpectBox(1, 1, 25, 80);
}

TEST_F(MessageBoxTest, NarrowScreenDrawsNothingOverTheEnclosingWindow) {
  // A 40-column console replaces the fixture's, with a window already open on it, so the test sees
  // that the refused message leaves that enclosing window alone.
  platform::MemoryConsole narrow(40, 25);
  platform::SetActiveConsole(&narrow);
  console::PushWindow(2, 2, 20, 39);
  const auto before = narrow.Cells();
  console::ShowMessage(12, std::string(60, 'w'));
  EXPECT_EQ(narrow.Cells(), before);
  EXPECT_EQ(console::State().WindowDepth, 1);
  EXPECT_EQ(console::State().WindowTop, 2);
  console::PopWindow();
  // The fixture's console is made active again before teardown.
  platform::SetActiveConsole(&console);
}

TEST_F(MessageBoxTest, ControlBytesShowAsBlanks) {
  std::string text =
      "Fitxer\x07\x0d\x0a"
      "DADES";
  console::ShowMessage(12, text);
  // Each of the three control bytes becomes a blank in place, keeping 14 characters; width 18
  // gives left (80 - 18) / 2 + 1 = 32, so the text starts at column 34.
  EXPECT_EQ(text.substr(0, 14), "Fitxer   DADES");
  EXPECT_EQ(Span(10, 34, 47), "Fitxer   DADES");
}

TEST_F(MessageBoxTest, ConstTextOverload) {
  // A temporary string selects the const-reference overload, and the message still shows on row
  // 10.
  console::ShowMessage(12, std::string("No es pot obrir el fitxer"));
  EXPECT_EQ(console::State().WindowDepth, 1);
  EXPECT_NE(console.RowText(10).find("No es pot obrir el fitxer"), std::string::npos);
}

}  // namespace
