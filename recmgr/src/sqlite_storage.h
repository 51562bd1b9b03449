// Data files as SQLite databases, one per file, with their record and file
// locks as byte-range locks on a side file.
#ifndef RECMGR_SQLITE_STORAGE_H
#define RECMGR_SQLITE_STORAGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "recmgr_conf.h"
#include "storage.h"

namespace recmgr {

// As OpenServerFile, for the database at `w.path`.
int16_t OpenSqliteFile(const Where& w, int8_t mode,
                       const std::function<StoredFile*(const std::string&)>& find, StoredFile*& shared,
                       std::unique_ptr<StoredFile>& fresh);

// Creates (or, with `replace`, replaces) the database at `w.path`.
int16_t CreateSqliteFile(const Where& w, const FileSpec& spec, const std::string& specBytes, bool replace);

}  // namespace recmgr

#endif
