#include "small_window_notice.h"

#include <algorithm>

#include "cp850.h"
#include "system.h"

namespace platform {

namespace {

const char* const DefaultSmallWindowNotice =
    "La finestra ha de fer com a m\xA1nim 80 \x9E 25 (ara {W} \x9E {H}).";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void SetSmallWindowNotice(std::string cp850Template) { State().SmallWindowNotice = std::move(cp850Template); }

std::string SmallWindowNotice(int columns, int rows) {
  const std::string& chosen = State().SmallWindowNotice;
  std::string text = chosen.empty() ? std::string(DefaultSmallWindowNotice) : chosen;
  ReplaceAll(text, "{W}", std::to_string(columns));
  ReplaceAll(text, "{H}", std::to_string(rows));
  text = Cp850ToUtf8(text);
  // Word-wrap to the window's width; the text is UTF-8, count characters.
  std::string out, line, word;
  auto width = [](const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  int limit = std::max(columns, 1);
  int lineNo = 1;
  auto flushLine = [&] {
    out += "\x1b[" + std::to_string(lineNo++) + ";1H" + line;
    line.clear();
  };
  size_t i = 0;
  while (i <= text.size()) {
    size_t sp = text.find(' ', i);
    if (sp == std::string::npos) sp = text.size();
    word = text.substr(i, sp - i);
    if (!line.empty() && width(line) + 1 + width(word) > limit) flushLine();
    if (!line.empty()) line += ' ';
    line += word;
    i = sp + 1;
  }
  if (!line.empty()) flushLine();
  return out;
}

}  // namespace platform
