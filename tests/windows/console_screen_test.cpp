// The Windows console's output: the cells the framework draws, read back
// from the screen buffer, whatever the console's code page; the cursor; and
// the console as it was found once the program leaves it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/shutdown.h"
#include "platform/windows_console.h"

namespace {

// Opens a console device such as CONOUT$ or CONIN$ by name, with read and write access and both
// shares, so the test reaches the console the program under test uses without its handles.
HANDLE OpenConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// The active screen buffer, as another program of the console opens it.
class ActiveScreen {
 public:
  // The buffer info is read once, here: Cursor and Window report the state at construction, while
  // Row and Text read the cells afresh on each call, so tests make a new screen after the Flush
  // they check.
  ActiveScreen() : handle_(OpenConsoleFile(L"CONOUT$")) { GetConsoleScreenBufferInfo(handle_, &info_); }
  ~ActiveScreen() { CloseHandle(handle_); }
  // Copying is deleted because each object closes the one handle it opened.
  ActiveScreen(const ActiveScreen&) = delete;
  ActiveScreen& operator=(const ActiveScreen&) = delete;

  HANDLE Handle() const { return handle_; }
  // Cells of a row, 1-based from the window's top-left corner.
  std::vector<CHAR_INFO> Row(int row, int columns) const {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(columns));
    // Row numbers are 1-based from the window's top, so row r is buffer row Top + r - 1; with Top
    // 0 and Left 0, Row(3, 80) reads buffer row 2, columns 0 to 79.
    SMALL_RECT region = {info_.srWindow.Left, static_cast<SHORT>(info_.srWindow.Top + row - 1),
                         static_cast<SHORT>(info_.srWindow.Left + columns - 1),
                         static_cast<SHORT>(info_.srWindow.Top + row - 1)};
    // The block is columns by 1 cells, filled from its corner 0,0; a failed read empties the
    // vector, so an empty result marks the failure and the size assertion in the code page test
    // stops there.
    if (!ReadConsoleOutputW(handle_, cells.data(), {static_cast<SHORT>(columns), 1}, {0, 0}, &region))
      cells.clear();
    return cells;
  }
  std::wstring Text(int row, int columns) const {
    std::wstring text;
    // Only each cell's UTF-16 character is kept and the attributes are dropped; a failed read
    // gives an empty string.
    for (const CHAR_INFO& c : Row(row, columns)) text.push_back(c.Char.UnicodeChar);
    return text;
  }
  // The cursor is in buffer coordinates, so tests subtract the window's Left and Top to get a
  // 0-based position inside the window.
  COORD Cursor() const { return info_.dwCursorPosition; }
  SMALL_RECT Window() const { return info_.srWindow; }

 private:
  HANDLE handle_;
  CONSOLE_SCREEN_BUFFER_INFO info_ = {};
};

// A byte the program writes as a one-character string, and the UTF-16 character the screen buffer
// must hold for it afterwards.
struct Glyph {
  uint8_t byte;
  wchar_t want;
};

// Box drawing, accented letters, the euro of the code page's euro variant,
// and the OEM glyphs of control bytes.
const Glyph kGlyphs[] = {
    {0xC9, L'\u2554'}, {0xCD, L'\u2550'}, {0xBB, L'\u2557'}, {0xBA, L'\u2551'}, {0xC8, L'\u255A'},
    {0xBC, L'\u255D'}, {0xDA, L'\u250C'}, {0xC4, L'\u2500'}, {0xB3, L'\u2502'}, {0xB0, L'\u2591'},
    {0xDB, L'\u2588'}, {0x82, L'\u00E9'}, {0x90, L'\u00C9'}, {0xA4, L'\u00F1'}, {0x87, L'\u00E7'},
    {0x80, L'\u00C7'}, {0xE0, L'\u00D3'}, {0x8A, L'\u00E8'}, {0xA7, L'\u00BA'}, {0xF8, L'\u00B0'},
    {0xD5, L'\u20AC'}, {0x10, L'\u25BA'}, {0x1E, L'\u25B2'}, {0x00, L' '},      {'A', L'A'},
};

// The parameter is a console code page, set for both input and output before the console is
// opened, so the same bytes must read back as the same characters under each page.
class CodePageTest : public ::testing::TestWithParam<UINT> {};

