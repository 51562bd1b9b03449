/*
 * Builds the notice for a window smaller than the screen. The template set in the platform state,
 * or the built-in one when that is empty, gets {W} and {H} filled in and is word-wrapped to the
 * window's width. For the terminal, each line is converted to UTF-8 and placed at the start of its
 * own row.
 */
#include "small_window_notice.h"

#include <algorithm>
#include <vector>

#include "cp850.h"
#include "system.h"

namespace platform {

namespace {

const char* const DefaultSmallWindowNotice =
    "La finestra ha de fer com a m\xA1nim 80 \x9E 25 (ara {W} \x9E {H}).";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the
  // placeholder is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void SetSmallWindowNotice(std::string cp850Template) { State().SmallWindowNotice = std::move(cp850Template); }

std::vector<std::string> SmallWindowNoticeLines(int columns, int rows) {
  const std::string& chosen = State().SmallWindowNotice;
  std::string text = chosen.empty() ? std::string(DefaultSmallWindowNotice) : chosen;
  ReplaceAll(text, "{W}", std::to_string(columns));
  ReplaceAll(text, "{H}", std::to_string(rows));
  // Word-wrap to the window's width: one byte is one character.
  std::vector<std::string> lines;
  std::string line;
  const size_t limit = static_cast<size_t>(std::max(columns, 1));
  size_t i = 0;
  while (i <= text.size()) {
    size_t sp = text.find(' ', i);
    if (sp == std::string::npos) sp = text.size();
    const std::string word = text.substr(i, sp - i);
    // A word longer than the width is never split and takes a line of its own. With 10 columns,
    // "ab cd efghij" gives "ab cd" and then "efghij".
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    i = sp + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string SmallWindowNotice(int columns, int rows) {
  std::string out;
  int lineNo = 1;
  for (const std::string& line : SmallWindowNoticeLines(columns, rows))
    out += "\x1b[" + std::to_string(lineNo++) + ";1H" + Cp850ToUtf8(line);
  return out;
}

}  // namespace platform
