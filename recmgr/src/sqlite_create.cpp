#include "sqlite_create.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

#include "sqlite_lock_file.h"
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
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto fail = [&](int code) {
    sqlite3_close_v2(db);
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-wal").c_str());
    ::unlink((tmp + "-shm").c_str());
    ::unlink((tmp + "-journal").c_str());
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
  ::unlink((tmp + "-wal").c_str());
  ::unlink((tmp + "-shm").c_str());
  return RM_OK;
}

}  // namespace

// Recognises one of our data files from its first bytes, before SQLite
// touches it: anything else is never opened as a database.
HeaderCheck CheckHeader(const std::string& path, const struct stat& st) {
  HeaderCheck out;
  if (!S_ISREG(st.st_mode)) {
    out.status = RM_NOT_A_DATA_FILE;
    return out;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.status = errno == EACCES ? RM_ACCESS_DENIED : RM_IO_ERROR;
    return out;
  }
  uint8_t h[100];
  ssize_t got = 0;
  while (got < 100) {
    const ssize_t n = ::read(fd, h + got, sizeof h - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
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
  struct stat wal {};
  const bool hasWal = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  if (!hasWal && GetBe32(h + 92) == GetBe32(h + 24)) {
    const uint64_t pages = GetBe32(h + 28);
    if (pages == 0 || static_cast<uint64_t>(st.st_size) < pages * pageSize) out.status = RM_NOT_A_DATA_FILE;
  }
  return out;
}

std::string IdentityOf(const struct stat& st) {
  return "sqlite\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

int16_t CreateSqliteFile(const Where& w, const FileSpec& spec, const std::string& specBytes, bool replace) {
  const std::string& path = w.path;
  if (path.empty()) return RM_CREATE_IO_ERROR;
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  recmgr::LockFile guard;
  if (exists) {
    if (!replace) return RM_FILE_EXISTS;
    // Replacing is for our own files only, and only while nobody has it open.
    if (::stat(path.c_str(), &st) != 0 || CheckHeader(path, st).status != RM_OK) return RM_FILE_EXISTS;
    if (!guard.Open(path)) return RM_ACCESS_DENIED;
    if (guard.Lock(0, true) != LockFile::Result::Ok) return RM_FILE_LOCKED;
  }
  // Temporary files of creates and loads whose process died half-way.
  RemoveDeadWorkCopies(path);
  static unsigned counter = 0;
  const std::string tmp = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  ::unlink(tmp.c_str());
  const int16_t built = BuildDatabase(tmp, spec, specBytes);
  if (built != RM_OK) return built;
  // A log or index left by an earlier file of this name must not be applied
  // to the new one.
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  if (exists) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return RM_CREATE_IO_ERROR;
    }
  } else {
    if (::link(tmp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      return err == EEXIST ? RM_FILE_EXISTS : err == ENOSPC ? RM_DISK_FULL : RM_CREATE_IO_ERROR;
    }
    ::unlink(tmp.c_str());
  }
  recmgr::LockFile side;
  side.Open(path);
  return RM_OK;
}

}  // namespace recmgr