TEST_P(CodePageTest, CellsAreReadBackWithTheirCharactersAndColours) {
  // The pages are set before Open, so they are the ones the console is found with.
  SetConsoleOutputCP(GetParam());
  SetConsoleCP(GetParam());
  platform::WindowsConsole console;
  std::string error;
  ASSERT_TRUE(console.Open(error)) << error;
  const int n = static_cast<int>(std::size(kGlyphs));
  for (int i = 0; i < n; ++i) {
    // Foreground i % 16 and background (i * 7) % 8 change from glyph to glyph; for i = 3 that is
    // foreground 3 and background 5, attribute 3 + 16 * 5 = 0x53.
    console.SetColours(i % 16, (i * 7) % 8);
    // MoveCursor takes row then column, both 1-based: glyph i goes to row 3, column 2 + i, which
    // is index 1 + i of the 0-based row read back.
    console.MoveCursor(3, static_cast<int16_t>(2 + i));
    // Each byte goes out alone, 0x00 included, which the table expects to read back as a space.
    console.WriteText(std::string(1, static_cast<char>(kGlyphs[i].byte)));
  }
  console.SetColours(14, 1);
  // Row 25, column 71 plus ten characters ends on column 80, the last cell of an 80 by 25 window;
  // the row 25 checks show the last cell drawn in place.
  console.MoveCursor(25, 71);
  console.WriteText("0123456789");  // the bottom-right corner too
  // Row 12, column 40 is 11, 39 counted from 0 inside the window, as checked below.
  console.MoveCursor(12, 40);
  // Size 50 is checked below as a visible cursor of that size; size 0 hides it.
  console.SetCursor(50);
  // Nothing is checked before this Flush, so the screen can only be read once it has run.
  console.Flush();

  ActiveScreen screen;
  const std::vector<CHAR_INFO> row = screen.Row(3, 80);
  ASSERT_EQ(row.size(), 80u);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row[1 + i].Char.UnicodeChar, kGlyphs[i].want);
    // The attribute holds the foreground in its low four bits and the background times 16, the
    // pair given to SetColours for that glyph.
    EXPECT_EQ(row[1 + i].Attributes, (i % 16) + 16 * ((i * 7) % 8));
  }
  // Column 1 is never written, so it keeps a space in 0x07, the default grey on black.
  EXPECT_EQ(row[0].Char.UnicodeChar, L' ');
  EXPECT_EQ(row[0].Attributes, 0x07);
  EXPECT_EQ(screen.Text(25, 80).substr(70), L"0123456789");
  // 0x1E is foreground 14 plus 16 times background 1, the colours set for the digits.
  EXPECT_EQ(screen.Row(25, 80)[79].Attributes, 0x1E);
  EXPECT_EQ(screen.Cursor().X - screen.Window().Left, 39);
  EXPECT_EQ(screen.Cursor().Y - screen.Window().Top, 11);
  CONSOLE_CURSOR_INFO cursor = {};
  ASSERT_TRUE(GetConsoleCursorInfo(screen.Handle(), &cursor));
  EXPECT_TRUE(cursor.bVisible);
  EXPECT_EQ(cursor.dwSize, 50u);

  // The hidden cursor only shows on the console after a Flush.
  console.SetCursor(0);
  console.Flush();
  ASSERT_TRUE(GetConsoleCursorInfo(screen.Handle(), &cursor));
  EXPECT_FALSE(cursor.bVisible);
  console.Close();
}

// The instances are named CodePage437, CodePage850 and CodePage65001.
INSTANTIATE_TEST_SUITE_P(Pages, CodePageTest, ::testing::Values(437u, 850u, 65001u),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                           return "CodePage" + std::to_string(info.param);
                         });

TEST(WindowsConsoleScreen, OnlyTheChangedRowsAreDrawnAgainAndAllOfThemAfterTheBufferWasDisturbed) {
  platform::WindowsConsole console;
  std::string error;
  ASSERT_TRUE(console.Open(error)) << error;
  console.MoveCursor(5, 1);
  console.WriteText("first");
  console.Flush();
  ActiveScreen screen;
  // Another writer scribbles over row 5; an unchanged grid sends nothing.
  DWORD written = 0;
  // Writes straight into buffer row Top + 4, window row 5, behind the program's back; the
  // program's own grid still holds "first" there.
  WriteConsoleOutputCharacterW(screen.Handle(), L"XXXXX", 5,
                               {screen.Window().Left, static_cast<SHORT>(screen.Window().Top + 4)}, &written);
  // The grid is unchanged, so this Flush sends nothing and the foreign text stays.
  console.Flush();
  EXPECT_EQ(screen.Text(5, 5), L"XXXXX");
  console.MoveCursor(5, 1);
  // The row now differs from what the program last drew, so it is drawn again over the foreign
  // text.
  console.WriteText("again");
  console.Flush();
  EXPECT_EQ(screen.Text(5, 5), L"again");
  console.Close();
}

// Sets the window of the active screen buffer to columns x rows at its
// top-left corner, as an operator's resize does.
bool ResizeWindow(SHORT columns, SHORT rows) {
  ActiveScreen screen;
  // With TRUE the rectangle is absolute: 40 by 10 gives Right 39 and Bottom 9.
  SMALL_RECT window = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  return SetConsoleWindowInfo(screen.Handle(), TRUE, &window) != 0;
}

