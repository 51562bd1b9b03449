// Whole-screen pictures compared with files kept in tests/golden: every cell's
// character and attribute, so a stray write anywhere on the screen fails.
//
// A picture is a readable text file: a title line, the 25 rows of characters
// between bars (as UTF-8 glyphs of code page 850), a legend naming each
// attribute in use by a letter (foreground and background colour numbers),
// and the 25 rows of attribute letters. Letters are given in the order the
// attributes first appear, so an unchanged screen gives the same file.
//
// To write the pictures afresh after a deliberate change to a screen, run the
// tests with RECINQRY_UPDATE_GOLDEN=1 and review the change with git diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/grid_console.h"

namespace testsupport {

inline std::string ScreenPicture(const platform::GridConsole& console, const std::string& title) {
  const int width = console.Width(), height = console.Height();
  const std::vector<platform::Cell>& cells = console.Cells();
  std::string letters(256, '\0');
  std::string legend;
  char next = 'a';
  for (const platform::Cell& cell : cells) {
    if (letters[cell.Attr] != '\0') continue;
    letters[cell.Attr] = next;
    legend += std::string(legend.empty() ? "" : " ") + next + "=" + std::to_string(cell.Attr & 0x0F) + "/" +
              std::to_string(cell.Attr >> 4);
    next = next == 'z' ? 'A' : static_cast<char>(next + 1);
  }
  std::ostringstream out;
  out << title << " (" << width << "x" << height << ")\n";
  for (int row = 0; row < height; ++row) {
    out << '|';
    for (int column = 0; column < width; ++column)
      out << platform::GlyphUtf8(cells[row * width + column].Char);
    out << "|\n";
  }
  out << "attributes (foreground/background): " << legend << "\n";
  for (int row = 0; row < height; ++row) {
    out << '|';
    for (int column = 0; column < width; ++column) out << letters[cells[row * width + column].Attr];
    out << "|\n";
  }
  return out.str();
}

// The rows of two pictures of a screen `height` rows high that differ, for a
// failure message.
inline std::string PictureDifference(const std::string& expected, const std::string& actual, int height) {
  std::istringstream want(expected), got(actual);
  std::string a, b, text;
  for (int line = 1;; ++line) {
    const bool haveA = static_cast<bool>(std::getline(want, a));
    const bool haveB = static_cast<bool>(std::getline(got, b));
    if (!haveA && !haveB) break;
    if (!haveA) a.clear();
    if (!haveB) b.clear();
    if (a == b) continue;
    const int row = line - 1 <= height ? line - 1 : line - 2 - height;
    const char* part = line == 1            ? "title"
                       : line - 1 <= height ? "characters of row "
                       : line == height + 2 ? "legend"
                                            : "attributes of row ";
    text += std::string(part) + (line == 1 || line == height + 2 ? "" : std::to_string(row)) +
            "\n  golden: " + a + "\n  screen: " + b + "\n";
  }
  return text;
}

// Compares the screen with tests/golden/<name>.txt, or writes that file when
// RECINQRY_UPDATE_GOLDEN is set.
inline ::testing::AssertionResult MatchesGolden(const platform::GridConsole& console,
                                                const std::string& name) {
  const std::filesystem::path file =
      std::filesystem::path(RECINQRY_SOURCE_DIR) / "tests" / "golden" / (name + ".txt");
  const std::string actual = ScreenPicture(console, name);
  const char* update = std::getenv("RECINQRY_UPDATE_GOLDEN");
  if (update != nullptr && *update != '\0' && std::string(update) != "0") {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << actual;
    return ::testing::AssertionSuccess() << "rewrote " << file;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << "no golden picture " << file << " (write it with RECINQRY_UPDATE_GOLDEN=1)\n"
           << actual;
  }
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from " << file << "\n"
                                       << PictureDifference(expected, actual, console.Height());
}

}  // namespace testsupport
