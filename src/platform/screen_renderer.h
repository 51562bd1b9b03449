// Turns the console's cell grid into the bytes that bring a terminal's
// screen up to date. It keeps the cells the terminal shows (the front
// buffer) and sends only the cells that differ from the grid, choosing the
// shortest cursor moves and colour changes. Pure: no device, bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"

namespace platform {

struct RendererOptions {
  int16_t Width = 80;
  int16_t Height = 25;
  // 256: the colours from the fixed part of the 256-colour palette (the
  // 6x6x6 cube and the grey ramp), each attribute's pair chosen to keep its
  // contrast (PaletteFor); 16: bright colours by SGR 90-97 and 100-107; 8:
  // bright foreground as bold, bright background as its base colour.
  int Colours = 16;
  // With 256 colours: the same pairs given as RGB (the terminal announced
  // truecolor), so that no palette of the terminal's own is involved.
  bool TrueColour = false;
  // Erase runs of blanks with ECH (the terminal fills them with the current
  // background).
  bool EraseCharacters = true;
  // Cursor shape by DECSCUSR.
  bool CursorShape = true;
  // A terminal in another character set than UTF-8: how each code page 850
  // byte is written (256 entries; empty: UTF-8), which of them are in the
  // terminal's line-drawing set (256 flags; empty: none), and the sequences
  // that enter and leave that set.
  std::vector<std::string> Glyphs;
  std::vector<bool> LineDrawing;
  std::string LineDrawingOn, LineDrawingOff;
};

// The colours of the console's 16 colour numbers as the PC's CGA showed
// them, 0xRRGGBB.
uint32_t CgaRgb(int colour);
// The colour of an index 16..255 of the 256-colour palette, 0xRRGGBB.
uint32_t PaletteRgb(int index);
// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(uint32_t a, uint32_t b);
// The palette indices (16..255) an attribute is drawn in: the colours
// closest to its CGA pair whose contrast is at least the CGA pair's and at
// least 4.5:1; the background gives way first, the foreground if it must.
// The same colour on both planes stays one colour.
struct PaletteColours {
  int Foreground = 16, Background = 16;
  bool operator==(const PaletteColours&) const = default;
};
PaletteColours PaletteFor(uint8_t attr);

// A terminal's basic colours as xterm shows them by default, in the
// console's colour order (0-7, and 8-15 their bright forms), 0xRRGGBB.
uint32_t BasicRgb(int colour);
// The ink an attribute is drawn in on a terminal of 8 or 16 colours, in the
// console's colour order: its own, or where that pair loses its contrast in
// the basic colours (below 4.5:1: bright white on cyan is 2:1) the colour
// nearest it that keeps it, black or bright white for a grey. The background
// is the attribute's own (with 8 colours, its base colour).
int BasicInk(uint8_t attr, int colours);

class ScreenRenderer {
 public:
  explicit ScreenRenderer(const RendererOptions& options = {});

  // The terminal's screen is unknown (first draw, after a resize or a
  // suspension): the next Render clears it and sends every cell.
  void Invalidate();

  // Bytes that make the terminal show cells (Width x Height, row by row)
  // with the cursor at (row, column), hidden when cursorSize is 0.
  std::string Render(const std::vector<Cell>& cells, int cursorRow, int cursorColumn, int cursorSize);

  // The SGR sequence that selects an attribute, from nothing known.
  std::string AttrSequence(uint8_t attr) const;

  const RendererOptions& Options() const { return options_; }
  // Whether the cursor's shape is set (DECSCUSR), from the next Render on.
  void SetCursorShape(bool on) {
    options_.CursorShape = on;
    cursorShape_ = -1;
  }

 private:
  void MoveTo(std::string& out, int row, int column, const std::vector<Cell>& cells);
  void SetAttr(std::string& out, uint8_t attr);
  // "38;5;n" or "48;5;n", or the RGB form with TrueColour.
  std::string PaletteColour(bool foreground, int index) const;
  // Writes a cell's glyph, entering or leaving the line-drawing set first.
  void Glyph(std::string& out, uint8_t byte);
  void EndLineDrawing(std::string& out);

  RendererOptions options_;
  std::vector<Cell> front_;
  bool frontKnown_ = false;
  int row_ = 0, column_ = 0;  // where the terminal's cursor is; 0: unknown
  int attr_ = -1;             // the terminal's current attribute; -1: unknown
  int cursorVisible_ = -1;    // -1 unknown
  int cursorShape_ = -1;
  std::string glyphs_[256];
  bool lineDrawing_[256] = {};
  bool inLineDrawing_ = false;  // the terminal is in its line-drawing set
};

}  // namespace platform
