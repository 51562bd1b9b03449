// What makes a SQLite database one of our data files: its recognition from
// the first bytes, before SQLite touches it, and its creation (a database
// built beside the path and moved into place).
#ifndef RECMGR_SQLITE_CREATE_H
#define RECMGR_SQLITE_CREATE_H

#include <cstdint>
#include <string>

#include "os.h"
#include "recmgr.h"

namespace recmgr {

struct HeaderCheck {
  int16_t status = RM_OK;
  bool wal = false;
};

// Recognises one of our data files from its first bytes, before SQLite
// touches it: anything else is never opened as a database.
HeaderCheck CheckHeader(const std::string& path, const os::FileFacts& facts);

// Names the file for the engine's table of open files: one connection for
// every open of the same file, whatever the path.
std::string IdentityOf(const os::FileFacts& facts);

}  // namespace recmgr

#endif
