/*
 * Builds the SQL text of the SQLite storage's prepared statements, per key (reads over column kN
 * of table records) and file-wide (transaction steps, the savepoint op, row writes, meta and
 * counts bookkeeping), and maps SQLite result codes to record-manager statuses. Parameters follow
 * one scheme: ?1 is the key form or id, ?2 a record id or the data, ?3 the row limit of a read,
 * and keys take ?3 onward in writes.
 */
#include "sqlite_statements.h"

#include "recmgr.h"

namespace recmgr {

// Key 2 gives "k2".
std::string Column(size_t key) { return "k" + std::to_string(key); }

std::string KeySql(const FileSpec& spec, size_t key, KeyStatement which) {
  const std::string k = Column(key);
  const std::string cols = "SELECT id, data, " + k + " FROM records ";
  // Equal keys are ordered by id, so duplicates are walked in a fixed order; down reverses both.
  const std::string up = " ORDER BY " + k + ", id", down = " ORDER BY " + k + " DESC, id DESC";
  const std::string many = " LIMIT ?3";
  switch (which) {
    case kEqual:
      // One row only: the lowest id among equal values.
      return cols + "WHERE " + k + " = ?1" + up + " LIMIT 1";
    case kGreaterOrEqual:
      return cols + "WHERE " + k + " >= ?1" + up + many;
    case kGreater:
      return cols + "WHERE " + k + " > ?1" + up + many;
    case kLessOrEqual:
      return cols + "WHERE " + k + " <= ?1" + down + many;
    case kLess:
      return cols + "WHERE " + k + " < ?1" + down + many;
    case kFirst:
      // First and Last skip null keys and ignore ?1.
      return cols + "WHERE " + k + " IS NOT NULL" + up + many;
    case kLast:
      return cols + "WHERE " + k + " IS NOT NULL" + down + many;
    case kNext:
      // Along a unique key the next values, whatever the positions; along
      // a duplicates key the equal values by position first, then the
      // greater values: both stay index seeks however many duplicates
      // there are.
      if (!spec.keys[key].duplicates) return cols + "WHERE " + k + " > ?1 ORDER BY " + k + many;
      // Each part is limited to ?3 rows and the outer LIMIT ?3 caps their sum.
      return "SELECT * FROM (" + cols + "WHERE " + k + " = ?1 AND id > ?2 ORDER BY id" + many +
             ") UNION ALL SELECT * FROM (" + cols + "WHERE " + k + " > ?1" + up + many + ")" + many;
    case kPrevious:
      if (!spec.keys[key].duplicates) return cols + "WHERE " + k + " < ?1 ORDER BY " + k + " DESC" + many;
      return "SELECT * FROM (" + cols + "WHERE " + k + " = ?1 AND id < ?2 ORDER BY id DESC" + many +
             ") UNION ALL SELECT * FROM (" + cols + "WHERE " + k + " < ?1" + down + many + ")" + many;
    case kById:
      return cols + "WHERE id = ?1";
    case kExists:
      // ?2 leaves out the record being written, so an update keeping its own value finds nothing.
      return "SELECT 1 FROM records WHERE " + k + " = ?1 AND id <> ?2 LIMIT 1";
    default:
      // An unknown value gives empty text.
      return {};
  }
}

std::string FileSql(const FileSpec& spec, FileStatement which) {
  switch (which) {
    case kBegin:
      // IMMEDIATE takes the write lock at the start, so a busy result comes before any work is
      // done.
      return "BEGIN IMMEDIATE";
    case kCommit:
      return "COMMIT";
    case kRollback:
      return "ROLLBACK";
    case kSavepoint:
      return "SAVEPOINT op";
    case kRelease:
      return "RELEASE op";
    case kRollbackTo:
      return "ROLLBACK TO op";
    case kDataById:
      return "SELECT data FROM records WHERE id = ?1";
    case kInsert: {
      std::string cols = "id, data", vals = "?1, ?2";
      for (size_t k = 0; k < spec.keys.size(); ++k) {
        cols += ", " + Column(k);
        // Two keys give "INSERT INTO records(id, data, k0, k1) VALUES (?1, ?2, ?3, ?4)", the
        // numbering BindForms uses.
        vals += ", ?" + std::to_string(k + 3);
      }
      return "INSERT INTO records(" + cols + ") VALUES (" + vals + ")";
    }
    case kUpdate: {
      std::string sets = "data = ?2";
      for (size_t k = 0; k < spec.keys.size(); ++k) sets += ", " + Column(k) + " = ?" + std::to_string(k + 3);
      return "UPDATE records SET " + sets + " WHERE id = ?1";
    }
    case kDelete:
      return "DELETE FROM records WHERE id = ?1";
    case kBumpMeta:
      // RETURNING yields next_id after ?2 has been added.
      return "UPDATE meta SET records = records + ?1, next_id = next_id + ?2 WHERE singleton = 1 "
             "RETURNING next_id";
    case kBumpCount:
      return "UPDATE counts SET distinct_values = distinct_values + ?2 WHERE key = ?1";
    case kReadMeta:
      return "SELECT format, spec, owner, owner_mode, records, next_id FROM meta WHERE singleton = 1";
    case kReadCounts:
      return "SELECT key, distinct_values FROM counts ORDER BY key";
    default:
      return {};
  }
}

int16_t StatusOf(int rc) {
  // The mask keeps the primary code: SQLITE_BUSY_SNAPSHOT (517) becomes 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return RM_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RM_FILE_LOCKED;
    case SQLITE_FULL:
      return RM_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return RM_NOT_A_DATA_FILE;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RM_ACCESS_DENIED;
    // Any constraint failure is reported as a duplicate key.
    case SQLITE_CONSTRAINT:
      return RM_DUPLICATE_KEY;
    // Everything else, SQLITE_CANTOPEN and I/O errors included, becomes RM_IO_ERROR.
    default:
      return RM_IO_ERROR;
  }
}

// The status of a failure while checking a file: in use (85), not to be
// reached by this user (46: a log or its index that cannot be read or made),
// or not one of ours (30).
int16_t CheckFailure(int rc) {
  const int16_t status = StatusOf(rc);
  if (status == RM_FILE_LOCKED || status == RM_ACCESS_DENIED) return status;
  // StatusOf turns SQLITE_CANTOPEN into RM_IO_ERROR, so it is tested here on the raw code.
  if ((rc & 0xFF) == SQLITE_CANTOPEN) return RM_ACCESS_DENIED;
  return RM_NOT_A_DATA_FILE;
}

void BindKey(sqlite3_stmt* s, int index, const std::string* ck) {
  if (ck)
    sqlite3_bind_blob(s, index, ck->data(), static_cast<int>(ck->size()), SQLITE_STATIC);
  else
    sqlite3_bind_null(s, index);
}

void BindForms(sqlite3_stmt* s, const KeyForms& forms) {
  for (size_t k = 0; k < forms.forms.size(); ++k)
    BindKey(s, static_cast<int>(k + 3), forms.nulls[k] ? nullptr : &forms.forms[k]);
}

std::string Blob(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  // A zero-length blob may come back as a null pointer, so "" stands in for it.
  return std::string(static_cast<const char*>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(s, col)));
}

}  // namespace recmgr
