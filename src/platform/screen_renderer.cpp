/*
 * Renders a grid of console cells as terminal output bytes and builds the colour tables that map
 * console attributes to terminal colours. ScreenRenderer keeps front_, the cells it last sent,
 * with the terminal's cursor, attribute, cursor state and character set. Render compares the grid
 * with front_ and, for each changed cell, calls MoveTo, SetAttr and Glyph, each of which sends
 * only what differs from that kept state. Invalidate forgets all of it, so the next Render clears
 * the screen and sends every cell. PaletteFor and BasicInk are built once and pick each
 * attribute's colours so that every distinct pair keeps a minimum contrast.
 */
#include "screen_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "cp850.h"

namespace platform {

namespace {

// Console colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A column value for the cursor once it has written the last column, where the terminal may hold a
// pending wrap, so MoveTo must not move relative to that column.
constexpr int kPastEdge = -1;  // the cursor stands after the last column

// A cell whose character is 0 counts as blank too, so ECH may erase it.
bool IsBlank(const Cell& c) { return c.Char == ' ' || c.Char == 0; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The parameter 1 is left out, being the default: Csi(1, 'C') gives "\x1b[C", Csi(3, 'B') gives
// "\x1b[3B".
std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) AppendNumber(s, n);
  s += final;
  return s;
}

// Trailing default parameters are left out: (1,1) gives "\x1b[H", (5,1) gives "\x1b[5H", (1,7)
// gives "\x1b[1;7H".
std::string Cup(int row, int column) {
  std::string s = "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(s, row);
    if (column != 1) {
      s += ';';
      AppendNumber(s, column);
    }
  }
  s += 'H';
  return s;
}

constexpr uint32_t kCga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The least contrast ratio that any pair of two different colours is given, in both the palette
// tables and the basic-colour inks.
constexpr double kMinimumContrast = 4.5;

