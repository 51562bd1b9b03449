// Files that are not data files of ours, or are damaged: status 30 (or an
// I/O status for damage found later), never a crash, and the file untouched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "recmgr_test_support.h"

namespace rmtest {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamagedFiles : public LocalRecmgrTest {
 protected:
  // A data file of ours with some records, closed.
  std::string MakeGood(const std::string& name, int records = 300) {
    const std::string path = Path(name);
    EXPECT_EQ(Create(path, MakeSpec(100, {{{1, 6, 0}}, {{7, 4, 0x01}}})), RM_OK);
    File f;
    EXPECT_EQ(Open(f, path), RM_OK);
    for (int i = 0; i < records; ++i) {
      char head[16];
      std::snprintf(head, sizeof head, "%06d%04d", i, i % 7);
      EXPECT_EQ(Insert(f, Rec(head, 100)), RM_OK);
    }
    Reset();
    return path;
  }

  void ExpectNotOurs(const std::string& path, const char* what) {
    const std::string before = ReadAll(path);
    File f;
    EXPECT_EQ(Open(f, path), RM_NOT_A_DATA_FILE) << what;
    EXPECT_EQ(Open(f, path, RM_MODE_READ_ONLY), RM_NOT_A_DATA_FILE) << what;
    EXPECT_EQ(Get(f, RM_GET_FIRST, 0).status, RM_FILE_NOT_OPEN) << what;
    EXPECT_EQ(ReadAll(path), before) << what << ": the file is left as it was";
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << what;
  }
};

TEST_F(DamagedFiles, ForeignFilesAnswer30) {
  WriteAll(Path("empty.dat"), "");
  ExpectNotOurs(Path("empty.dat"), "empty file");

  std::mt19937 rng(7);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  WriteAll(Path("noise.dat"), noise);
  ExpectNotOurs(Path("noise.dat"), "random bytes");

  WriteAll(Path("text.dat"), "0004,ABCD\r\n");
  ExpectNotOurs(Path("text.dat"), "a text file");

  // Another program's SQLite database, in rollback and in WAL mode.
  for (const char* mode : {"DELETE", "WAL"}) {
    const std::string path = Path(std::string("other-") + mode + ".db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string("PRAGMA journal_mode=") + mode +
                            "; CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB);"
                            "CREATE TABLE meta(x); INSERT INTO records VALUES (1, x'00');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ExpectNotOurs(path, mode);
  }

  std::filesystem::create_directories(Path("folder.dat"));
  File f;
  EXPECT_EQ(Open(f, Path("folder.dat")), RM_NOT_A_DATA_FILE);
}

TEST_F(DamagedFiles, TruncatedFilesAnswer30) {
  const std::string good = MakeGood("good.dat");
  const std::string bytes = ReadAll(good);
  ASSERT_GT(bytes.size(), 8192u);
  for (size_t keep : {size_t{0}, size_t{50}, size_t{100}, size_t{4096}, bytes.size() / 2, bytes.size() - 1}) {
    const std::string path = Path("cut" + std::to_string(keep) + ".dat");
    WriteAll(path, bytes.substr(0, keep));
    ExpectNotOurs(path, ("cut to " + std::to_string(keep)).c_str());
  }
}

// Copies of a good file changed through SQLite.
class Variants : public DamagedFiles {
 protected:
  void SetUp() override {
    DamagedFiles::SetUp();
    good_ = MakeGood("base.dat", 5);
  }
  std::string Variant(const std::string& name, const std::string& sql) {
    const std::string path = Path(name);
    std::filesystem::copy_file(good_, path);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
    return path;
  }
  // The names beside `path` that start with its name.
  std::vector<std::string> Beside(const std::string& path) {
    std::vector<std::string> out;
    const std::string name = std::filesystem::path(path).filename().string();
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string other = e.path().filename().string();
      if (other != name && other.rfind(name, 0) == 0) out.push_back(other);
    }
    return out;
  }
  std::string good_;
};

// Our header, but insides that fail the checks: 30 in every open mode, the
// file byte for byte as it was, nothing left beside it; in WAL and in
// rollback journal mode.
TEST_F(Variants, OurHeaderButWrongInsides) {
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      {"v2", "PRAGMA user_version = 2"},
      {"nometa", "DELETE FROM meta"},
      {"format", "UPDATE meta SET format = 9"},
      {"spec", "UPDATE meta SET spec = x'0102'"},
      {"nokey", "DROP INDEX key1; ALTER TABLE records DROP COLUMN k1"},
      {"norecords", "DROP TABLE records"},
  };
  for (const auto& c : cases) {
    for (const char* journal : {"WAL", "DELETE"}) {
      const std::string what = std::string(c.name) + ", " + journal;
      const std::string path = Variant(std::string(c.name) + "-" + journal + ".dat",
                                       std::string(c.sql) + "; PRAGMA journal_mode = " + journal);
      const std::string before = ReadAll(path);
      for (int8_t mode : {RM_MODE_NORMAL, RM_MODE_READ_ONLY, RM_MODE_EXCLUSIVE}) {
        File f;
        EXPECT_EQ(Open(f, path, mode), RM_NOT_A_DATA_FILE) << what << ", mode " << int(mode);
      }
      EXPECT_EQ(ReadAll(path), before) << what << ": the file is left as it was";
      EXPECT_EQ(Beside(path), std::vector<std::string>{}) << what << ": nothing is left beside it";
    }
  }
  // A record of the wrong length is found when it is read.
  File f;
  ASSERT_EQ(Open(f, Variant("short.dat", "UPDATE records SET data = x'00' WHERE id = 3")), RM_OK);
  EXPECT_EQ(GetDirect(f, 3, 0).status, RM_NOT_A_DATA_FILE);
  EXPECT_EQ(GetDirect(f, 2, 0).status, RM_OK);
}

