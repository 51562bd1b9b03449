#include "sqlite_create.h"

#include <sqlite3.h>

#include <cstring>

#include "sqlite_lock_file.h"
#include "sqlite_paths.h"
#include "sqlite_storage.h"
#include "sqlite_work_copies.h"

namespace recmgr {
namespace {

constexpr uint32_t kApplicationId = 0x524D4446;  // "RMDF"

uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

int16_t BuildDatabase(const std::string& tmp, const FileSpec& spec, const std::string& specBytes) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(os::SqliteName(tmp).c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](int code) {
    sqlite3_close_v2(db);
    RemoveWithSideFiles(tmp);
    return code == SQLITE_FULL ? RM_DISK_FULL : RM_CREATE_IO_ERROR;
  };
  if (rc != SQLITE_OK) return fail(rc);
  std::string sql =
      "PRAGMA application_id = " + std::to_string(kApplicationId) +
      ";"
      "PRAGMA user_version = " +
      std::to_string(kFormatVersion) +
      ";"
      "PRAGMA journal_mode = WAL;"
      "BEGIN;"
      "CREATE TABLE meta(singleton INTEGER PRIMARY KEY CHECK (singleton = 1), format INTEGER NOT NULL,"
      " spec BLOB NOT NULL, owner BLOB, owner_mode INTEGER NOT NULL DEFAULT 0,"
      " records INTEGER NOT NULL, next_id INTEGER NOT NULL);"
      "CREATE TABLE counts(key INTEGER PRIMARY KEY, distinct_values INTEGER NOT NULL);"
      "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (size_t k = 0; k < spec.keys.size(); ++k) sql += ", k" + std::to_string(k) + " BLOB";
  sql += ");";
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const std::string n = std::to_string(k);
    sql += std::string("CREATE ") + (spec.keys[k].duplicates ? "" : "UNIQUE ") + "INDEX key" + n +
           " ON records(k" + n + ");";
    sql += "INSERT INTO counts VALUES (" + n + ", 0);";
  }
  if ((rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  sqlite3_stmt* s = nullptr;
  rc = sqlite3_prepare_v2(db, "INSERT INTO meta VALUES (1, ?1, ?2, NULL, 0, 0, 1)", -1, &s, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_bind_int64(s, 1, kFormatVersion);
  sqlite3_bind_blob(s, 2, specBytes.data(), static_cast<int>(specBytes.size()), SQLITE_STATIC);
  rc = sqlite3_step(s);
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(rc);
  if ((rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  if ((rc = sqlite3_close(db)) != SQLITE_OK) {
    db = nullptr;
    return fail(rc);
  }
  os::Remove(tmp + "-wal");
  os::Remove(tmp + "-shm");
  return RM_OK;
}

}  // namespace

// Recognises one of our data files from its first bytes, before SQLite
// touches it: anything else is never opened as a database.
HeaderCheck CheckHeader(const std::string& path, const os::FileFacts& facts) {
  HeaderCheck out;
  if (!facts.regular) {
    out.status = RM_NOT_A_DATA_FILE;
    return out;
  }
  uint8_t h[100];
  size_t got = 0;
  if (const os::Error err = os::ReadHead(path, h, sizeof h, got); err != os::Error::None) {
    out.status = err == os::Error::Denied ? RM_ACCESS_DENIED : RM_IO_ERROR;
    return out;
  }
  if (got < 100 || std::memcmp(h, "SQLite format 3", 16) != 0 || GetBe32(h + 68) != kApplicationId ||
      GetBe32(h + 60) != kFormatVersion) {
    out.status = RM_NOT_A_DATA_FILE;
    return out;
  }
  uint32_t pageSize = (static_cast<uint32_t>(h[16]) << 8) | h[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
    out.status = RM_NOT_A_DATA_FILE;
    return out;
  }
  // Bytes 18 and 19, the file format's write and read versions: 1 (rollback
  // journal) or 2 (WAL) each, as SQLite makes them. A higher write version
  // is a format that this engine may read but not write (an open that may
  // write would fail at the switch to WAL); a higher read version one it
  // cannot read; 0 is never made.
  if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2) {
    out.status = RM_NOT_A_DATA_FILE;
    return out;
  }
  out.wal = h[18] == 2 && h[19] == 2;
  // A file cut short: its header says how many pages it holds. Only without
  // a write-ahead log, which may hold pages not yet copied back.
  os::FileFacts wal;
  const bool hasWal = os::Facts(path + "-wal", wal) == os::Error::None && wal.size > 0;
  if (!hasWal && GetBe32(h + 92) == GetBe32(h + 24)) {
    const uint64_t pages = GetBe32(h + 28);
    if (pages == 0 || facts.size < pages * pageSize) out.status = RM_NOT_A_DATA_FILE;
  }
  return out;
}

std::string IdentityOf(const os::FileFacts& facts) { return "sqlite\n" + facts.identity; }

int16_t CreateSqliteFile(const Where& w, const FileSpec& spec, const std::string& specBytes, bool replace) {
  const std::string& path = w.path;
  if (path.empty()) return RM_CREATE_IO_ERROR;
  if (const int16_t refused = RefuseWritesOnShare(path); refused != RM_OK) return refused;
  const bool exists = os::Exists(path);
  recmgr::LockFile guard;
  if (exists) {
    if (!replace) return RM_FILE_EXISTS;
    // Replacing is for our own files only, and only while nobody has it open.
    os::FileFacts facts;
    if (os::Facts(path, facts) != os::Error::None || CheckHeader(path, facts).status != RM_OK)
      return RM_FILE_EXISTS;
    if (!guard.Open(path)) return RM_ACCESS_DENIED;
    if (guard.Lock(0, true) != LockFile::Result::Ok) return RM_FILE_LOCKED;
  }
  // Temporary files of creates and loads whose process died half-way.
  RemoveDeadWorkCopies(path);
  static unsigned counter = 0;
  const std::string tmp = path + ".new-" + std::to_string(os::ProcessId()) + "-" + std::to_string(++counter);
  os::Remove(tmp);
  const int16_t built = BuildDatabase(tmp, spec, specBytes);
  if (built != RM_OK) return built;
  // A log or index left by an earlier file of this name must not be applied
  // to the new one.
  os::Remove(path + "-wal");
  os::Remove(path + "-shm");
  if (exists) {
    if (os::Replace(tmp, path) != os::Error::None) {
      os::Remove(tmp);
      return RM_CREATE_IO_ERROR;
    }
  } else {
    if (const os::Error err = os::MoveToNew(tmp, path); err != os::Error::None) {
      os::Remove(tmp);
      return err == os::Error::Exists    ? RM_FILE_EXISTS
             : err == os::Error::NoSpace ? RM_DISK_FULL
                                         : RM_CREATE_IO_ERROR;
    }
  }
  recmgr::LockFile side;
  side.Open(path);
  return RM_OK;
}

}  // namespace recmgr
