/*
 * Checks a setting's text against its row of kSettingRows and reads the process-wide settings from
 * the environment. Locate calls ParseSetting for recmgr.conf lines and variables, while
 * ProcessSetting serves settings that have no name in recmgr.conf.
 */
#include "recmgr_settings.h"

#include <cstdlib>

namespace recmgr {

bool ParseSetting(const SettingRow& row, const std::string& text, const std::string& source, int& value,
                  std::string& fault) {
  // Digits alone (a sign before them): no blanks, no unit, no other base.
  const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  // At most nine digits keep strtol well inside int: "-12" and "600" pass, while "+5", " 5" and
  // "5s" are refused whatever the range.
  const bool plain = text.size() > digits && text.size() - digits <= 9 &&
                     text.find_first_not_of("0123456789", digits) == std::string::npos;
  const long v = plain ? std::strtol(text.c_str(), nullptr, 10) : 0;
  if (plain && v >= row.low && v <= row.high) {
    value = static_cast<int>(v);
    return true;
  }
  fault = source + " takes " + std::to_string(row.low) + " to " + std::to_string(row.high) +
          (*row.unit ? std::string(" ") + row.unit : std::string()) + ", not \"" + text + "\"";
  return false;
}

int ProcessSetting(const SettingRow& row, std::string* fault) {
  int value = row.fallback;
  const char* v = std::getenv(row.variable);
  std::string why;
  if (v && *v && !ParseSetting(row, v, row.variable, value, why)) value = row.fallback;
  if (fault) *fault = why;
  return value;
}

}  // namespace recmgr