// A good file in rollback journal mode: a read-only open (as rmutil's reading
// commands make) leaves it byte for byte as it was; an open that may write
// switches it to WAL mode.
TEST_F(Variants, AReadOnlyOpenNeverChangesTheFile) {
  const std::string path = Variant("rollback.dat", "PRAGMA journal_mode = DELETE");
  const std::string before = ReadAll(path);
  ASSERT_EQ(before[18], 1) << "rollback journal mode";
  File f;
  ASSERT_EQ(Open(f, path, RM_MODE_READ_ONLY), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_LAST, 0).record.substr(0, 6), "000004");
  int16_t status = 0;
  EXPECT_EQ(Le32(Stat(f, status), 6), 5u);
  EXPECT_EQ(Insert(f, Rec("000009", 100)), RM_ACCESS_DENIED);
  Reset();
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_EQ(Open(f, path), RM_OK);
  EXPECT_EQ(Insert(f, Rec("000009", 100)), RM_OK);
  Reset();
  EXPECT_EQ(ReadAll(path)[18], 2) << "WAL mode after an open that may write";
}

// A file without the write-ahead log (its header says so) whose insides are
// not ours is refused before anything switches it to the log: its bytes stay
// as they were, whatever the open mode.
TEST_F(Variants, ARefusedFileWithoutTheLogIsLeftAsItWas) {
  ExpectNotOurs(Variant("nometa.dat", "PRAGMA journal_mode = DELETE; DELETE FROM meta"), "no meta row");
  ExpectNotOurs(Variant("format.dat", "PRAGMA journal_mode = DELETE; UPDATE meta SET format = 9"),
                "another format");
  ExpectNotOurs(Variant("spec.dat", "PRAGMA journal_mode = DELETE; UPDATE meta SET spec = x'0102'"),
                "a broken specification");
  ExpectNotOurs(Variant("norecords.dat", "PRAGMA journal_mode = DELETE; DROP TABLE records"),
                "no records table");
}