TEST(WindowsConsoleScreen, AWindowSmallerThanTheScreenShowsTheNoticeHoldsKeysBackAndThenTheWholeScreen) {
  platform::WindowsConsole console;
  std::string error;
  ASSERT_TRUE(console.Open(error)) << error;
  console.SetColours(15, 1);
  console.ClearScreen();
  console.MoveCursor(2, 3);
  console.WriteText("Finca 0001");
  console.Flush();
  // After the resize, the next Flush must draw the notice instead of the screen.
  ASSERT_TRUE(ResizeWindow(40, 10));
  console.Flush();
  {
    ActiveScreen screen;
    EXPECT_EQ(screen.Window().Right - screen.Window().Left + 1, 40);
    // The notice fills the 40-column window and runs on into row 2, naming the 80 by 25 it needs
    // and the 40 by 10 it has.
    EXPECT_EQ(screen.Text(1, 40), L"La finestra ha de fer com a m\u00EDnim 80 \u00D7  ");
    EXPECT_EQ(screen.Text(2, 40).substr(0, 19), L"25 (ara 40 \u00D7 10).  ");
    // The notice is drawn in 0x07, not in the screen's colours 15 on 1.
    EXPECT_EQ(screen.Row(1, 1)[0].Attributes, 0x07);
  }
  // A key typed at the notice is not kept for the screen that follows.
  HANDLE input = OpenConsoleFile(L"CONIN$");
  INPUT_RECORD key = {};
  key.EventType = KEY_EVENT;
  // An Enter press written into the console input, as if typed while the notice is up.
  key.Event.KeyEvent = {TRUE, 1, VK_RETURN, 0x1C, {L'\r'}, 0};
  DWORD written = 0;
  WriteConsoleInputW(input, &key, 1, &written);
  // The key does not count as input while the window is too small.
  EXPECT_FALSE(console.WaitInput(200));
  ASSERT_TRUE(ResizeWindow(80, 25));
  platform::InputEvent event;
  // After the window is 80 by 25 again, the Enter is still not delivered.
  EXPECT_FALSE(console.PollEvent(event));
  console.Flush();
  ActiveScreen screen;
  // The text sits at column 3, with the cleared screen's spaces on either side within the 14 cells
  // read.
  EXPECT_EQ(screen.Text(2, 14), L"  Finca 0001  ");
  // 0x1F is 15 plus 16 times 1, the colours the screen was cleared with.
  EXPECT_EQ(screen.Row(1, 1)[0].Attributes, 0x1F);
  CloseHandle(input);
  console.Close();
}

// The parts of the console that the tests compare before, during and after the program holds it.
struct ConsoleState {
  DWORD InputMode = 0;
  UINT InputCodePage = 0, OutputCodePage = 0;
  std::wstring FirstRow;
};

ConsoleState ReadState() {
  ConsoleState state;
  HANDLE input = OpenConsoleFile(L"CONIN$");
  GetConsoleMode(input, &state.InputMode);
  CloseHandle(input);
  state.InputCodePage = GetConsoleCP();
  state.OutputCodePage = GetConsoleOutputCP();
  // A temporary screen reads the window's first 20 cells, the full width of the mark.
  state.FirstRow = ActiveScreen().Text(1, 20);
  return state;
}

// Writes a mark into the screen the program will find, with modes and code
// pages of the operator's.
void PrepareConsole(UINT codePage) {
  SetConsoleCP(codePage);
  SetConsoleOutputCP(codePage);
  HANDLE input = OpenConsoleFile(L"CONIN$");
  // Line input with echo and processed input, a mode the program must turn off while it holds the
  // console and restore afterwards.
  SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  CloseHandle(input);
  ActiveScreen screen;
  DWORD written = 0;
  // Exactly 20 characters, so Text(1, 20) compares the whole mark, trailing spaces included.
  WriteConsoleOutputCharacterW(screen.Handle(), L"operator's screen   ", 20,
                               {screen.Window().Left, screen.Window().Top}, &written);
}

