// The renderer's bytes, fed to a terminal emulator, must reproduce the cell
// grid; after changes, only the changed cells are sent.
#include "platform/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "platform/cp850.h"
#include "platform/memory_console.h"
#include "vt_screen.h"

namespace {

using platform::Cell;
using platform::RendererOptions;
using platform::ScreenRenderer;

// Every cell of the emulator against the grid: glyph and attribute.
::testing::AssertionResult Reproduces(const e2e::VtScreen& vt, const platform::GridConsole& grid,
                                      int colours) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      Cell want = grid.ReadCell(static_cast<int16_t>(r), static_cast<int16_t>(c));
      char32_t glyph = platform::Cp850Glyph(want.Char);
      uint8_t attr = want.Attr;
      // A pair that would not read in the basic colours takes another ink.
      if (colours < 256) attr = static_cast<uint8_t>((attr & 0xF0) | platform::BasicInk(attr, colours));
      if (colours < 16) attr &= 0x7F;  // no bright backgrounds on 8 colours
      const auto& got = vt.At(r, c);
      if (got.Ch != glyph || vt.Attr(r, c, colours < 16) != attr || got.Fg < 0 || got.Bg < 0)
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << ": want U+" << std::hex << static_cast<int>(glyph) << " attr "
               << static_cast<int>(attr) << ", got U+" << static_cast<int>(got.Ch) << " attr "
               << static_cast<int>(vt.Attr(r, c, colours < 16)) << "\n"
               << vt.Text();
    }
  return ::testing::AssertionSuccess();
}

// A screen of every byte in many colours, with blank runs.
void FillPattern(platform::GridConsole& g, unsigned seed) {
  std::mt19937 gen(seed);
  for (int r = 1; r <= 25; ++r) {
    g.MoveCursor(static_cast<int16_t>(r), 1);
    for (int c = 1; c <= 80; ++c) {
      int fg = static_cast<int>(gen() % 16), bg = static_cast<int>(gen() % 16);
      if (r % 3 == 0) {
        fg = 7;
        bg = 1;
      }
      g.SetColours(fg, bg);
      uint8_t ch = r % 3 == 0 ? ' ' : static_cast<uint8_t>((r * 80 + c) % 256);
      g.WriteText(std::string(1, static_cast<char>(ch)));
    }
  }
}

TEST(ScreenRenderer, AFullRepaintReproducesTheScreen) {
  for (int colours : {256, 257, 16, 8}) {  // 257: 256 given as RGB
    for (bool ech : {true, false}) {
      SCOPED_TRACE(colours);
      SCOPED_TRACE(ech);
      platform::MemoryConsole grid;
      FillPattern(grid, 7);
      RendererOptions options;
      options.Colours = std::min(colours, 256);
      options.TrueColour = colours == 257;
      options.EraseCharacters = ech;
      ScreenRenderer renderer(options);
      renderer.Invalidate();
      e2e::VtScreen vt;
      vt.Feed("\x1b[0;35;42mgarbage left by another program");
      vt.Feed(renderer.Render(grid.Cells(), 1, 1, 0));
      EXPECT_TRUE(Reproduces(vt, grid, colours));
      EXPECT_TRUE(vt.Unknown().empty());
      EXPECT_FALSE(vt.CursorVisible());
    }
  }
}

// The fixed palette's pairs: every attribute keeps at least its CGA
// contrast and 4.5:1, in colours near its own; no two attributes look alike
// (a terminal's screen can be read back into attributes).
TEST(ScreenRenderer, ThePalettePairsKeepTheirContrast) {
  struct Case {
    int fg, bg;
    uint32_t wantFg, wantBg;  // the colours expected, roughly
  } cases[] = {
      {15, 1, 0xFFFFFF, 0x000087}, {7, 1, 0xA8A8A8, 0x000087}, {15, 3, 0xFFFFFF, 0x00875F},
      {0, 3, 0x000000, 0x00AFAF},  {7, 0, 0xAFAFAF, 0x000000}, {15, 0, 0xFFFFFF, 0x000000},
      {0, 7, 0x000000, 0xAFAFAF},
  };
  for (const Case& c : cases) {
    const platform::PaletteColours p = platform::PaletteFor(static_cast<uint8_t>(c.fg + 16 * c.bg));
    EXPECT_EQ(platform::PaletteRgb(p.Foreground), c.wantFg) << c.fg << "/" << c.bg;
    EXPECT_EQ(platform::PaletteRgb(p.Background), c.wantBg) << c.fg << "/" << c.bg;
  }
  std::map<std::pair<int, int>, int> seen;
  int belowCga = 0;
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 15, bg = a >> 4;
    const platform::PaletteColours p = platform::PaletteFor(static_cast<uint8_t>(a));
    ASSERT_GE(p.Foreground, 16);
    ASSERT_GE(p.Background, 16);
    auto [at, fresh] = seen.emplace(std::make_pair(p.Foreground, p.Background), a);
    EXPECT_TRUE(fresh) << a << " looks like " << at->second;
    if (fg == bg) {
      EXPECT_EQ(p.Foreground, p.Background) << a;
      continue;
    }
    const double cga = platform::ContrastRatio(platform::CgaRgb(fg), platform::CgaRgb(bg));
    const double now =
        platform::ContrastRatio(platform::PaletteRgb(p.Foreground), platform::PaletteRgb(p.Background));
    EXPECT_GE(now, 4.5) << fg << "/" << bg;
    if (now < cga) ++belowCga;
  }
  EXPECT_EQ(belowCga, 0);
}

