#include "recmgr_settings.h"

#include <cstdlib>

namespace recmgr {

using For = SettingRow::For;

const std::vector<SettingRow>& SettingRows() {
  static const std::vector<SettingRow> rows = {
      {SettingId::Server, "server", "RECMGR_SERVER", false, 0, 0, 0, "", For::EveryFile,
       "a libpq connection string: the files of the directory live on that server"},
      {SettingId::Schema, "schema", "RECMGR_SCHEMA", false, 0, 0, 0, "", For::ServerFiles,
       "the server schema that holds them (default recmgr)"},
      {SettingId::Timeout, "timeout", "RECMGR_TIMEOUT", true, 1, 600, 10, "seconds", For::ServerFiles,
       "how long to wait for the server before answering 95"},
      {SettingId::ReadAheadMs, "readahead_ms", "RECMGR_READAHEAD_MS", true, 0, 60000, 5, "", For::ServerFiles,
       "how long rows read ahead answer, in milliseconds"},
      {SettingId::BusyTimeoutMs, nullptr, "RECMGR_BUSY_TIMEOUT_MS", true, 0, 600000, 2000, "", For::EveryFile,
       "how long a write waits for another process's, in milliseconds"},
      {SettingId::LogBoundMb, nullptr, "RECMGR_LOG_BOUND_MB", true, 1, 4096, 64, "", For::LocalFiles,
       "the bound of a SQLite file's log, in megabytes"},
  };
  return rows;
}

const SettingRow& RowOf(SettingId id) {
  for (const SettingRow& r : SettingRows())
    if (r.id == id) return r;
  return SettingRows().front();
}

bool ParseSetting(const SettingRow& row, const std::string& text, const std::string& source, int& value,
                  std::string& fault) {
  // Digits alone (a sign before them): no blanks, no unit, no other base.
  const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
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

int ProcessSetting(SettingId id, std::string* fault) {
  const SettingRow& row = RowOf(id);
  int value = row.fallback;
  const char* v = std::getenv(row.variable);
  std::string why;
  if (v && *v && !ParseSetting(row, v, row.variable, value, why)) value = row.fallback;
  if (fault) *fault = why;
  return value;
}

}  // namespace recmgr
