// The notice a console shows in a window smaller than the logical screen.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The notice shown in a window smaller than the screen, in the program's
// language: a code page 850 template in which {W} and {H} stand for the
// window's columns and rows. Empty: the built-in Catalan text.
void SetSmallWindowNotice(std::string cp850Template);
// The notice for a window of that size in code page 850, word-wrapped to
// the window's width, a line a row.
std::vector<std::string> SmallWindowNoticeLines(int windowColumns, int windowRows);
// The notice for a window of that size as it goes to the terminal: UTF-8,
// word-wrapped to the window's width, one line a row from the top.
std::string SmallWindowNotice(int windowColumns, int windowRows);

}  // namespace platform