// The file format's write and read versions, header bytes 18 and 19: 1
// (rollback journal) or 2 (WAL) each open in every mode. A write version
// above 2 (a format this engine may read but not write), a read version
// above 2, or a 0 (which no SQLite makes) is refused with 30 by every open
// before anything is made beside the file, and rmutil check says the same.
TEST_F(Variants, FormatVersionsOutsideOneAndTwoAreRefusedBeforeAnythingIsMade) {
  const std::string rollback = ReadAll(Variant("rollback.dat", "PRAGMA journal_mode = DELETE"));
  ASSERT_EQ(rollback.substr(18, 2), std::string("\x01\x01", 2));
  const struct {
    int write, read;
    int16_t status;
  } cases[] = {
      {1, 1, RM_OK},
      {2, 2, RM_OK},
      {2, 1, RM_OK},
      {1, 2, RM_OK},
      {3, 1, RM_NOT_A_DATA_FILE},
      {3, 0, RM_NOT_A_DATA_FILE},
      {3, 2, RM_NOT_A_DATA_FILE},
      {255, 1, RM_NOT_A_DATA_FILE},
      {1, 3, RM_NOT_A_DATA_FILE},
      {2, 3, RM_NOT_A_DATA_FILE},
      {0, 1, RM_NOT_A_DATA_FILE},
      {1, 0, RM_NOT_A_DATA_FILE},
      {0, 0, RM_NOT_A_DATA_FILE},
  };
  const int8_t modes[] = {RM_MODE_NORMAL, RM_MODE_ACCELERATED, RM_MODE_READ_ONLY, RM_MODE_VERIFY,
                          RM_MODE_EXCLUSIVE};
  for (const auto& c : cases) {
    std::string bytes = rollback;
    bytes[18] = static_cast<char>(c.write);
    bytes[19] = static_cast<char>(c.read);
    const std::string versions = std::to_string(c.write) + " " + std::to_string(c.read);
    for (const int8_t mode : modes) {
      const std::string what = "versions " + versions + ", mode " + std::to_string(mode);
      const std::string path = Path("v" + std::to_string(c.write) + "-" + std::to_string(c.read) + "-m" +
                                    std::to_string(-mode) + ".dat");
      WriteAll(path, bytes);
      File f;
      ASSERT_EQ(Open(f, path, mode), c.status) << what;
      if (c.status == RM_OK) {
        EXPECT_EQ(Get(f, RM_GET_FIRST, 0).record.substr(0, 6), "000000") << what;
        if (mode != RM_MODE_READ_ONLY) {
          EXPECT_EQ(Insert(f, Rec("000009", 100)), RM_OK) << what;
        }
        Reset();
        continue;
      }
      EXPECT_EQ(ReadAll(path), bytes) << what << ": the file is left as it was";
      EXPECT_EQ(Beside(path), std::vector<std::string>{}) << what << ": nothing is made beside it";
    }
    // rmutil check agrees with Open.
    const std::string path = Path("check-" + std::to_string(c.write) + "-" + std::to_string(c.read) + ".dat");
    WriteAll(path, bytes);
    std::string out;
    FILE* p = ::popen(RmutilCommand({"check", path}, "2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int exit = ::pclose(p);
    if (c.status == RM_OK) {
      EXPECT_EQ(exit, 0) << versions << ": " << out;
      EXPECT_NE(out.find(": ok, 5 records"), std::string::npos) << versions << ": " << out;
    } else {
      EXPECT_NE(exit, 0) << versions << ": " << out;
      EXPECT_NE(out.find("(status 30)"), std::string::npos) << versions << ": " << out;
      EXPECT_EQ(ReadAll(path), bytes) << versions << ": check leaves the file as it was";
      EXPECT_EQ(Beside(path), std::vector<std::string>{}) << versions << ": check makes nothing beside it";
    }
  }
}

TEST_F(DamagedFiles, ScribbledPagesNeverCrash) {
  const std::string good = MakeGood("scribble-base.dat", 2000);
  const std::string bytes = ReadAll(good);
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    std::string damaged = bytes;
    // Keep the first 100 bytes (the header) so the file gets past the first check.
    for (int hits = 0; hits < 40; ++hits) {
      const size_t at = 100 + rng() % (damaged.size() - 100);
      damaged[at] = static_cast<char>(rng());
    }
    const std::string path = Path("scribbled" + std::to_string(round) + ".dat");
    WriteAll(path, damaged);
    File f;
    const int16_t open = Open(f, path);
    EXPECT_TRUE(open == RM_OK || open == RM_NOT_A_DATA_FILE) << open;
    if (open != RM_OK) continue;
    for (uint16_t op : {RM_GET_FIRST, RM_GET_NEXT, RM_GET_LAST, RM_GET_PREVIOUS}) {
      const int16_t s = Get(f, op, 0).status;
      EXPECT_TRUE(s == RM_OK || s == RM_NOT_A_DATA_FILE || s == RM_IO_ERROR || s == RM_END_OF_FILE ||
                  s == RM_INVALID_POSITIONING)
          << s;
    }
    for (Read r = Get(f, RM_GET_FIRST, 1); r.status == RM_OK;) r = Get(f, RM_GET_NEXT, 1);
    const int16_t s = Insert(f, Rec("999999", 100));
    EXPECT_TRUE(s == RM_OK || s == RM_NOT_A_DATA_FILE || s == RM_IO_ERROR || s == RM_DUPLICATE_KEY) << s;
    Reset();
  }
}

}  // namespace
}  // namespace rmtest