// The colours a terminal of 8 or 16 colours shows for an SGR sequence of
// the renderer, in its basic palette (xterm's).
std::pair<uint32_t, uint32_t> ShownColours(const std::string& sgr) {
  constexpr int kConsole[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to the console's
  bool bold = false;
  int fg = 7, bg = 0;
  size_t at = sgr.find('[') + 1;
  while (at < sgr.size() && sgr[at] != 'm') {
    const size_t end = sgr.find_first_of(";m", at);
    const int n = std::stoi(sgr.substr(at, end - at));
    if (n == 1) bold = true;
    if (n >= 30 && n <= 37) fg = kConsole[n - 30];
    if (n >= 90 && n <= 97) fg = 8 + kConsole[n - 90];
    if (n >= 40 && n <= 47) bg = kConsole[n - 40];
    if (n >= 100 && n <= 107) bg = 8 + kConsole[n - 100];
    at = sgr[end] == ';' ? end + 1 : end;
  }
  if (bold && fg < 8) fg += 8;
  return {platform::BasicRgb(fg), platform::BasicRgb(bg)};
}

// On a terminal of 8 or 16 colours every attribute whose colours differ
// reads at 4.5:1 at least in the basic palette: a pair that loses its
// contrast there (bright white on cyan, the browse's bar: 2:1) takes the
// nearest ink that keeps it, black or bright white for a grey. Pairs that
// read already keep their ink.
TEST(ScreenRenderer, BasicColourPairsReadInEightAndSixteenColourTerminals) {
  for (const int colours : {8, 16}) {
    SCOPED_TRACE(colours);
    platform::RendererOptions o;
    o.Colours = colours;
    const platform::ScreenRenderer r(o);
    for (int a = 0; a < 256; ++a) {
      const int fg = a & 15, bg = a >> 4;
      if (fg == bg) continue;
      const auto [ink, paper] = ShownColours(r.AttrSequence(static_cast<uint8_t>(a)));
      EXPECT_GE(platform::ContrastRatio(ink, paper), 4.5) << "attribute " << a;
      const uint32_t own = platform::BasicRgb(fg);
      const uint32_t background = platform::BasicRgb(colours == 8 ? bg & 7 : bg);
      EXPECT_EQ(paper, background) << "attribute " << a;
      if (platform::ContrastRatio(own, background) >= 4.5) {
        EXPECT_EQ(ink, own) << "attribute " << a << " keeps its ink";
      }
    }
    EXPECT_EQ(r.AttrSequence(0x3F), "\x1b[0;30;46m") << "black on cyan, not bright white";
    EXPECT_EQ(r.AttrSequence(0x1F), colours == 8 ? "\x1b[0;1;37;44m" : "\x1b[0;97;44m")
        << "white on blue reads";
  }
}

TEST(ScreenRenderer, OnlyChangedCellsAreSent) {
  platform::MemoryConsole grid;
  FillPattern(grid, 3);
  ScreenRenderer renderer;
  e2e::VtScreen vt;
  vt.Feed(renderer.Render(grid.Cells(), 1, 1, 0));
  ASSERT_TRUE(Reproduces(vt, grid, 16));

  // Nothing changed: nothing sent.
  EXPECT_EQ(renderer.Render(grid.Cells(), 1, 1, 0), "");

  // Scattered cells, a word, the last column, the bottom-right cell and a
  // cell right after it on the next row.
  int printedBefore = vt.Printed();
  grid.SetColours(14, 4);
  grid.MoveCursor(2, 10);
  grid.WriteText("x");
  grid.MoveCursor(7, 40);
  grid.WriteText("word");
  grid.MoveCursor(11, 80);
  grid.WriteText("e");
  grid.MoveCursor(12, 1);
  grid.WriteText("f");
  grid.MoveCursor(25, 80);
  grid.WriteText("z");
  grid.SetColours(7, 0);
  grid.MoveCursor(20, 3);
  grid.WriteText("\x10\x11\xD5");
  std::string bytes = renderer.Render(grid.Cells(), 1, 1, 0);
  vt.Feed(bytes);
  EXPECT_TRUE(Reproduces(vt, grid, 16));
  EXPECT_EQ(vt.Printed() - printedBefore, 1 + 4 + 1 + 1 + 1 + 3);
  EXPECT_LT(bytes.size(), 120u) << bytes.size();
}

TEST(ScreenRenderer, CursorMovesTakeTheShortestForm) {
  platform::MemoryConsole grid;
  ScreenRenderer renderer;
  e2e::VtScreen vt;
  vt.Feed(renderer.Render(grid.Cells(), 1, 1, 0));

  // Two cells with one unchanged cell between them in the same colours: the
  // cell in between is written again instead of a cursor move.
  grid.MoveCursor(5, 10);
  grid.WriteText("a");
  grid.MoveCursor(5, 12);
  grid.WriteText("b");
  std::string bytes = renderer.Render(grid.Cells(), 1, 1, 0);
  EXPECT_EQ(bytes, "\x1b[5;10Ha b");
  vt.Feed(bytes);
  // The next row's start after a line's last column: carriage return, line feed.
  grid.MoveCursor(8, 80);
  grid.WriteText("c");
  grid.MoveCursor(9, 1);
  grid.WriteText("d");
  bytes = renderer.Render(grid.Cells(), 1, 1, 0);
  EXPECT_EQ(bytes, "\x1b[8;80Hc\r\nd");
  vt.Feed(bytes);
  EXPECT_TRUE(Reproduces(vt, grid, 16));
}

TEST(ScreenRenderer, CursorShapeAndVisibility) {
  platform::MemoryConsole grid;
  ScreenRenderer renderer;
  e2e::VtScreen vt;
  vt.Feed(renderer.Render(grid.Cells(), 1, 1, 0));
  EXPECT_FALSE(vt.CursorVisible());
  vt.Feed(renderer.Render(grid.Cells(), 4, 7, 50));
  EXPECT_TRUE(vt.CursorVisible());
  EXPECT_EQ(vt.CursorShape(), 6);  // insert: a bar
  EXPECT_EQ(vt.CursorRow(), 4);
  EXPECT_EQ(vt.CursorColumn(), 7);
  vt.Feed(renderer.Render(grid.Cells(), 4, 8, 99));
  EXPECT_EQ(vt.CursorShape(), 2);  // overwrite: a block
  EXPECT_EQ(vt.CursorColumn(), 8);
  // Drawing while the cursor shows hides it meanwhile and puts it back.
  grid.MoveCursor(20, 20);
  grid.WriteText("q");
  vt.Feed(renderer.Render(grid.Cells(), 4, 8, 99));
  EXPECT_TRUE(vt.CursorVisible());
  EXPECT_EQ(vt.CursorRow(), 4);
  EXPECT_EQ(vt.CursorColumn(), 8);
  EXPECT_TRUE(Reproduces(vt, grid, 16));
  vt.Feed(renderer.Render(grid.Cells(), 4, 8, 0));
  EXPECT_FALSE(vt.CursorVisible());
}

TEST(ScreenRenderer, BytesForAFullScreenAndForOneCell) {
  platform::MemoryConsole grid;
  ScreenRenderer renderer;
  grid.SetColours(7, 0);
  grid.ClearScreen();
  size_t blank = renderer.Render(grid.Cells(), 1, 1, 0).size();

  // A typical screen: text on every row in two styles, blank rest.
  for (int r = 1; r <= 25; ++r) {
    grid.MoveCursor(static_cast<int16_t>(r), 1);
    grid.SetColours(r % 2 ? 15 : 7, 0);
    grid.WriteText("Finca 0012  Carrer Major 14, Girona    12/03/2024   1.234,56 PENDENT");
  }
  renderer.Invalidate();
  size_t text = renderer.Render(grid.Cells(), 1, 1, 0).size();

  grid.SetColours(0, 7);
  FillPattern(grid, 11);
  renderer.Invalidate();
  size_t busy = renderer.Render(grid.Cells(), 1, 1, 0).size();

  grid.MoveCursor(12, 40);
  grid.WriteText("x");
  size_t one = renderer.Render(grid.Cells(), 1, 1, 0).size();
  std::printf(
      "renderer: blank screen %zu bytes, text screen %zu bytes, every cell coloured %zu bytes, "
      "one cell %zu bytes\n",
      blank, text, busy, one);
  EXPECT_LT(blank, 300u);
  EXPECT_LT(one, 20u);
}

}  // namespace
