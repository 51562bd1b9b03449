/*
 * Saves and restores screen rectangles as a stack of text frames, so a pop-up window can be drawn
 * and later erased by putting back what lay under it. PushWindow captures the cells, the cursor
 * and the enclosing window's rectangle with BuildFrame. It stores the frame in the stack file or,
 * once the file has failed, in ConsoleState::MemoryFrames. It then makes the new rectangle the
 * current window and raises WindowDepth. PopWindow takes the newest frame, memory first, and
 * RestoreFrame repaints it and puts back the previous window. FirstRow, FirstColumn, LastColumn,
 * DrawFrame and DrawHeaderRow read the window state these calls keep.
 */
#include "console/window_stack.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/session_settings.h"
#include "console/console_state.h"
#include "console/style.h"
#include "numbers/packed_digits.h"
#include "platform/console.h"
#include "platform/system.h"

namespace console {

namespace {

// Stack file layout: a 4-byte little-endian header (the 1-based position just
// after the top frame, 5 when empty), then the frames, oldest first. A frame:
// 2-digit cursor row and column, the enclosing and this window's rectangles
// (2 digits each), the cells (character and attribute byte, row by row), and
// its 5-digit length at the end.
constexpr int32_t kEmptyHeader = 5;
// Twenty bytes of two-digit fields at the front and the five-digit length at the back; a frame is
// this plus two bytes per cell.
constexpr size_t kFrameFixed = 20 + 5;
// The largest frame length five decimal digits can hold.
constexpr size_t kMaxFrame = 99999;

// A frame as parsed back from its bytes; Cells keeps the character and attribute byte pairs in row
// order.
struct Frame {
  int16_t CursorRow = 0, CursorColumn = 0;
  int16_t OuterTop = 0, OuterLeft = 0, OuterBottom = 0, OuterRight = 0;
  int16_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::string Cells;
};

// Inclusive bounds, so top 5 and bottom 7 are three rows; an inverted rectangle has no cells
// rather than a negative count.
size_t CellCount(int top, int left, int bottom, int right) {
  int rows = bottom - top + 1, columns = right - left + 1;
  if (rows <= 0 || columns <= 0) return 0;
  return static_cast<size_t>(rows) * static_cast<size_t>(columns);
}

// Fails on text too short or on any non-digit, so a damaged field is never read as a number.
bool ParseDigits(std::string_view text, size_t pos, size_t width, int32_t& value) {
  if (pos + width > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Reads a whole frame (its length field included); false when it is not sound.
bool ParseFrame(std::string_view bytes, Frame& frame) {
  // The fields are checked one by one: ten two-digit numbers, then a trailing length equal to the
  // whole span, then a cell area matching the rectangle. A 3-row by 10-column window needs 25 + 60
  // = 85 bytes with "00085" at its end.
  if (bytes.size() < kFrameFixed) return false;
  int32_t fields[10];
  for (int i = 0; i < 10; ++i)
    if (!ParseDigits(bytes, static_cast<size_t>(2 * i), 2, fields[i])) return false;
  int32_t length = 0;
  if (!ParseDigits(bytes, bytes.size() - 5, 5, length) || static_cast<size_t>(length) != bytes.size())
    return false;
  frame.CursorRow = static_cast<int16_t>(fields[0]);
  frame.CursorColumn = static_cast<int16_t>(fields[1]);
  frame.OuterTop = static_cast<int16_t>(fields[2]);
  frame.OuterLeft = static_cast<int16_t>(fields[3]);
  frame.OuterBottom = static_cast<int16_t>(fields[4]);
  frame.OuterRight = static_cast<int16_t>(fields[5]);
  frame.Top = static_cast<int16_t>(fields[6]);
  frame.Left = static_cast<int16_t>(fields[7]);
  frame.Bottom = static_cast<int16_t>(fields[8]);
  frame.Right = static_cast<int16_t>(fields[9]);
  size_t cells = 2 * CellCount(frame.Top, frame.Left, frame.Bottom, frame.Right);
  if (cells + kFrameFixed != bytes.size()) return false;
  frame.Cells.assign(bytes.substr(20, cells));
  return true;
}

// Zero-padded to width digits, e.g. row 7 as "07".
std::string Digits(int value, int16_t width) { return numbers::ZeroPad(value, width); }

// Reads the cells back from the console in the same row-major order RestoreFrame writes them,
// after the ten fields in the order ParseFrame expects.
std::string BuildFrame(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const platform::Console& con = platform::ActiveConsole();
  const ConsoleState& state = State();
  std::string bytes;
  bytes.reserve(kFrameFixed + 2 * CellCount(top, left, bottom, right));
  for (int value :
       {static_cast<int>(con.CursorRow()), static_cast<int>(con.CursorColumn()),
        static_cast<int>(state.WindowTop), static_cast<int>(state.WindowLeft),
        static_cast<int>(state.WindowBottom), static_cast<int>(state.WindowRight), static_cast<int>(top),
        static_cast<int>(left), static_cast<int>(bottom), static_cast<int>(right)})
    bytes += Digits(value, 2);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      platform::Cell cell = con.ReadCell(static_cast<int16_t>(r), static_cast<int16_t>(c));
      bytes.push_back(static_cast<char>(cell.Char));
      bytes.push_back(static_cast<char>(cell.Attr));
    }
  // The length counts its own five digits: 80 bytes so far are stored as "00085".
  bytes += Digits(static_cast<int>(bytes.size() + 5), 5);
  return bytes;
}

// Each cell is rewritten one character at a time with its own attribute. The low four bits of the
// attribute go as SetColours' first argument and the high four bits as its second.
void RestoreFrame(const Frame& frame) {
  platform::Console& con = platform::ActiveConsole();
  int16_t width = con.Width(), height = con.Height();
  size_t i = 0;
  for (int r = frame.Top; r <= frame.Bottom; ++r)
    for (int c = frame.Left; c <= frame.Right; ++c, i += 2) {
      // A frame left by a run on a larger screen may reach past this one.
      if (r < 1 || r > height || c < 1 || c > width) continue;
      auto attr = static_cast<uint8_t>(frame.Cells[i + 1]);
      con.SetColours(attr % 16, attr / 16);
      con.MoveCursor(static_cast<int16_t>(r), static_cast<int16_t>(c));
      con.WriteText(std::string_view(&frame.Cells[i], 1));
    }
  // The cursor and the enclosing window are put back only after every cell is painted. WindowDepth
  // never goes below zero, even for a frame popped without a matching push.
  con.MoveCursor(frame.CursorRow, frame.CursorColumn);
  ConsoleState& state = State();
  state.WindowTop = frame.OuterTop;
  state.WindowLeft = frame.OuterLeft;
  state.WindowBottom = frame.OuterBottom;
  state.WindowRight = frame.OuterRight;
  if (state.WindowDepth > 0) --state.WindowDepth;
}

// Little-endian: byte 0 holds the low eight bits.
std::string HeaderBytes(int32_t value) {
  std::string bytes(4, '\0');
  auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return bytes;
}

int32_t ParseHeader(const std::string& bytes) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

std::filesystem::path NativeStackPath() {
  return std::filesystem::path(platform::NativePath(WindowStackPath()));
}

// Leaves the get position at the end; a failed tellg is taken as an empty file.
uintmax_t FileLength(std::fstream& file) {
  file.seekg(0, std::ios::end);
  auto end = file.tellg();
  if (end < 0) return 0;
  return static_cast<uintmax_t>(end);
}

// Clears eof and fail first so a seek after an earlier read past the end still works; true only
// when every byte was read.
bool ReadAt(std::fstream& file, uintmax_t offset, size_t count, std::string& out) {
  out.assign(count, '\0');
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(out.data(), static_cast<std::streamsize>(count));
  return file.gcount() == static_cast<std::streamsize>(count);
}

// The stream state is cleared before seeking, as in ReadAt, so an earlier short read does not make
// the write fail.
bool WriteAt(std::fstream& file, uintmax_t offset, const std::string& bytes) {
  file.clear();
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Opens the stack file for reading and writing, creating it when missing.
// One this user may not write (left by another operator's run in this
// terminal's directory, one that was killed) is replaced by a copy of it
// renamed into place, as the directory allows: its frames stay below.
bool OpenStack(std::fstream& file, const std::filesystem::path& path) {
  // The usual path: the file exists and this user can write it, or opening it fails for some other
  // reason and the copy below is tried.
  file.open(path, std::ios::in | std::ios::out | std::ios::binary);
  if (file.is_open()) return true;
  std::filesystem::path made = path;
  made += ".new";
  {
    std::ifstream old(path, std::ios::binary);
    const std::string frames = old.is_open() ? std::string(std::istreambuf_iterator<char>(old), {}) : "";
    std::ofstream create(made, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!create.is_open()) return false;
    if (!create.write(frames.data(), static_cast<std::streamsize>(frames.size())).flush()) {
      std::error_code ignored;
      std::filesystem::remove(made, ignored);
      return false;
    }
  }
  // A failed rename removes the copy and reports failure, and PushWindow then keeps the frame in
  // memory.
  std::error_code ec;
  std::filesystem::rename(made, path, ec);
  if (ec) {
    std::filesystem::remove(made, ec);
    return false;
  }
  file.open(path, std::ios::in | std::ios::out | std::ios::binary);
  return file.is_open();
}

// Appends the frame to the stack file; false when the file cannot take it.
bool PushToFile(const std::string& frame) {
  // Each push opens and closes the file, so no handle is held between calls.
  std::filesystem::path path = NativeStackPath();
  std::fstream file;
  if (!OpenStack(file, path)) return false;
  uintmax_t length = FileLength(file);
  int32_t position = kEmptyHeader;
  std::string header;
  // A file too short for a header is treated as an empty stack starting at position 5.
  if (length > 3 && ReadAt(file, 0, 4, header)) position = ParseHeader(header);
  // A header that points before the frames or past the file's end is not a
  // stack: start a new one over it.
  if (position < kEmptyHeader || static_cast<uintmax_t>(position) > length + 1) position = kEmptyHeader;
  // The new header must still fit the signed 32-bit field.
  if (static_cast<uintmax_t>(position) + frame.size() > static_cast<uintmax_t>(INT32_MAX)) return false;
  // The frame goes at the 0-based offset position - 1. It is written before the header, so a
  // failed write leaves the header pointing at the old top. With an empty stack an 85-byte frame
  // goes at offset 4 and the header becomes 90.
  if (!WriteAt(file, static_cast<uintmax_t>(position - 1), frame)) return false;
  if (!WriteAt(file, 0, HeaderBytes(position + static_cast<int32_t>(frame.size())))) return false;
  file.flush();
  return static_cast<bool>(file);
}

void RemoveStack(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Reverses PushToFile. The header gives the end of the top frame, the five bytes just before that
// end give its length, and the frame starts at header - length. With header 90 and length 85 the
// frame is read from offset 4, and the header drops back to 5.
void PopFromFile() {
  std::filesystem::path path = NativeStackPath();
  std::error_code ec;
  // Checked first so a pop with no stack file creates none.
  if (!std::filesystem::exists(path, ec)) return;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file.is_open()) return;
  uintmax_t length = FileLength(file);
  std::string header;
  if (length <= 3 || !ReadAt(file, 0, 4, header)) {
    file.close();
    RemoveStack(path);
    return;
  }
  int32_t top = ParseHeader(header);
  if (top == kEmptyHeader) {  // no frame stored: only leftovers of popped frames
    file.close();
    RemoveStack(path);
    return;
  }
  // Damaged stacks restore nothing and keep the window state.
  if (top < kEmptyHeader + static_cast<int32_t>(kFrameFixed) || static_cast<uintmax_t>(top) > length + 1)
    return;
  std::string field;
  int32_t frameLength = 0;
  if (!ReadAt(file, static_cast<uintmax_t>(top - 1 - 5), 5, field) || !ParseDigits(field, 0, 5, frameLength))
    return;
  // The frame must start no earlier than position 5, just past the header.
  if (frameLength < static_cast<int32_t>(kFrameFixed) || frameLength > top - kEmptyHeader) return;
  int32_t start = top - frameLength;
  std::string bytes;
  Frame frame;
  if (!ReadAt(file, static_cast<uintmax_t>(start - 1), static_cast<size_t>(frameLength), bytes) ||
      !ParseFrame(bytes, frame))
    return;
  RestoreFrame(frame);
  // Only the header is rewritten: the popped bytes stay in the file beyond the new top and are
  // overwritten by the next push.
  bool written = WriteAt(file, 0, HeaderBytes(start));
  file.close();
  // A start of 5 means the stack is now empty, so the file is deleted.
  if (written && start < 6) RemoveStack(path);
}

}  // namespace

std::string WindowStackPath() { return config::SessionSettings().TempDir + "WinPush.tmp"; }

// Rectangles outside the screen are ignored: nothing is saved and the window state is unchanged.
void PushWindow(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  int16_t height = ScreenHeight(), width = ScreenWidth();
  if (top < 1 || top > height || bottom < 1 || bottom > height) return;
  if (left < 1 || left > width || right < 1 || right > width) return;
  // The frame's digit fields hold two digits and its length five: a window
  // that cannot be written back exactly is not pushed.
  if (top > 99 || left > 99 || bottom > 99 || right > 99) return;
  // A full 80 by 25 screen gives 25 + 4000 bytes, well under the limit.
  if (kFrameFixed + 2 * CellCount(top, left, bottom, right) > kMaxFrame) return;
  std::string frame = BuildFrame(top, left, bottom, right);
  ConsoleState& state = State();
  // Once one frame is held in memory, every later frame goes there too, so PopWindow, which takes
  // memory first, still pops in reverse order of pushing.
  if (!state.MemoryFrames.empty() || !PushToFile(frame)) state.MemoryFrames.push_back(std::move(frame));
  ConsoleState& after = State();
  after.WindowTop = top;
  after.WindowLeft = left;
  after.WindowBottom = bottom;
  after.WindowRight = right;
  ++after.WindowDepth;
}

void PopWindow() {
  ConsoleState& state = State();
  if (!state.MemoryFrames.empty()) {
    Frame frame;
    std::string bytes = std::move(state.MemoryFrames.back());
    state.MemoryFrames.pop_back();
    // A frame that does not parse is dropped without restoring anything and leaves WindowDepth
    // unchanged.
    if (ParseFrame(bytes, frame)) RestoreFrame(frame);
    return;
  }
  PopFromFile();
}

// Draws over the current window's whole rectangle: its outline in the kind's six bytes and blanks
// inside. With no window pushed it draws nothing.
void DrawFrame(int16_t kind) {
  const ConsoleState& state = State();
  if (state.WindowDepth == 0) return;
  static const uint8_t kinds[3][6] = {
      {32, 32, 32, 32, 32, 32},
      {218, 191, 192, 217, 196, 179},
      {201, 187, 200, 188, 205, 186},
  };
  static const uint8_t other[6] = {0, 0, 0, 0, 0, 0};
  // The six entries are used as top-left, top-right, bottom-left and bottom-right corners, then
  // the horizontal and vertical edges; a kind outside 0..2 uses zero bytes.
  const uint8_t* ch = kind >= 0 && kind <= 2 ? kinds[kind] : other;
  auto text = [](uint8_t c, int n = 1) {
    return std::string(n > 0 ? static_cast<size_t>(n) : 0, static_cast<char>(c));
  };
  platform::Console& con = platform::ActiveConsole();
  // Interior width. With left 10 and right 19 it is 8, so each edge line is 10 characters; a width
  // of 0 or less gives no fill.
  int w = state.WindowRight - state.WindowLeft - 1;
  con.MoveCursor(state.WindowTop, state.WindowLeft);
  con.WriteText(text(ch[0]) + text(ch[4], w) + text(ch[1]));
  for (int r = state.WindowTop + 1; r <= state.WindowBottom - 1; ++r) {
    con.MoveCursor(static_cast<int16_t>(r), state.WindowLeft);
    con.WriteText(text(ch[5]));
    con.WriteBlanks(w);
    con.WriteText(text(ch[5]));
  }
  con.MoveCursor(state.WindowBottom, state.WindowLeft);
  con.WriteText(text(ch[2]) + text(ch[4], w) + text(ch[3]));
}

// Inside a pushed window the usable area starts one past its border; with none it is the whole
// screen.
int16_t FirstRow() {
  const ConsoleState& state = State();
  return state.WindowDepth == 0 ? 1 : static_cast<int16_t>(state.WindowTop + 1);
}

int16_t FirstColumn() {
  const ConsoleState& state = State();
  return state.WindowDepth == 0 ? 1 : static_cast<int16_t>(state.WindowLeft + 1);
}

int16_t LastColumn() {
  const ConsoleState& state = State();
  return state.WindowDepth == 0 ? ScreenWidth() : static_cast<int16_t>(state.WindowRight - 1);
}

// Each coordinate is passed to the platform rectangle one higher than given.
void ScrollRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n) {
  platform::Rect rect;
  rect.Top = static_cast<int16_t>(top + 1);
  rect.Left = static_cast<int16_t>(left + 1);
  rect.Bottom = static_cast<int16_t>(bottom + 1);
  rect.Right = static_cast<int16_t>(right + 1);
  platform::ActiveConsole().ScrollRect(rect, n);
}

// Builds one line of width header characters starting at 1-based position first, with an end
// marker on each side. A blank in the header becomes the fill byte 205 and an underscore a blank,
// and positions outside the header are filled with 205. The left marker is 201 only when the text
// starts at its first character. The right marker is the arrow when moreRight is set or text lies
// past the shown part, and 187 otherwise.
void DrawHeaderRow(std::string_view header, int16_t first, int16_t width, bool moreRight) {
  SetStyle("+n");
  Locate(0, 0);
  std::string row;
  row.push_back(static_cast<char>(first == 1 ? 201 : LeftArrowChar));
  int last = first + width - 1;
  for (int k = first; k <= last; ++k) {
    if (k < 1 || static_cast<size_t>(k) > header.size()) {
      row.push_back(static_cast<char>(205));
      continue;
    }
    char c = header[static_cast<size_t>(k - 1)];
    if (c == ' ')
      row.push_back(static_cast<char>(205));
    else if (c == '_')
      row.push_back(' ');
    else
      row.push_back(c);
  }
  bool continues = last >= 0 && header.size() > static_cast<size_t>(last);
  row.push_back(static_cast<char>(moreRight || continues ? RightArrowChar : 187));
  platform::ActiveConsole().WriteText(row);
  SetStyle("-");
}

}  // namespace console
