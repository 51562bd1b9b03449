// The SQLite storage's statements: the SQL text of each read along a key and
// of each file-wide statement (built once, when a connection first prepares
// it), and the helpers every call uses to bind, read and judge them.
#ifndef RECMGR_SQLITE_STATEMENTS_H
#define RECMGR_SQLITE_STATEMENTS_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "file_spec.h"
#include "storage.h"

namespace recmgr {

enum KeyStatement {
  kEqual,
  kGreaterOrEqual,
  kGreater,
  kLessOrEqual,
  kLess,
  kFirst,
  kLast,
  kNext,
  kPrevious,
  kById,
  kExists,  // some record other than ?2 has this value
  kKeyStatementCount
};

enum FileStatement {
  kBegin,
  kCommit,
  kRollback,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kDataById,
  kInsert,
  kUpdate,
  kDelete,
  kBumpMeta,
  kBumpCount,
  kReadMeta,
  kReadCounts,
  kFileStatementCount
};

// The column of key `key` in the records table.
std::string Column(size_t key);

// The reads along a key. All but Equal, ById and Exists answer up to ?3
// rows in the key's order from where they start: the first is the one
// asked for, the others are read ahead.
std::string KeySql(const FileSpec& spec, size_t key, KeyStatement which);

std::string FileSql(const FileSpec& spec, FileStatement which);

// The record manager's status for an SQLite result code.
int16_t StatusOf(int rc);

// The status of a failure while checking a file: in use (85), not to be
// reached by this user (46: a log or its index that cannot be read or made),
// or not one of ours (30).
int16_t CheckFailure(int rc);

// A prepared statement that is reset when the scope ends.
class Use {
 public:
  explicit Use(sqlite3_stmt* s) : s_(s) {}
  ~Use() {
    if (s_) sqlite3_reset(s_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  sqlite3_stmt* s_;
};

// Binds a key's collating form (nullptr: the key is null) to parameter `index`.
void BindKey(sqlite3_stmt* s, int index, const std::string* ck);
// Binds every key's form to parameters 3 and on, as inserts and updates take them.
void BindForms(sqlite3_stmt* s, const KeyForms& forms);
// Column `col` of the current row as bytes.
std::string Blob(sqlite3_stmt* s, int col);

}  // namespace recmgr

#endif
