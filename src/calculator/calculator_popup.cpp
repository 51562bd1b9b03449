/*
 * Runs the pop-up calculator. The tape file is read into a CalculatorRecord, and a Calculator
 * window draws that record's tape and entry line. Each key goes to ApplyCalculatorKey, and the
 * action it returns decides whether to redraw the tape, reopen the window, beep or close. The
 * window holds the record by reference, so every change the key handler makes shows on the next
 * draw. However the loop ends, the record is written back through a side file, and the key set,
 * style and cursor are restored in the reverse order they were set.
 */
#include "calculator/calculator_popup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/style.h"
#include "console/window_stack.h"
#include "numbers/calculator_engine.h"
#include "numbers/calculator_tape.h"
#include "numbers/number_format.h"
#include "platform/console.h"
#include "platform/system.h"

namespace calculator {

namespace {

// Box characters, code page 850.
constexpr char kVertical = '\xB3', kHorizontal = '\xC4';
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kTeeLeft = '\xC3', kTeeRight = '\xB4';
// These are absolute screen rows: the tape's separator is on row 23, the figure being entered on
// row 24 and the box's bottom edge on row 25, so the window spans rows 1 to 25.
constexpr int16_t kTapeBottomRow = 23, kEntryRow = 24, kBoxBottomRow = 25;

// Draws a record that it holds by reference and does not own, so the record must outlive it; open_
// lets Close pop only a window that Open pushed.
class Calculator {
 public:
  explicit Calculator(numbers::CalculatorRecord& r) : r_(r) {}

  // Opens the window at the record's column. False when it could not be
  // opened (the screen is too small for it).
  bool Open() {
    const int16_t depth = console::State().WindowDepth;
    console::PushWindow(1, r_.WindowColumn, kBoxBottomRow,
                        static_cast<int16_t>(r_.WindowColumn + numbers::kCalculatorWidth - 1));
    // PushWindow returns nothing, so the window counts as opened only when the stack depth grew.
    open_ = console::State().WindowDepth != depth;
    if (open_) DrawTape();
    return open_;
  }

  void Close() {
    if (open_) console::PopWindow();
    open_ = false;
    // The pop leaves the colours of the last restored cell.
    console::SetStyle("n");
  }

  void DrawTape() {
    // Slot s is drawn on screen row s, from the first visible slot down to the last slot, so a
    // short tape sits just above the separator; Tape is indexed from 0, hence slot - 1.
    for (int16_t slot = r_.FirstVisibleSlot; slot <= numbers::kTapeSlots; ++slot) {
      const numbers::TapeLine& line = r_.Tape[slot - 1];
      Row(slot, std::string(1, kVertical) +
                    numbers::FormatNumber(numbers::FigureMask(line.Point, line.Decimals), line.Value) + " " +
                    line.Operation + kVertical);
    }
    // With no visible line, the separator row turns into the box's top; otherwise the top border
    // goes on the row above the first visible slot and row 23 becomes a tee joining the sides.
    const bool empty = r_.FirstVisibleSlot >= numbers::kEmptyTape;
    if (!empty) Row(static_cast<int16_t>(r_.FirstVisibleSlot - 1), Border(kTopLeft, kTopRight));
    Row(kTapeBottomRow, empty ? Border(kTopLeft, kTopRight) : Border(kTeeLeft, kTeeRight));
    Row(kBoxBottomRow, Border(kBottomLeft, kBottomRight));
  }

  // The figure on the entry line; a refused operation leaves its mark beside it.
  void DrawEntry(bool refused) {
    // Two columns follow the figure either way, so the blank pair wipes an earlier E and the row
    // keeps its width.
    Row(kEntryRow, std::string(1, kVertical) +
                       numbers::FormatNumber(numbers::FigureMask(r_.Point, r_.Decimals), r_.DisplayValue) +
                       (refused ? " E" : "  ") + kVertical);
  }

 private:
  static std::string Border(char left, char right) {
    return std::string(1, left) + std::string(numbers::kCalculatorWidth - 2, kHorizontal) + right;
  }
  void Row(int16_t row, const std::string& text) {
    platform::Console& con = platform::ActiveConsole();
    con.MoveCursor(row, r_.WindowColumn);
    con.WriteText(text);
  }

  numbers::CalculatorRecord& r_;
  bool open_ = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as the empty text.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's contents through a file beside it, so that a run ended
// half-way never leaves a torn tape. A directory that cannot be written keeps
// the old tape.
void WriteFile(const std::string& path, const std::string& bytes) {
  const std::string partial = path + ".new";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The check follows close so that errors raised while flushing also count; the side file is
    // then removed and the old tape stays.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return;
    }
  }
  std::error_code ec;
  // The rename replaces the tape in one step; if it fails, the side file is removed and the old
  // tape stays.
  std::filesystem::rename(partial, path, ec);
  if (ec) std::filesystem::remove(partial, ec);
}

}  // namespace

std::string CalculatorTapePath() { return config::SessionSettings().TerminalDir + "WRKCALC.TMP"; }

std::string CalculatorPopup() {
  platform::Console& con = platform::ActiveConsole();
  console::SetKeySet("+e", "");
  console::SetStyle("+n");
  const int cursorSize = con.CursorSize();
  con.SetCursor(0);

  const std::string path = platform::NativePath(CalculatorTapePath());
  {
    std::error_code ec;
    // An absent tape file is created empty, so a first opening reads an empty tape and the final
    // write has a file to replace.
    if (!std::filesystem::exists(path, ec)) std::ofstream(path, std::ios::binary);
  }
  numbers::CalculatorRecord record;
  numbers::ReadCalculatorTape(ReadFile(path), record);  // a damaged tape starts afresh

  Calculator calculator(record);
  std::string result;
  // If the window cannot open, the loop never runs, the result stays empty and the record is still
  // written back.
  bool open = calculator.Open();
  bool refused = false;
  while (open) {
    calculator.DrawEntry(refused);
    refused = false;
    const numbers::CalculatorAction action = numbers::ApplyCalculatorKey(record, console::WaitKey());
    if (action == numbers::CalculatorAction::Accept) result = numbers::CalculatorResult(record);
    if (action == numbers::CalculatorAction::Accept || action == numbers::CalculatorAction::Cancel) {
      calculator.Close();
      break;
    }
    if (action == numbers::CalculatorAction::Tape) {
      calculator.DrawTape();
    } else if (action == numbers::CalculatorAction::Moved ||
               action == numbers::CalculatorAction::TapeCleared) {
      // A move or a cleared tape changes the box's column or height, so the old window is popped
      // and a new one pushed; if that push fails, the loop ends.
      calculator.Close();
      open = calculator.Open();
    } else if (action == numbers::CalculatorAction::Refused) {
      refused = true;
      con.Beep();
    }
  }
  WriteFile(path, numbers::WriteCalculatorTape(record));
  con.SetCursor(cursorSize);
  console::SetStyle("-");
  console::SetKeySet("-", "");
  return result;
}

}  // namespace calculator