TEST(WindowsConsoleLeaving, TheConsoleIsGivenBackAsItWasFoundWhenTheProgramCloses) {
  // Runs once under a single-byte page and once under UTF-8.
  for (UINT codePage : {437u, 65001u}) {
    SCOPED_TRACE(codePage);
    PrepareConsole(codePage);
    const ConsoleState before = ReadState();
    ASSERT_EQ(before.FirstRow, L"operator's screen   ");
    {
      platform::WindowsConsole console;
      std::string error;
      ASSERT_TRUE(console.Open(error)) << error;
      console.MoveCursor(1, 1);
      console.WriteText("program's screen");
      console.Flush();
      const ConsoleState during = ReadState();
      // "program's screen" is 16 characters; the four cells after it read as spaces.
      EXPECT_EQ(during.FirstRow, L"program's screen    ");
      // Processed input off (Ctrl+C is a key), line input and echo off.
      EXPECT_EQ(during.InputMode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
      // Mouse input must be on while the program holds the console.
      EXPECT_NE(during.InputMode & ENABLE_MOUSE_INPUT, 0u);
    }
    // The scope has ended without Close, so only the destructor can have given the modes, pages
    // and screen back.
    const ConsoleState after = ReadState();
    EXPECT_EQ(after.InputMode, before.InputMode);
    EXPECT_EQ(after.InputCodePage, before.InputCodePage);
    EXPECT_EQ(after.OutputCodePage, before.OutputCodePage);
    EXPECT_EQ(after.FirstRow, L"operator's screen   ");
  }
}

TEST(WindowsConsoleLeaving, TheConsoleIsGivenBackWhenTheProcessExitsWithoutClosingIt) {
  PrepareConsole(437);
  const ConsoleState before = ReadState();
  // The block runs in a child process on the same console; the console object is leaked and
  // std::exit runs exit handlers, so what the parent reads afterwards is what those handlers left.
  EXPECT_EXIT(
      {
        // Never closed: only the exit handler gives the console back.
        auto* console = new platform::WindowsConsole;
        std::string error;
        if (!console->Open(error)) std::exit(3);
        console->WriteText("program's screen");
        console->Flush();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  const ConsoleState after = ReadState();
  EXPECT_EQ(after.InputMode, before.InputMode);
  EXPECT_EQ(after.FirstRow, L"operator's screen   ");
}

// Returning TRUE for Ctrl+C and Ctrl+Break stops the default handling, which would end this
// process.
BOOL WINAPI IgnoreControlEvents(DWORD type) { return type == CTRL_BREAK_EVENT || type == CTRL_C_EVENT; }

// Wine's console raises only the Ctrl+C event for another program to send,
// and only while processed input is on; the program takes it as Ctrl+Break.
TEST(WindowsConsoleLeaving, AControlEventEndsTheProgramInOrderAtItsWaitAndTheConsoleIsGivenBack) {
  PrepareConsole(850);
  const ConsoleState before = ReadState();
  // The event reaches every process of the console: this one lives on.
  SetConsoleCtrlHandler(IgnoreControlEvents, TRUE);
  // Exit code 0 and the hook's line on stderr show the event ended the child through the shutdown
  // hook rather than through the code after the wait.
  EXPECT_EXIT(
      {
        auto* console = new platform::WindowsConsole;
        std::string error;
        if (!console->Open(error)) std::exit(3);
        platform::SetShutdownHook([] { std::fputs("files closed\n", stderr); });
        HANDLE input = OpenConsoleFile(L"CONIN$");
        DWORD mode = 0;
        GetConsoleMode(input, &mode);
        SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) std::exit(4);
        console->WaitInput(10000);
        std::exit(5);  // the wait does not return
      },
      ::testing::ExitedWithCode(0), "files closed");
  // The handler is removed so later tests get the default handling again.
  SetConsoleCtrlHandler(IgnoreControlEvents, FALSE);
  const ConsoleState after = ReadState();
  EXPECT_EQ(after.InputMode, before.InputMode);
  EXPECT_EQ(after.FirstRow, L"operator's screen   ");
}

TEST(WindowsConsoleLeaving, SuspendGivesTheConsoleBackAndResumeTakesItAgain) {
  PrepareConsole(850);
  const ConsoleState before = ReadState();
  platform::WindowsConsole console;
  std::string error;
  ASSERT_TRUE(console.Open(error)) << error;
  console.MoveCursor(1, 1);
  console.WriteText("program's screen");
  console.Flush();
  // While suspended, the mode and the first row must be the operator's.
  console.Suspend();
  const ConsoleState suspended = ReadState();
  EXPECT_EQ(suspended.InputMode, before.InputMode);
  EXPECT_EQ(suspended.FirstRow, L"operator's screen   ");
  console.Resume();
  const ConsoleState resumed = ReadState();
  EXPECT_EQ(resumed.FirstRow, L"program's screen    ");
  // After Resume, processed input is off again.
  EXPECT_EQ(resumed.InputMode & ENABLE_PROCESSED_INPUT, 0u);
  console.Close();
  const ConsoleState after = ReadState();
  EXPECT_EQ(after.InputMode, before.InputMode);
  EXPECT_EQ(after.FirstRow, L"operator's screen   ");
}

TEST(WindowsConsoleOpening, AProcessWithoutAConsoleIsToldSoInOneLine) {
  // After FreeConsole the child has no console, so Open must fail; the anchored pattern requires
  // stderr to be exactly the one error line.
  EXPECT_EXIT(
      {
        FreeConsole();
        platform::WindowsConsole console;
        std::string error;
        if (console.Open(error)) std::exit(0);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "^recinqry: the program needs a console window\n$");
}

}  // namespace
