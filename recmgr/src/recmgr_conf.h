// Where a data file lives: the installation's setting decides between a
// SQLite database at the path and a file on a PostgreSQL server.
//
// The setting is `recmgr.conf` in the data file's directory, lines of
// `name = value` ('#' starts a comment); each name's variable in the
// environment overrides it for every directory (tests, one-off runs). The
// settings are the rows of recmgr_settings.h (a test keeps this list to it):
//   server = CONNINFO  a libpq connection string: the files of the directory live there
//   schema = NAME      the server schema that holds them (default recmgr)
//   timeout = SECONDS  connect and lost-link bound (1 to 600, default 10)
//   readahead_ms = MS  how long rows read ahead answer (0 to 60000, default 5)
// and in the environment only, for every file of the process:
//   RECMGR_BUSY_TIMEOUT_MS = MS  how long a write waits for another process's (0 to 600000, default 2000)
//   RECMGR_LOG_BOUND_MB = MB     the bound of a SQLite file's log (1 to 4096, default 64)
// A setting with a fault (an unknown name, a line without '=', a value out of
// range, a password) makes every file of the directory answer 46: a mistyped
// `server` line must not quietly leave the files on this host. A fault of a
// server's setting counts only where a server is named, and one of a local
// file's setting (RECMGR_LOG_BOUND_MB) only where none is.
#ifndef RECMGR_CONF_H
#define RECMGR_CONF_H

#include <cstdint>
#include <string>

namespace recmgr {

struct Where {
  std::string path;     // the path as the caller gave it, backslashes made slashes
  std::string name;     // the file's name on the server: the path's base name
  bool server = false;  // a server is named (conninfo is not empty)
  // The settings of recmgr.conf (or the environment), with the defaults of
  // recmgr_settings.h when Locate made this.
  std::string conninfo;
  std::string schema;
  int timeoutSeconds = 0;
  int readAheadMs = 0;
  int16_t status = 0;  // not 0: the setting cannot be used (that status)
  std::string fault;   // why, for people: "recmgr.conf line 2: unknown setting \"sever\""
};

Where Locate(const std::string& path);

}  // namespace recmgr

#endif
