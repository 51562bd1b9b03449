// Every setting of the record manager, in one table: its name in
// `recmgr.conf` (if it has one), its environment variable, its range and
// default, and where it counts. The setting's reader, the environment's, the
// range checks and their messages all come from it; a test holds the
// manual's list and recmgr_conf.h's comment to it.
#ifndef RECMGR_SETTINGS_H
#define RECMGR_SETTINGS_H

#include <string>
#include <vector>

namespace recmgr {

enum class SettingId { Server, Schema, Timeout, ReadAheadMs, BusyTimeoutMs, LogBoundMb };

struct SettingRow {
  SettingId id;
  const char* name;      // in recmgr.conf; nullptr: the environment only (process-wide)
  const char* variable;  // in the environment, which overrides recmgr.conf
  bool number;           // a whole number in [low, high]; else text
  int low, high, fallback;
  const char* unit;  // said in a range's message ("seconds"), or ""
  // Whose files a fault of it refuses: a server's setting never stops files
  // kept on this host, nor a local one those on a server.
  enum class For { ServerFiles, LocalFiles, EveryFile } counts;
  const char* meaning;
};

const std::vector<SettingRow>& SettingRows();
const SettingRow& RowOf(SettingId id);

// A number's text checked against its row: false, with `fault` naming where
// it came from (`source`: "recmgr.conf line 2: timeout", "RECMGR_TIMEOUT"),
// when it is not a whole number in range.
bool ParseSetting(const SettingRow& row, const std::string& text, const std::string& source, int& value,
                  std::string& fault);

// A process-wide setting (one without a name in recmgr.conf) from the
// environment: its default when unset or bad; `fault`, when given, says
// what is wrong with a bad one.
int ProcessSetting(SettingId id, std::string* fault = nullptr);

}  // namespace recmgr

#endif