// A channel's linear light, from a table made once: the palette's table of
// attributes asks for it some hundreds of thousands of times when first drawn.
double Linear(int channel) {
  static const std::array<double, 256> kLinear = [] {
    std::array<double, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
      const double c = static_cast<double>(i) / 255.0;
      // The sRGB transfer curve undone: a linear segment below 0.04045, a power of 2.4 above.
      table[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return table;
  }();
  return kLinear[static_cast<size_t>(channel & 255)];
}

double Luminance(uint32_t rgb) {
  // Relative luminance from sRGB's weights for red, green and blue, in the range 0..1.
  return 0.2126 * Linear((rgb >> 16) & 255) + 0.7152 * Linear((rgb >> 8) & 255) + 0.0722 * Linear(rgb & 255);
}

// How far apart two colours look, roughly ("redmean" weighting).
double Distance(uint32_t a, uint32_t b) {
  const int ar = (a >> 16) & 255, ag = (a >> 8) & 255, ab = a & 255;
  const int br = (b >> 16) & 255, bg = (b >> 8) & 255, bb = b & 255;
  const double rm = (ar + br) / 2.0;
  const double dr = ar - br, dg = ag - bg, db = ab - bb;
  // The red and blue weights shift with the two colours' mean red, so differences in red count for
  // more among reddish colours and differences in blue among the others.
  return std::sqrt((2 + rm / 256) * dr * dr + 4 * dg * dg + (2 + (255 - rm) / 256) * db * db);
}

int Nearest(uint32_t rgb) {
  // Only indices 16..255 are searched, whose colours PaletteRgb fixes; on a tie the strict < keeps
  // the lower index.
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (Distance(PaletteRgb(i), rgb) < Distance(PaletteRgb(best), rgb)) best = i;
  return best;
}

// The index closest to want whose contrast with other is at least needed
// and that the pair (with other's index) does not take from an attribute
// chosen before; -1 when none.
int NearestWithContrast(uint32_t want, int other, double needed, bool wantIsForeground,
                        const std::set<std::pair<int, int>>& used) {
  int best = -1;
  for (int i = 16; i < 256; ++i) {
    if (ContrastRatio(PaletteRgb(i), PaletteRgb(other)) < needed) continue;
    // used holds (foreground, background) pairs, so the candidate goes on the side that want
    // belongs to.
    if (used.count(wantIsForeground ? std::make_pair(i, other) : std::make_pair(other, i)) != 0) continue;
    if (best < 0 || Distance(PaletteRgb(i), want) < Distance(PaletteRgb(best), want)) best = i;
  }
  return best;
}

// xterm's default colours, in the console's order (black, blue, green,
// cyan, red, magenta, brown, grey; then the bright forms).
constexpr uint32_t kBasic[16] = {0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD,
                                 0xCDCD00, 0xE5E5E5, 0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

}  // namespace

uint32_t CgaRgb(int colour) { return kCga[colour & 15]; }

uint32_t BasicRgb(int colour) { return kBasic[colour & 15]; }

int BasicInk(uint8_t attr, int colours) {
  static const std::array<std::array<int, 256>, 2> kInks = [] {
    std::array<std::array<int, 256>, 2> inks{};
    for (int mode = 0; mode < 2; ++mode)
      for (int a = 0; a < 256; ++a) {
        // Mode 0 is 8 colours, where the terminal shows only the background's base colour (bits
        // 4..6); mode 1 uses the whole high nibble.
        const int fg = a & 15, bg = mode == 0 ? (a >> 4) & 7 : a >> 4;
        int& ink = inks[static_cast<size_t>(mode)][static_cast<size_t>(a)];
        ink = fg;
        // An ink is kept when its number equals the whole background nibble or when the pair
        // already reaches 4.5:1.
        if (fg == (a >> 4) || ContrastRatio(kBasic[fg], kBasic[bg]) >= kMinimumContrast) continue;
        // A grey ink stays grey: black or bright white, whichever reads.
        const bool grey = fg == 0 || fg == 7 || fg == 8 || fg == 15;
        int best = -1;
        for (int c = 0; c < 16; ++c) {
          if (grey && c != 0 && c != 15) continue;
          if (ContrastRatio(kBasic[c], kBasic[bg]) < kMinimumContrast) continue;
          // Candidates are measured against the CGA colour of the ink, not its xterm one, so the
          // replacement looks like what the PC showed.
          if (best < 0 || Distance(kBasic[c], kCga[fg]) < Distance(kBasic[best], kCga[fg])) best = c;
        }
        // When no candidate reaches 4.5:1, black or bright white, whichever contrasts more with
        // the background.
        if (best < 0)
          best = ContrastRatio(kBasic[0], kBasic[bg]) > ContrastRatio(kBasic[15], kBasic[bg]) ? 0 : 15;
        ink = best;
      }
    return inks;
  }();
  // Any count below 16 selects the 8-colour table.
  return kInks[colours >= 16 ? 1 : 0][attr];
}

uint32_t PaletteRgb(int index) {
  // The 24 greys rise by 10 from 8: 232 gives 0x080808, 255 gives 238 on each channel.
  if (index >= 232) {
    const uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  static const uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  // The cube index is 36 r + 6 g + b: 196 gives i = 180, r = 5, g = 0, b = 0, so 0xFF0000; indices
  // below 16 clamp to 16, black.
  const int i = std::clamp(index, 16, 231) - 16;
  return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The 0.05 on each side bounds the ratio to 1 (equal luminance) up to 21 (black on white).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PaletteColours PaletteFor(uint8_t attr) {
  static const std::array<PaletteColours, 256> kTable = [] {
    std::array<PaletteColours, 256> table{};
    // Each pair taken once, so that no two attributes look alike; the
    // attributes in order, those on black first.
    std::set<std::pair<int, int>> used;
    // Attributes claim pairs in order, so an earlier attribute keeps its nearest pair and a later
    // one that would match it is moved; the first 16 are those on black.
    for (int a = 0; a < 256; ++a) {
      const int fg = a & 15, bg = a >> 4;
      PaletteColours& p = table[static_cast<size_t>(a)];
      p.Foreground = Nearest(kCga[fg]);
      p.Background = Nearest(kCga[bg]);
      // The same colour on both planes asks for nothing; any other pair needs 4.5:1 and at least
      // the contrast its CGA pair had.
      const double needed = fg == bg ? 1.0 : std::max(kMinimumContrast, ContrastRatio(kCga[fg], kCga[bg]));
      const bool enough = ContrastRatio(PaletteRgb(p.Foreground), PaletteRgb(p.Background)) >= needed;
      // A same-colour attribute keeps its nearest pair even if that pair is already taken.
      if (fg == bg || (enough && used.count({p.Foreground, p.Background}) == 0)) {
        used.insert({p.Foreground, p.Background});
        continue;
      }
      // The background moves first with the foreground kept; failing that, the foreground moves;
      // failing both, every pair of 240 x 240 is tried for the least summed distance.
      if (int b = NearestWithContrast(kCga[bg], p.Foreground, needed, false, used); b >= 0) {
        p.Background = b;
      } else if (int f = NearestWithContrast(kCga[fg], p.Background, needed, true, used); f >= 0) {
        p.Foreground = f;
      } else {
        // Two middling colours (brown on light blue): both give way.
        double best = -1;
        for (int f2 = 16; f2 < 256; ++f2)
          for (int b2 = 16; b2 < 256; ++b2) {
            if (ContrastRatio(PaletteRgb(f2), PaletteRgb(b2)) < needed || used.count({f2, b2}) != 0) continue;
            const double d = Distance(PaletteRgb(f2), kCga[fg]) + Distance(PaletteRgb(b2), kCga[bg]);
            if (best < 0 || d < best) {
              best = d;
              p.Foreground = f2;
              p.Background = b2;
            }
          }
      }
      // Should even the full search find nothing, the nearest pair stays and is recorded again.
      used.insert({p.Foreground, p.Background});
    }
    return table;
  }();
  return kTable[attr];
}

ScreenRenderer::ScreenRenderer(const RendererOptions& options)
    : options_(options), front_(static_cast<size_t>(options.Width) * options.Height) {
  // Glyphs are used only with exactly 256 entries, else each byte's UTF-8 form; line drawing needs
  // 256 flags and a non-empty sequence to enter it.
  const bool ownGlyphs = options.Glyphs.size() == 256;
  const bool drawing = options.LineDrawing.size() == 256 && !options.LineDrawingOn.empty();
  for (int b = 0; b < 256; ++b) {
    glyphs_[b] = ownGlyphs ? options.Glyphs[static_cast<size_t>(b)] : GlyphUtf8(static_cast<uint8_t>(b));
    lineDrawing_[b] = drawing && options.LineDrawing[static_cast<size_t>(b)];
  }
}

void ScreenRenderer::Glyph(std::string& out, uint8_t byte) {
  // The set is switched only when this byte lies in the other set from the terminal's current one.
  if (lineDrawing_[byte] != inLineDrawing_) {
    out += lineDrawing_[byte] ? options_.LineDrawingOn : options_.LineDrawingOff;
    inLineDrawing_ = lineDrawing_[byte];
  }
  out += glyphs_[byte];
}

void ScreenRenderer::EndLineDrawing(std::string& out) {
  if (!inLineDrawing_) return;
  out += options_.LineDrawingOff;
  inLineDrawing_ = false;
}

void ScreenRenderer::Invalidate() {
  frontKnown_ = false;
  // Position 0 means unknown, and -1 attribute and cursor states mean unknown, so the next changes
  // are sent in full rather than relative to them.
  row_ = column_ = 0;
  attr_ = -1;
  cursorVisible_ = -1;
  cursorShape_ = -1;
}

std::string ScreenRenderer::PaletteColour(bool foreground, int index) const {
  std::string s = foreground ? "38;" : "48;";
  // With TrueColour the palette index's RGB is sent: index 196 gives "38;2;255;0;0".
  if (options_.TrueColour) {
    const uint32_t rgb = PaletteRgb(index);
    s += "2;" + std::to_string(rgb >> 16) + ';' + std::to_string((rgb >> 8) & 255) + ';' +
         std::to_string(rgb & 255);
  } else {
    s += "5;" + std::to_string(index);
  }
  return s;
}

std::string ScreenRenderer::AttrSequence(uint8_t attr) const {
  // With 256 colours fg is the raw nibble and goes unused; with fewer it is BasicInk's ink, which
  // may replace the attribute's own.
  int fg = options_.Colours >= 256 ? attr & 15 : BasicInk(attr, options_.Colours), bg = attr >> 4;
  // Starting with 0 resets bold and every other attribute the terminal holds.
  std::string s = "\x1b[0;";
  if (options_.Colours >= 256) {
    const PaletteColours p = PaletteFor(attr);
    s += PaletteColour(true, p.Foreground) + ';' + PaletteColour(false, p.Background);
  } else if (options_.Colours >= 16) {
    // With 16 colours, ink 14 on background 1 gives 90 + kAnsi[6] = 93 and 40 + kAnsi[1] = 44.
    AppendNumber(s, fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
    s += ';';
    AppendNumber(s, bg < 8 ? 40 + kAnsi[bg] : 100 + kAnsi[bg - 8]);
  } else {
    // With 8 colours a bright ink is bold plus its base colour, and a bright background drops to
    // its base.
    if (fg >= 8) s += "1;";
    AppendNumber(s, 30 + kAnsi[fg & 7]);
    s += ';';
    AppendNumber(s, 40 + kAnsi[bg & 7]);
  }
  s += 'm';
  return s;
}

void ScreenRenderer::SetAttr(std::string& out, uint8_t attr) {
  if (attr_ == attr) return;
  // With no attribute known only the full sequence will do.
  if (attr_ < 0) {
    out += AttrSequence(attr);
    attr_ = attr;
    return;
  }
  const uint8_t was = static_cast<uint8_t>(attr_);
  // Inks are compared, not attributes, so two attributes that draw in the same ink send nothing
  // for the foreground.
  int fg = options_.Colours >= 256 ? attr & 15 : BasicInk(attr, options_.Colours), bg = attr >> 4;
  int ofg = options_.Colours >= 256 ? was & 15 : BasicInk(was, options_.Colours), obg = was >> 4;
  std::string params;
  auto add = [&](int n) {
    if (!params.empty()) params += ';';
    AppendNumber(params, n);
  };
  if (options_.Colours >= 256) {
    const PaletteColours now = PaletteFor(attr), before = PaletteFor(static_cast<uint8_t>(attr_));
    if (now.Foreground != before.Foreground) params += PaletteColour(true, now.Foreground);
    if (now.Background != before.Background) {
      if (!params.empty()) params += ';';
      params += PaletteColour(false, now.Background);
    }
  } else if (options_.Colours >= 16) {
    if (fg != ofg) add(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
    if (bg != obg) add(bg < 8 ? 40 + kAnsi[bg] : 100 + kAnsi[bg - 8]);
  } else {
    // 22 ends bold when the ink goes from bright to dark.
    if ((fg >= 8) != (ofg >= 8)) add(fg >= 8 ? 1 : 22);
    if ((fg & 7) != (ofg & 7)) add(30 + kAnsi[fg & 7]);
    if ((bg & 7) != (obg & 7)) add(40 + kAnsi[bg & 7]);
  }
  // When nothing differs no bytes go out, yet attr_ still takes the new attribute.
  if (!params.empty()) out += "\x1b[" + params + "m";
  attr_ = attr;
}

void ScreenRenderer::MoveTo(std::string& out, int row, int column, const std::vector<Cell>& cells) {
  (void)cells;
  if (row_ == row && column_ == column) return;
  // The absolute move is the fallback; each relative form replaces it only when strictly shorter.
  std::string best = Cup(row, column);
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (row_ > 0 && column_ == kPastEdge) {
    // After the last column the terminal may hold a pending wrap; a carriage
    // return is the one relative move that is sure from there.
    std::string s = "\r";
    // From past the edge the carriage return comes first, then line feed or CUD down, CUU up, and
    // CUF right from column 1.
    if (row > row_) s += row == row_ + 1 ? std::string("\n") : Csi(row - row_, 'B');
    if (row < row_) s += Csi(row_ - row, 'A');
    if (column > 1) s += Csi(column - 1, 'C');
    consider(s);
  } else if (row_ > 0 && column_ > 0) {
    if (row == row_) {
      if (column > column_) {
        consider(Csi(column - column_, 'C'));
        // Writing the cells in between again is often shorter than a move.
        if (frontKnown_) {
          std::string again;
          bool ok = true;
          // The cells in between are written again from front_ only when each has the current
          // attribute and is in the current character set, and the attempt stops once it is as
          // long as the best move.
          for (int c = column_; c < column && ok; ++c) {
            const Cell& f = front_[(row - 1) * options_.Width + (c - 1)];
            if (f.Attr != attr_ || lineDrawing_[f.Char] != inLineDrawing_ || again.size() >= best.size())
              ok = false;
            again += glyphs_[f.Char];
          }
          if (ok) consider(again);
        }
      } else {
        consider(Csi(column_ - column, 'D'));
        // Going left: CUB, or a carriage return followed by CUF from column 1.
        consider(column == 1 ? std::string("\r") : "\r" + Csi(column - 1, 'C'));
      }
    } else if (row > row_) {
      // Line feed moves down without scrolling: the logical screen lies
      // inside the window.
      std::string down = row == row_ + 1 ? std::string("\n") : Csi(row - row_, 'B');
      // A move down is used only in the same column or, after a carriage return, to column 1;
      // other moves down use CUP.
      if (column == column_) consider(down);
      if (column == 1) consider("\r" + down);
    } else if (column == column_) {
      // Up only in the same column; a move up that changes column keeps CUP.
      consider(Csi(row_ - row, 'A'));
    }
  }
  out += best;
  row_ = row;
  column_ = column;
}

std::string ScreenRenderer::Render(const std::vector<Cell>& cells, int cursorRow, int cursorColumn,
                                   int cursorSize) {
  std::string out;
  const int width = options_.Width, height = options_.Height;
  // A grid of the wrong size yields an empty string and leaves all state as it was.
  if (cells.size() != front_.size()) return out;
  bool changes = !frontKnown_ || cells != front_;
  if (!frontKnown_) {
    // Reset, home and clear: the cursor is then at (1,1) and the attribute is unknown.
    out += "\x1b[0m\x1b[H\x1b[2J";
    attr_ = -1;
    row_ = column_ = 1;
  }
  if (changes && cursorVisible_ != 0) {
    // Keep the cursor out of sight while it runs over the screen.
    out += "\x1b[?25l";
    cursorVisible_ = 0;
  }
  if (changes) {
    for (int r = 1; r <= height; ++r) {
      int c = 1;
      while (c <= width) {
        size_t i = static_cast<size_t>((r - 1) * width + (c - 1));
        const Cell& cell = cells[i];
        // Only with a known front buffer may unchanged cells be skipped; after Invalidate every
        // cell is sent.
        if (frontKnown_ && cell == front_[i]) {
          ++c;
          continue;
        }
        if (options_.EraseCharacters && IsBlank(cell)) {
          int n = 1;
          while (c + n <= width && IsBlank(cells[i + n]) && cells[i + n].Attr == cell.Attr) ++n;
          // Runs shorter than 12 blanks are written as spaces; ECH does not move the cursor, so
          // column_ stays at c and the next MoveTo starts from there.
          if (n >= 12) {
            MoveTo(out, r, c, cells);
            SetAttr(out, cell.Attr);
            out += "\x1b[";
            AppendNumber(out, n);
            out += 'X';
            for (int k = 0; k < n; ++k) front_[i + k] = cells[i + k];
            c += n;
            continue;
          }
        }
        MoveTo(out, r, c, cells);
        SetAttr(out, cell.Attr);
        Glyph(out, cell.Char);
        front_[i] = cell;
        // After the last column the terminal may hold a pending wrap, so the column is marked past
        // the edge.
        if (c == width)
          column_ = kPastEdge;
        else
          ++column_;
        ++c;
      }
    }
    frontKnown_ = true;
  }
  // The terminal is never left in its line-drawing set between renders.
  EndLineDrawing(out);
  if (cursorSize == 0) {
    if (cursorVisible_ != 0) {
      out += "\x1b[?25l";
      cursorVisible_ = 0;
    }
  } else {
    // Even with no change to the cells, the cursor is moved and shown here.
    MoveTo(out, cursorRow, cursorColumn, cells);
    // DECSCUSR's steady shapes: size 100 gives 2 (block), 50 gives 6 (bar), 10 gives 4
    // (underline).
    int shape = cursorSize >= 75 ? 2 : cursorSize >= 35 ? 6 : 4;  // block, bar, underline
    if (options_.CursorShape && shape != cursorShape_) {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
      cursorShape_ = shape;
    }
    if (cursorVisible_ != 1) {
      out += "\x1b[?25h";
      cursorVisible_ = 1;
    }
  }
  return out;
}

}  // namespace platform
