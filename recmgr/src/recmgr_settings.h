// Every setting of the record manager, one row each: its name in
// `recmgr.conf` (if it has one), its environment variable (which overrides
// recmgr.conf for every directory), its kind, range and default, whose files
// a fault of it refuses, the field of Where it fills and what it means.
// recmgr.conf's reader, the environment's, the defaults, the range checks
// and their messages all come from it, so a new setting is a row here (and,
// for one of recmgr.conf, its field in Where) and its use. A test holds
// recmgr_conf.h's comment and the manuals' lists to it.
#ifndef RECMGR_SETTINGS_H
#define RECMGR_SETTINGS_H

#include <string>
#include <string_view>

#include "recmgr_conf.h"

namespace recmgr {

struct SettingRow {
  // Whose files a fault of it refuses: a server's setting never stops files
  // kept on this host, nor a local one those on a server.
  enum class For { ServerFiles, LocalFiles, EveryFile };

  const char* name;      // in recmgr.conf; nullptr: the environment only (process-wide)
  const char* variable;  // in the environment, which overrides recmgr.conf
  const char* value;     // what its value is, in the manual and recmgr_conf.h: "SECONDS"
  // A whole number in [low, high] whose range's message says `unit`
  // ("seconds") after it; text where it fills a text field of Where.
  int low = 0, high = 0;
  const char* unit = "";
  int fallback = 0;               // a number's default
  const char* textFallback = "";  // a text's default ("": none)
  For counts = For::EveryFile;
  // The field of Where that Locate fills (a recmgr.conf setting's); a
  // process-wide one is read where it is used (ProcessSetting).
  int Where::*number = nullptr;
  std::string Where::*words = nullptr;
  const char* meaning = "";

  bool IsNumber() const { return words == nullptr; }
};

inline constexpr SettingRow kSettingRows[] = {
    {.name = "server",
     .variable = "RECMGR_SERVER",
     .value = "CONNINFO",
     .words = &Where::conninfo,
     .meaning = "a libpq connection string: the files of the directory live there"},
    {.name = "schema",
     .variable = "RECMGR_SCHEMA",
     .value = "NAME",
     .textFallback = "recmgr",
     .counts = SettingRow::For::ServerFiles,
     .words = &Where::schema,
     .meaning = "the server schema that holds them"},
    {.name = "timeout",
     .variable = "RECMGR_TIMEOUT",
     .value = "SECONDS",
     .low = 1,
     .high = 600,
     .unit = "seconds",
     .fallback = 10,
     .counts = SettingRow::For::ServerFiles,
     .number = &Where::timeoutSeconds,
     .meaning = "connect and lost-link bound"},
    {.name = "readahead_ms",
     .variable = "RECMGR_READAHEAD_MS",
     .value = "MS",
     .low = 0,
     .high = 60000,
     .fallback = 5,
     .counts = SettingRow::For::ServerFiles,
     .number = &Where::readAheadMs,
     .meaning = "how long rows read ahead answer"},
    {.name = nullptr,
     .variable = "RECMGR_BUSY_TIMEOUT_MS",
     .value = "MS",
     .low = 0,
     .high = 600000,
     .fallback = 2000,
     .meaning = "how long a write waits for another process's"},
    {.name = nullptr,
     .variable = "RECMGR_LOG_BOUND_MB",
     .value = "MB",
     .low = 1,
     .high = 4096,
     .fallback = 64,
     .counts = SettingRow::For::LocalFiles,
     .meaning = "the bound of a SQLite file's log"},
};

// The row of a variable, found while compiling: a name not in the table
// does not compile.
consteval const SettingRow& Setting(std::string_view variable) {
  for (const SettingRow& row : kSettingRows)
    if (variable == row.variable) return row;
  throw "not a variable of kSettingRows";
}

// A number's text checked against its row: false, with `fault` naming where
// it came from (`source`: "recmgr.conf line 2: timeout", "RECMGR_TIMEOUT"),
// when it is not a whole number in range.
bool ParseSetting(const SettingRow& row, const std::string& text, const std::string& source, int& value,
                  std::string& fault);

// A process-wide setting (one without a name in recmgr.conf) from the
// environment: its default when unset or bad; `fault`, when given, says
// what is wrong with a bad one.
int ProcessSetting(const SettingRow& row, std::string* fault = nullptr);

}  // namespace recmgr

#endif
