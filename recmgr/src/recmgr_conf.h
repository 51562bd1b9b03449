// Where a data file lives: the installation's setting decides between a
// SQLite database at the path and a file on a PostgreSQL server.
//
// The setting is `recmgr.conf` in the data file's directory, lines of
// `name = value` ('#' starts a comment); its names, their variables in the
// environment (which override them for every directory: tests, one-off
// runs), ranges and defaults are the rows of recmgr_settings.h:
//   server = <libpq connection string>   the files of this directory live there
//   schema = <name>                      the server schema that holds them (default recmgr)
//   timeout = <seconds>                  connect and lost-link bound (default 10, 1 to 600)
//   readahead_ms = <ms>                  how long rows read ahead answer (default 5, 0 to 60000)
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
  std::string path;  // the path as the caller gave it, backslashes made slashes
  bool server = false;
  std::string conninfo;
  std::string schema = "recmgr";
  std::string name;  // the file's name on the server: the path's base name
  int timeoutSeconds = 10;
  int readAheadMs = 5;
  int16_t status = 0;  // not 0: the setting cannot be used (that status)
  std::string fault;   // why, for people: "recmgr.conf line 2: unknown setting \"sever\""
};

Where Locate(const std::string& path);

}  // namespace recmgr

#endif
