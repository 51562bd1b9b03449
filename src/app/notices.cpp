/*
 * Writes read-fault notices on the screen's last row and blanks that row again, and tells faults
 * from the statuses that end a look-up; each write leaves the normal style set.
 */
#include "app/notices.h"

#include <string>

#include "config/language.h"
#include "console/style.h"
#include "platform/console.h"

namespace app {

namespace {

constexpr int16_t NoticeRow = 25;
// Room for the notice: short of the last cell, whose writing would scroll.
constexpr std::size_t NoticeWidth = 79;

}  // namespace

bool ReadFailed(int16_t status) { return status != 0 && status != 4 && status != 9; }

void WriteReadFault(const char* text, int16_t status) {
  std::string notice = config::TranslateText(text);
  // Only the first NN is replaced; a translation without one shows no status.
  const std::size_t at = notice.find("NN");
  if (at != std::string::npos) notice.replace(at, 2, std::to_string(status));
  if (notice.size() > NoticeWidth) notice.resize(NoticeWidth);
  console::SetStyle("h");
  platform::ActiveConsole().MoveCursor(NoticeRow, 1);
  platform::ActiveConsole().WriteText(notice);
  console::SetStyle("n");
}

void ClearNoticeRow() {
  console::SetStyle("n");
  platform::ActiveConsole().MoveCursor(NoticeRow, 1);
  platform::ActiveConsole().WriteBlanks(NoticeWidth);
}

}  // namespace app
