// The rmutil utility, run as a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "recmgr_test_support.h"

namespace rmtest {
namespace {

struct Outcome {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Rmutil : public RecmgrTest {
 protected:
  // Runs rmutil with the arguments (already quoted for the shell), and
  // `env` (NAME=value ...) in its environment.
  Outcome Rm(const std::string& args, const std::string& env = "") {
    const std::string out = Path("stdout"), err = Path("stderr");
    const std::string cmd =
        env + " " + std::string(RECINQRY_BUILD_DIR) + "/rmutil " + args + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // The receipts-like file of these tests: 36-byte records, key 0 of 9
  // bytes with duplicates, key 1 unique on bytes 10-13.
  std::string MakeFile(const std::string& name) {
    const std::string desc = Path(name + ".txt");
    WriteAll(desc,
             "# test file\n"
             "record 36\n"
             "key duplicates\n"
             "  segment 1 2\n"
             "  segment 3 7\n"
             "key            # unique\n"
             "  segment 10 4\n");
    const std::string xdf = Path(name + ".xdf");
    EXPECT_EQ(Rm("spec " + desc + " " + xdf).code, 0);
    const std::string file = Path(name + ".dat");
    Outcome r = Rm("create " + file + " " + xdf);
    EXPECT_EQ(r.code, 0) << r.err;
    return file;
  }

  // `count` records in key order, estates of three receipts each.
  static std::string Unload(int count, int first = 0) {
    std::string out;
    for (int i = first; i < first + count; ++i) {
      char r[64];
      std::snprintf(r, sizeof r, "%02d%07d%04d%-23s", i / 3, 0, i, "receipt");
      out += "36," + std::string(r, 36) + "\r\n";
    }
    return out;
  }
  // `count` (up to 10000) records with distinct values of key 1.
  static std::string ManyRecords(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      char r[64];
      std::snprintf(r, sizeof r, "%02d%07d%04d%-23s", (i / 3) % 100, i, i, "receipt");
      out += "36," + std::string(r, 36) + "\r\n";
    }
    return out;
  }
};

// The shell's single-quoted form of any bytes.
std::string ShellQuoted(const std::string& bytes) {
  std::string out = "'";
  for (char c : bytes) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file's name is bytes, as the file system has them: code page 850
// letters, quotes, spaces, a long name. Each goes through create, load, stat,
// save, and a copy to a directory of SQLite files and back. A server whose
// sessions read backslashes in string literals as escapes by default
// (standard_conforming_strings off) takes them as well.
TEST_P(Rmutil, AnyNameTheFileSystemTakes) {
  struct Options {
    explicit Options(bool server) : was(std::getenv("PGOPTIONS") ? std::getenv("PGOPTIONS") : "") {
      if (server) setenv("PGOPTIONS", "-c standard_conforming_strings=off", 1);
    }
    ~Options() { was.empty() ? unsetenv("PGOPTIONS") : setenv("PGOPTIONS", was.c_str(), 1); }
    std::string was;
  } options(OnServer());
  MakeFile("names");  // its .xdf
  std::filesystem::create_directories(Path("elsewhere"));
  WriteAll(Path("in.unl"), Unload(12));
  const std::string names[] = {
      "Fitxer\x87\xa4"
      ".dat",  // code page 850: c cedilla, n tilde
      "Cobran\xc3\xa7"
      "a.dat",  // UTF-8
      "it's \"quoted\".dat",
      "two  spaces and\ttab",
      std::string(196, 'n') + ".dat",  // 200 bytes
      "\xff\xfe\x80 raw",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size() > 40 ? name.substr(0, 8) + "... (" + std::to_string(name.size()) + " bytes)"
                                  : name);
    const std::string file = ShellQuoted(Path(name)), copy = ShellQuoted(Path("elsewhere/" + name));
    Outcome r = Rm("create " + file + " " + Path("names.xdf"));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(Rm("load " + file + " " + Path("in.unl")).code, 0);
    r = Rm("stat " + file);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Records: 12"), std::string::npos) << r.out;
    const std::string saved = Rm("save " + file).out;
    EXPECT_EQ(saved, ReadAll(Path("in.unl")));
    r = Rm("copy " + file + " " + copy);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Rm("save " + copy).out, saved);
    r = Rm("copy " + copy + " " + file + " --replace");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Rm("save " + file).out, saved);
    EXPECT_EQ(Rm("check " + file).code, 0);
    EXPECT_TRUE(FileExists(Path(name)));
  }
  // Two names that differ only in bytes a server might fold are two files.
  EXPECT_EQ(Rm("create " + ShellQuoted(Path("Fitxer\x87\xa4.dat")) + " " + Path("names.xdf")).code, 1)
      << "exists already";
  EXPECT_EQ(Rm("create " + ShellQuoted(Path("Fitxer\x80\xa4.dat")) + " " + Path("names.xdf")).code, 0);
}

TEST_P(Rmutil, LoadThenSaveGivesBackTheSameBytes) {
  const std::string file = MakeFile("rt");
  std::string unload = Unload(50);
  // A record with every byte value that matters to the format: CR, LF, NUL, Ctrl-Z, comma.
  std::string odd = "99" + std::string("\r\n\0\x1A,\xFF\x80", 7) + "9999" + std::string(23, '\x1A');
  unload += "36," + odd + "\r\n";
  WriteAll(Path("in.unl"), unload);
  Outcome r = Rm("load " + file + " " + Path("in.unl"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = Rm("save " + file);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, unload);
  EXPECT_EQ(Rm("save " + file + " --ctrl-z").out, unload + "\x1A");
  // Along key 1 the order is the same here; with Ctrl-Z at the end the input loads as well.
  EXPECT_EQ(Rm("save " + file + " --key 1").out, unload);
  const std::string second = MakeFile("rt2");
  WriteAll(Path("z.unl"), unload + "\x1A");
  ASSERT_EQ(Rm("load " + second + " " + Path("z.unl")).code, 0);
  EXPECT_EQ(Rm("save " + second).out, unload);
  r = Rm("stat " + file);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Records: 51"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Key 0: 9 bytes, duplicates"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("18 distinct values"), std::string::npos) << r.out;
  r = Rm("check " + file);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ok, 51 records"), std::string::npos);
  // Records out of key order count their distinct values all the same.
  const std::string third = MakeFile("rt3");
  WriteAll(Path("rev.unl"), Unload(3, 40) + Unload(40));
  ASSERT_EQ(Rm("load " + third + " " + Path("rev.unl")).code, 0);
  EXPECT_NE(Rm("stat " + third).out.find("15 distinct values"), std::string::npos);
  EXPECT_EQ(Rm("check " + third).code, 0);
  // Loading adds to what is there; an empty unload adds nothing.
  WriteAll(Path("more.unl"), Unload(3, 60));
  ASSERT_EQ(Rm("load " + file + " " + Path("more.unl")).code, 0);
  WriteAll(Path("empty.unl"), "");
  ASSERT_EQ(Rm("load " + file + " " + Path("empty.unl")).code, 0);
  EXPECT_NE(Rm("stat " + file).out.find("Records: 54"), std::string::npos);
  EXPECT_EQ(Rm("check " + file).code, 0);
}

TEST_P(Rmutil, AFailedLoadLeavesTheFileUnchanged) {
  const std::string file = MakeFile("fail");
  WriteAll(Path("base.unl"), Unload(10));
  ASSERT_EQ(Rm("load " + file + " " + Path("base.unl")).code, 0);
  const std::string before = Rm("save " + file).out;
  const std::string good = Unload(2, 20);
  struct Case {
    std::string content;
    std::string message;  // expected in the one line on standard error
  } cases[] = {
      {good + "5,short\r\n", "record 3: 5 bytes, the file's records are 36"},
      {good + "36," + std::string(36, 'x') + "\n", "record 3: no CR LF after the record's 36 bytes"},
      {good + "36" + std::string(36, 'x') + "\r\n", "record 3: no comma after the record length"},
      {good + "abc", "record 3: no record length at its start"},
      {good + "36,abc", "record 3: file ends inside the record"},
      {good + "3", "record 3: file ends before the record"},
      {good + "\x1A" + "36,", "record 3: data after the end mark"},
      {good + "99999999,", "record 3: record length too large"},
      {Unload(2, 5), "record 1: duplicate key value"},  // key 1 0005 is already in the file
      {good + Unload(1, 20), "record 3: duplicate key value"},
  };
  for (const Case& c : cases) {
    WriteAll(Path("bad.unl"), c.content);
    Outcome r = Rm("load " + file + " " + Path("bad.unl"));
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.find("bad.unl") != std::string::npos || r.err.find(file) != std::string::npos) << r.err;
    EXPECT_EQ(Rm("save " + file).out, before) << "unchanged after: " << c.message;
  }
  EXPECT_EQ(Rm("check " + file).code, 0);
  if (!OnServer()) return;
  // On a server the rows of a failed load are vacuumed away: a large load
  // that fails at its last record leaves the table no larger.
  const std::string size = "SELECT pg_relation_size(format('%I.r%s', '" + schema_ + "', table_no)) FROM " +
                           schema_ + ".rm_files WHERE name = 'fail.dat'";
  const std::string empty = ServerValue(size);
  std::string big;
  for (int i = 10; i < 9000; ++i) {
    char r[64];
    std::snprintf(r, sizeof r, "%02d%07d%04d%-23s", (i / 3) % 100, i, i, "receipt");
    big += "36," + std::string(r, 36) + "\r\n";
  }
  WriteAll(Path("big.unl"), big + Unload(1, 5));  // key 1 0005 is in the file already
  Outcome r = Rm("load " + file + " " + Path("big.unl"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find("VACUUM"), std::string::npos) << "the space was given back: " << r.err;
  EXPECT_EQ(ServerValue(size), empty);
}

TEST_P(Rmutil, ErrorsNameTheFileAndTheFault) {
  const std::string file = MakeFile("err");
  WriteAll(Path("short.xdf"), std::string("\x40\x00\x24\x00", 4));
  WriteAll(Path("neg.xdf"), std::string("\xFF\xFF", 2));
  WriteAll(Path("notes.txt"), "not a data file\n");
  WriteAll(Path("bad-desc.txt"), "record 36\nkey\n  segment 1 2 sideways\n");
  WriteAll(Path("nokey.txt"), "record 36\nkey\n");
  WriteAll(Path("badpos.txt"), "record 36\nkey\n  segment 30 10\n");
  WriteAll(Path("tworec.txt"), "record 36\nrecord 40\nkey\n  segment 1 2\n");
  WriteAll(Path("twopage.txt"), "record 36\npage 1024\npage 2048\nkey\n  segment 1 2\n");
  WriteAll(Path("bigrec.txt"), "record 99999\nkey\n  segment 1 2\n");
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"create " + Path("x.dat") + " " + Path("missing.xdf"), 1, "missing.xdf: cannot read"},
      {"create " + Path("x.dat") + " " + Path("short.xdf"), 1,
       "short.xdf: holds 2 bytes, its length says 64"},
      {"create " + Path("x.dat") + " " + Path("neg.xdf"), 1, "neg.xdf: specification length -1"},
      {"create " + file + " " + Path("err.xdf"), 1, "err.dat: file already exists (status 59)"},
      {"stat " + Path("notes.txt"), 1,
       OnServer() ? "notes.txt: file not found (status 12)"
                  : "notes.txt: not a data file, or damaged (status 30)"},
      {"stat " + Path("none.dat"), 1, "none.dat: file not found (status 12)"},
      {"save " + file + " --key 5", 1, "err.dat: no key 5"},
      {"load " + file + " " + Path("none.unl"), 1, "none.unl: cannot read"},
      {"spec " + Path("bad-desc.txt") + " " + Path("o.xdf"), 1,
       "line 3: unknown segment attribute \"sideways\""},
      {"spec " + Path("nokey.txt") + " " + Path("o.xdf"), 1, "key 0 has no segment"},
      {"spec " + Path("badpos.txt") + " " + Path("o.xdf"), 1, "invalid key position (27)"},
      {"spec " + Path("tworec.txt") + " " + Path("o.xdf"), 1, "line 2: record is given twice"},
      {"spec " + Path("twopage.txt") + " " + Path("o.xdf"), 1, "line 3: page is given twice"},
      {"spec " + Path("bigrec.txt") + " " + Path("o.xdf"), 1,
       "line 1: record takes the record length, 1 to 4096"},
      {"stat " + file + " --bogus", 2, "unknown option --bogus"},
      {"frobnicate", 2, "unknown command"},
      {"create " + file, 2, "create takes FILE and SPEC.xdf"},
      {"lock " + file + " --seconds 1", 2, "one of --first"},
  };
  for (const Case& c : cases) {
    Outcome r = Rm(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(FileExists(Path("x.dat")));
  for (const char* cmd : {"create", "spec", "load", "save", "stat", "owner", "lock", "check"}) {
    Outcome r = Rm(std::string(cmd) + " --help");
    EXPECT_EQ(r.code, 0) << cmd;
    EXPECT_EQ(r.out.rfind(std::string("usage: rmutil ") + cmd, 0), 0u) << r.out;
  }
  EXPECT_EQ(Rm("--help").code, 0);
  EXPECT_EQ(Rm("").code, 2);
}

TEST_P(Rmutil, OwnerNames) {
  const std::string file = MakeFile("own");
  ASSERT_EQ(Rm("owner " + file + " SECRET").code, 0);
  Outcome r = Rm("stat " + file);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("invalid owner name (status 51)"), std::string::npos);
  r = Rm("stat " + file + " --owner SECRET");
  EXPECT_NE(r.out.find("Owner name: set (needed for every open)"), std::string::npos) << r.out;
  EXPECT_EQ(Rm("owner " + file + " --clear").code, 1);
  ASSERT_EQ(Rm("owner " + file + " OTHER --read-only-without --owner SECRET").code, 0);
  EXPECT_EQ(Rm("stat " + file).code, 0) << "readable without the name";
  WriteAll(Path("one.unl"), Unload(1));
  r = Rm("load " + file + " " + Path("one.unl"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("access denied (status 46)"), std::string::npos) << r.err;
  EXPECT_EQ(Rm("load " + file + " " + Path("one.unl") + " --owner OTHER").code, 0);
  EXPECT_EQ(Rm("owner " + file + " --clear --owner OTHER").code, 0);
  EXPECT_NE(Rm("stat " + file).out.find("Owner name: none"), std::string::npos);
  EXPECT_EQ(Rm("owner " + file + " NINECHARS").code, 1);
}

TEST_P(Rmutil, LockHoldsARecordForAnotherProcess) {
  const std::string file = MakeFile("lock");
  WriteAll(Path("l.unl"), Unload(9));
  ASSERT_EQ(Rm("load " + file + " " + Path("l.unl")).code, 0);
  // Key 1 value 0004 is the fifth record.
  const std::string cmd =
      std::string(RECINQRY_BUILD_DIR) + "/rmutil lock " + file + " --key 1 --equal 0004 --seconds 1";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "locked 5\n");
  File f;
  ASSERT_EQ(Open(f, file), RM_OK);
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 1, "0004").status, RM_RECORD_LOCKED);
  EXPECT_EQ(GetDirect(f, 5, 0, RM_LOCK_NOWAIT).status, RM_RECORD_LOCKED);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_WAIT, 1, "0004").status, RM_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(pclose(p), 0);
  // With our lock held, rmutil lock fails at once, naming the fault.
  Outcome r = Rm("lock " + file + " --key 1 --equal 0004 --seconds 0");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("record locked (status 84)"), std::string::npos) << r.err;
}

TEST_P(Rmutil, CheckFindsDamage) {
  const std::string file = MakeFile("chk");
  WriteAll(Path("c.unl"), Unload(20));
  ASSERT_EQ(Rm("load " + file + " " + Path("c.unl")).code, 0);
  if (OnServer()) {
    const std::string& s = schema_;
    ASSERT_TRUE(ServerSql("DO $$DECLARE t text; BEGIN SELECT '" + s + ".r' || table_no INTO t FROM " + s +
                          ".rm_files WHERE name = 'chk.dat'; EXECUTE 'UPDATE ' || t || "
                          "' SET k1 = ''\\x00000000''::bytea WHERE id = 4'; UPDATE " +
                          s + ".rm_files SET records = 7 WHERE name = 'chk.dat'; END$$"));
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE records SET k1 = x'00000000' WHERE id = 4;"
                           "UPDATE meta SET records = 7;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Outcome r = Rm("check " + file);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("record at position 4: key 1 does not match the record"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("record count 7 in the header, 20 records"), std::string::npos) << r.err;
}

RECMGR_BOTH_STORAGES(Rmutil);

// Copies between the storages: the test's directory is on the server, its
// subdirectory `local` holds SQLite files.
class RmutilCopy : public Rmutil {
 protected:
  // What rmutil writes to standard error on a terminal.
  std::string OnTerminal(const std::string& args) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      const std::string cmd = std::string(RECINQRY_BUILD_DIR) + "/rmutil " + args + " >/dev/null";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    waitpid(child, nullptr, 0);
    return out;
  }
};

TEST_P(RmutilCopy, BothWaysKeepRecordsPositionsOwnerAndSpecification) {
  std::filesystem::create_directories(Path("local"));
  const std::string local = Path("local/rec.dat"), server = Path("rec.dat"), back = Path("local/back.dat");
  // A SQLite file with gaps in its positions and an owner name.
  const std::string made = MakeFile("rec");  // on the server: only its .xdf is used here
  Outcome r = Rm("create " + local + " " + Path("rec.xdf"));
  ASSERT_EQ(r.code, 0) << r.err;
  WriteAll(Path("r.unl"), ManyRecords(3000));
  ASSERT_EQ(Rm("load " + local + " " + Path("r.unl")).code, 0);
  {
    File f;
    ASSERT_EQ(Open(f, local), RM_OK);
    for (const char* gone : {"0007", "0100", "2999"}) {
      ASSERT_EQ(Get(f, RM_GET_EQUAL, 1, gone).status, RM_OK);
      ASSERT_EQ(Delete(f, 1), RM_OK);
    }
    Reset();
  }
  ASSERT_EQ(Rm("owner " + local + " KEEP --read-only-without").code, 0);

  r = Rm("copy " + local + " " + server);
  EXPECT_EQ(r.code, 1) << "the target exists";
  EXPECT_NE(r.err.find("file already exists (status 59)"), std::string::npos) << r.err;
  r = Rm("copy " + local + " " + server + " --replace");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress when standard error is not a terminal";
  r = Rm("copy " + server + " " + back);
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string saved = Rm("save " + local).out;
  EXPECT_EQ(saved.size(), 2997u * 41);
  EXPECT_EQ(Rm("save " + server).out, saved);
  EXPECT_EQ(Rm("save " + back).out, saved);
  EXPECT_EQ(Rm("save " + server + " --key 1").out, Rm("save " + local + " --key 1").out);
  const std::string stat = Rm("stat " + local).out;
  // On a server, stat names the host serving the file besides, and that it
  // is the primary.
  std::string serverStat = Rm("stat " + server).out;
  EXPECT_NE(serverStat.find("\nServer: "), std::string::npos) << serverStat;
  EXPECT_NE(serverStat.find(", primary\n"), std::string::npos) << serverStat;
  if (const size_t at = serverStat.find("\nServer: "); at != std::string::npos)
    serverStat.erase(at, serverStat.find('\n', at + 1) - at);
  EXPECT_EQ(serverStat.substr(serverStat.find('\n')), stat.substr(stat.find('\n')));
  EXPECT_NE(stat.find("Owner name: set (opens without it are read-only)"), std::string::npos) << stat;
  EXPECT_EQ(Rm("check " + server).code, 0);
  EXPECT_EQ(Rm("check " + back).code, 0);
  // Positions: the same record at the same position, and the next insert
  // goes on from the same place.
  File a, b;
  ASSERT_EQ(Open(a, local, 0, "KEEP"), RM_OK);
  ASSERT_EQ(Open(b, server, 0, "KEEP"), RM_OK);
  for (int32_t p : {1, 2, 9, 102, 2999, 8, 101, 3000}) {
    SCOPED_TRACE(p);
    const Read x = GetDirect(a, p, 1), y = GetDirect(b, p, 1);
    const bool deleted = p == 8 || p == 101 || p == 3000;
    EXPECT_EQ(x.status, deleted ? RM_INVALID_RECORD_ADDRESS : RM_OK);
    EXPECT_EQ(y.status, x.status);
    EXPECT_EQ(x.record, y.record);
  }
  const std::string extra = Rec("99" + std::string(7, '0') + "9999", 36);
  ASSERT_EQ(Insert(a, extra, 1), RM_OK);
  ASSERT_EQ(Insert(b, extra, 1), RM_OK);
  EXPECT_EQ(Position(a), Position(b));
  EXPECT_EQ(Position(b), 3001);
  (void)made;
}

TEST_P(RmutilCopy, LongCommandsShowProgressOnATerminal) {
  std::filesystem::create_directories(Path("local"));
  const std::string file = MakeFile("big");
  WriteAll(Path("b.unl"), ManyRecords(9000));
  const std::string shown = OnTerminal("load " + file + " " + Path("b.unl"));
  EXPECT_NE(shown.find("rmutil: load: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" records"), std::string::npos) << shown;
  EXPECT_NE(shown.find("a second"), std::string::npos) << shown;
  for (const std::string& cmd : {"check " + file, "copy " + file + " " + Path("local/big.dat")}) {
    const std::string line = OnTerminal(cmd);
    EXPECT_NE(line.find("9000 records of 9000"), std::string::npos) << cmd << "\n" << line;
  }
  EXPECT_EQ(Rm("check " + file).err, "");
}

INSTANTIATE_TEST_SUITE_P(Storages, RmutilCopy, ::testing::Values(Storage::Server), StorageName);
// A description turns into bytes, --describe gives it back, and that text
// turns into the same bytes again; collating names with any bytes survive.
TEST_P(Rmutil, SpecDescribeRoundTripsTheCollatingName) {
  struct Case {
    std::string nameText;   // as the description writes it
    std::string nameBytes;  // the 8 bytes stored
    std::string described;  // the collating line --describe prints
  };
  const std::vector<Case> cases = {
      {"A\\x00B", std::string("A\0B     ", 8), "collating A\\x00B upper"},
      {"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00", std::string(8, '\0'),
       "collating \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00 upper"},
      {"\\x20X\\x23\\\\\\xff", std::string(" X#\\\xFF   ", 8), "collating \\x20X\\x23\\\\\\xFF upper"},
      {"\\x20", std::string(8, ' '), "collating \\x20 upper"},
  };
  for (const Case& c : cases) {
    WriteAll(Path("c.txt"), "record 10\nkey\n  segment 1 4 alternate\ncollating " + c.nameText +
                                " upper\nweight 0x41 0x61\n");
    Outcome r = Rm("spec " + Path("c.txt") + " " + Path("c.xdf"));
    ASSERT_EQ(r.code, 0) << c.nameText << ": " << r.err;
    const std::string bytes = ReadAll(Path("c.xdf"));
    ASSERT_EQ(bytes.size(), 2u + 16 + 16 + 265);
    EXPECT_EQ(bytes.substr(2 + 32 + 1, 8), c.nameBytes) << c.nameText;
    r = Rm("spec --describe " + Path("c.xdf"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.described + "\nweight 0x41 0x61\n"), std::string::npos) << r.out;
    WriteAll(Path("d.txt"), r.out);
    ASSERT_EQ(Rm("spec " + Path("d.txt") + " " + Path("d.xdf")).code, 0);
    EXPECT_EQ(ReadAll(Path("d.xdf")), bytes) << c.nameText;
  }
}

TEST_P(Rmutil, SpecRefusesACollatingSequenceNoSegmentUses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"record 10\nkey\n  segment 1 1\ncollating A\n", "line 4: collating: no segment sorts through"},
      {"record 10\nkey\n  segment 1 1\nweight 65 97\n", "line 4: weight: there is no collating sequence"},
      {"record 10\nkey\n  segment 1 1 alternate\ncollating A\\q\n",
       "line 4: collating takes a name of 1 to 8"},
      {"record 10\nkey\n  segment 1 1 alternate\ncollating 123456789\n", "line 4: collating takes a name"},
  };
  for (const auto& [text, message] : cases) {
    WriteAll(Path("r.txt"), text);
    std::remove(Path("r.xdf").c_str());
    const Outcome r = Rm("spec " + Path("r.txt") + " " + Path("r.xdf"));
    EXPECT_EQ(r.code, 1) << text;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("r.xdf"))) << text;
  }
}

// Bytes that Create does not use show as comments, and the description
// gives the creation specification Create sees.
TEST_P(Rmutil, SpecDescribeShowsBytesCreateDoesNotUse) {
  std::string spec = MakeSpec(10, {{{1, 1}}});
  std::string counted = spec;
  counted[6] = 5;       // a record count, as Stat answers
  counted[16 + 6] = 3;  // a distinct-value count
  std::string block(265, 'w');
  block[0] = '\xAC';
  struct Case {
    std::string bytes;
    std::string comment;
  };
  const std::vector<Case> cases = {
      {spec + block,
       "# 265 bytes after the creation specification (a collating sequence block that no segment sorts"},
      {counted, "# bytes 6-9 hold a record count of 5; Create does not use it"},
      {counted, "# key 0 segment 1: distinct-value count 3; Create does not use them"},
  };
  for (const Case& c : cases) {
    std::string file(2, '\0');
    file[0] = static_cast<char>(c.bytes.size() & 0xFF);
    file[1] = static_cast<char>(c.bytes.size() >> 8);
    WriteAll(Path("u.xdf"), file + c.bytes);
    Outcome r = Rm("spec --describe " + Path("u.xdf"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.comment), std::string::npos) << r.out;
    WriteAll(Path("u.txt"), r.out);
    ASSERT_EQ(Rm("spec " + Path("u.txt") + " " + Path("v.xdf")).code, 0);
    EXPECT_EQ(ReadAll(Path("v.xdf")), std::string("\x20\x00", 2) + spec);
  }
}

// Temporary files of creates and loads killed half-way: check names them,
// the next create or load removes those of processes that have ended and
// keeps a live one's. What only SQLite files leave beside them.
class RmutilLocal : public Rmutil {};

TEST_P(RmutilLocal, CreateAndLoadRemoveTheWorkCopiesOfDeadOnes) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string file = Path("left.dat");
  std::vector<std::string> deadFiles;
  auto leaveDeadOnes = [&] {
    deadFiles.clear();
    for (const char* suffix : {".new-", ".load-"}) {
      const std::string dead = file + suffix + std::to_string(child) + "-1";
      for (const char* side : {"", "-wal", "-shm", "-journal"}) deadFiles.push_back(dead + side);
    }
    for (const std::string& f : deadFiles) WriteAll(f, "half");
  };
  leaveDeadOnes();
  const std::string live = file + ".load-" + std::to_string(getpid()) + "-7";
  WriteAll(live, "in progress");
  const std::vector<std::string> others = {file + ".new-x-1", file + ".load-1-1-old", file + ".old-1-1",
                                           Path("other.dat.new-1-1")};
  for (const std::string& f : others) WriteAll(f, "not ours");

  WriteAll(Path("left.txt"), "record 10\nkey\n  segment 1 2\n");
  ASSERT_EQ(Rm("spec " + Path("left.txt") + " " + Path("left.xdf")).code, 0);
  Outcome r = Rm("check " + file);
  EXPECT_EQ(r.code, 1) << "no data file yet";
  for (const std::string& f : deadFiles) {
    const char* what = f.find(".new-") != std::string::npos ? "create" : "load";
    EXPECT_NE(
        r.out.find(f + ": left by a " + what + " that did not finish (process " + std::to_string(child)),
        std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find(live + ": a load in progress"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not ours"), std::string::npos);

  r = Rm("create " + file + " " + Path("left.xdf"));
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& f : deadFiles) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::exists(live));
  for (const std::string& f : others) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  r = Rm("check " + file);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, file + ": " + live + ": a load in progress (process " + std::to_string(getpid()) + ")\n" +
                       file + ": ok, 0 records\n");

  // A load into the file clears them too.
  leaveDeadOnes();
  WriteAll(Path("left.unl"), "10,AB34567890\r\n");
  r = Rm("load " + file + " " + Path("left.unl"));
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& f : deadFiles) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::exists(live));
  for (const std::string& f : others) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// A create killed with -9 whose parent has not reaped it yet is a zombie,
// which kill(pid, 0) still finds: its work copy counts as left by a create
// that ended, and create --replace removes it.
TEST_P(RmutilLocal, AWorkCopyOfAnEndedButUnreapedCreateIsRemoved) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);  // ended, left unreaped
  ASSERT_EQ(kill(child, 0), 0) << "a zombie still answers kill(pid, 0)";

  const std::string file = Path("zombie.dat");
  WriteAll(Path("zombie.txt"), "record 10\nkey\n  segment 1 2\n");
  ASSERT_EQ(Rm("spec " + Path("zombie.txt") + " " + Path("zombie.xdf")).code, 0);
  ASSERT_EQ(Rm("create " + file + " " + Path("zombie.xdf")).code, 0);
  const std::string copy = file + ".new-" + std::to_string(child) + "-1";
  const std::vector<std::string> left = {copy, copy + "-wal", copy + "-shm"};
  for (const std::string& f : left) WriteAll(f, "half");

  Outcome r = Rm("check " + file);
  EXPECT_EQ(r.code, 0) << r.err;
  for (const std::string& f : left)
    EXPECT_NE(r.out.find(f + ": left by a create that did not finish (process " + std::to_string(child) +
                         " has ended)"),
              std::string::npos)
        << r.out;
  EXPECT_EQ(r.out.find("in progress"), std::string::npos) << r.out;
  r = Rm("create " + file + " " + Path("zombie.xdf") + " --replace");
  EXPECT_EQ(r.code, 0) << r.err;
  for (const std::string& f : left) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_EQ(waitpid(child, nullptr, 0), child);
}

// A directory's setting with a fault refuses its files, saying what is
// wrong, rather than leave them on this host; a server out of reach is named
// as such.
TEST_P(RmutilLocal, AFaultySettingRefusesTheDirectorysFilesAndSaysWhy) {
  const std::string file = Path("kept.dat");
  WriteAll(Path("kept.txt"), "record 10\nkey\n  segment 1 2\n");
  ASSERT_EQ(Rm("spec " + Path("kept.txt") + " " + Path("kept.xdf")).code, 0);
  ASSERT_EQ(Rm("create " + file + " " + Path("kept.xdf")).code, 0);
  const std::string before = ReadAll(file);
  const struct {
    const char* conf;
    const char* said;
  } cases[] = {
      {"serverr = host=127.0.0.1\n",
       "access denied (status 46): recmgr.conf line 1: unknown setting \"serverr\""},
      {"# the server\nserver: localhost\n",
       "access denied (status 46): recmgr.conf line 2: not of the form name = value"},
      {"server = host=127.0.0.1\ntimeout = 0\n",
       "access denied (status 46): recmgr.conf line 2: timeout takes 1 to 600 seconds, not \"0\""},
      {"server = host=127.0.0.1\nreadahead_ms = soon\n",
       "access denied (status 46): recmgr.conf line 2: readahead_ms takes 0 to 60000, not \"soon\""},
      {"server = host=127.0.0.1 password=secret\n",
       "access denied (status 46): the server setting names a password"},
      {"server = host='127.0.0.1\n", "access denied (status 46): the server setting cannot be read"},
      {"server = host=127.0.0.1\nschema = 1st\n",
       "access denied (status 46): the schema \"1st\" is not a name"},
      {"server = host=127.0.0.1\nschema = Finques\n",
       "access denied (status 46): the schema \"Finques\" has capital letters, which the server takes as "
       "small "
       "ones: write it in small letters"},
      {"server = host=127.0.0.1 port=1 connect_timeout=2\n", "link to the server lost (status 95)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    WriteAll(Path("recmgr.conf"), c.conf);
    for (const std::string& command :
         {"stat " + file, "create " + Path("new.dat") + " " + Path("kept.xdf")}) {
      const Outcome r = Rm(command);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("new.dat")));
  }
  // A setting that is there but cannot be read (a directory here: a file
  // without read permission is readable to root) does not count as absent.
  std::filesystem::remove(Path("recmgr.conf"));
  std::filesystem::create_directory(Path("recmgr.conf"));
  Outcome r = Rm("stat " + file);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("access denied (status 46): recmgr.conf cannot be read"), std::string::npos) << r.err;
  std::filesystem::remove(Path("recmgr.conf"));
  EXPECT_EQ(ReadAll(file), before);
  // Comments and blank lines alone leave the files here.
  WriteAll(Path("recmgr.conf"), "# no server yet\n\n   # nor here\n");
  EXPECT_EQ(Rm("stat " + file).code, 0);
}

// One rule for every setting, in recmgr.conf or the environment: a bad
// value refuses the files it counts for (46), saying which setting and what
// it takes; a server's setting never stops the files kept on this host, nor
// a local file's setting those on a server.
TEST_P(RmutilLocal, EverySettingsBadValueIsRefusedWhereItCounts) {
  const std::string file = Path("kept.dat");
  WriteAll(Path("kept.txt"), "record 10\nkey\n  segment 1 2\n");
  ASSERT_EQ(Rm("spec " + Path("kept.txt") + " " + Path("kept.xdf")).code, 0);
  ASSERT_EQ(Rm("create " + file + " " + Path("kept.xdf")).code, 0);
  const struct {
    const char* conf;  // recmgr.conf
    const char* env;
    const char* said;  // empty: the file is used as it is
  } cases[] = {
      // A server's settings, with no server named: the files here work.
      {"timeout = 0\n", "", ""},
      {"", "RECMGR_TIMEOUT=0", ""},
      {"", "RECMGR_READAHEAD_MS=-1", ""},
      {"", "RECMGR_SCHEMA=Capitals", ""},
      // Settings of every file, and of files kept here.
      {"", "RECMGR_BUSY_TIMEOUT_MS=nonsense",
       "access denied (status 46): RECMGR_BUSY_TIMEOUT_MS takes 0 to 600000, not \"nonsense\""},
      {"", "RECMGR_BUSY_TIMEOUT_MS=600001", "RECMGR_BUSY_TIMEOUT_MS takes 0 to 600000, not \"600001\""},
      {"", "RECMGR_LOG_BOUND_MB=0",
       "access denied (status 46): RECMGR_LOG_BOUND_MB takes 1 to 4096, not \"0\""},
      {"", "RECMGR_LOG_BOUND_MB=64MB", "RECMGR_LOG_BOUND_MB takes 1 to 4096, not \"64MB\""},
      // A server named: its settings count, and a local file's does not.
      {"", "RECMGR_SERVER=host=127.0.0.1 RECMGR_TIMEOUT=0",
       "access denied (status 46): RECMGR_TIMEOUT takes 1 to 600 seconds, not \"0\""},
      {"server = host=127.0.0.1\n", "RECMGR_READAHEAD_MS=x",
       "RECMGR_READAHEAD_MS takes 0 to 60000, not \"x\""},
      {"server = host=127.0.0.1 port=1 connect_timeout=1\n", "RECMGR_LOG_BOUND_MB=0",
       "link to the server lost (status 95)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conf) + c.env);
    WriteAll(Path("recmgr.conf"), c.conf);
    const Outcome r = Rm("stat " + file, c.env);
    if (*c.said == '\0') {
      EXPECT_EQ(r.code, 0) << r.err;
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
  }
  std::filesystem::remove(Path("recmgr.conf"));
}

// A load into an empty file stopped by Ctrl+C, SIGTERM or SIGHUP while it
// waits for more of its unload: nothing loaded, its work copy beside the
// file removed, and rmutil ended by that signal.
TEST_P(RmutilLocal, ALoadStoppedByASignalRemovesItsWorkCopy) {
  const std::string file = MakeFile("stopped");
  const std::string dir = std::filesystem::path(file).parent_path().string();
  const auto workCopies = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().rfind("stopped.dat.load-", 0) == 0) found.push_back(e.path().string());
    return found;
  };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string err = Path("stderr");
    const pid_t child = fork();
    if (child == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      const std::string rmutil = std::string(RECINQRY_BUILD_DIR) + "/rmutil";
      execl(rmutil.c_str(), "rmutil", "load", file.c_str(), "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    const std::string records = ManyRecords(5000);
    ASSERT_EQ(write(fds[1], records.data(), records.size()), static_cast<ssize_t>(records.size()));
    // The load has begun its copy beside the file, and waits for more.
    const auto start = std::chrono::steady_clock::now();
    while (workCopies().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(workCopies().empty()) << "no work copy beside the file";
    kill(child, sig);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != child) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(fds[1]);
    ASSERT_EQ(ended, child) << "the load did not end within 20 s of the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(ReadAll(err), "rmutil: " + file + ": interrupted; nothing loaded\n");
    EXPECT_EQ(workCopies(), std::vector<std::string>{});
    const Outcome r = Rm("check " + file);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": ok, 0 records\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, RmutilLocal, ::testing::Values(Storage::Local), StorageName);

// A server of its own that asks for passwords and offers TLS (a throwaway
// certificate authority signs its certificate for localhost).
class RmutilRefusals : public Rmutil {
 protected:
  void SetUp() override {
    Rmutil::SetUp();
    if (HasFatalFailure()) return;
    char dir[] = "/tmp/recmgr-tls.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    cluster_ = dir;
    const std::string script = std::string(RECINQRY_SOURCE_DIR) + "/scripts/pg-cluster.sh";
    ASSERT_EQ(std::system(("PG_CLUSTER_TLS=1 " + script + " start " + cluster_ + " >/dev/null").c_str()), 0);
    port_ = ReadAll(cluster_ + "/port");
    while (!port_.empty() && port_.back() == '\n') port_.pop_back();
    const std::string local = "host=" + cluster_ + " port=" + port_ + " user=recmgr dbname=recmgr";
    const std::string sql =
        "CREATE ROLE finques LOGIN PASSWORD 'right'; CREATE ROLE clerk LOGIN PASSWORD 'right'; "
        "CREATE ROLE tlsonly LOGIN PASSWORD 'right'; GRANT CREATE ON DATABASE recmgr TO finques, tlsonly; "
        "CREATE SCHEMA kept";
    ASSERT_EQ(std::system(("psql -q '" + local + "' -c \"" + sql + "\" >/dev/null").c_str()), 0);
    // Another authority, which did not sign the server's certificate.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout " +
                           Path("other.key") + " -out " + Path("other.crt") + " >/dev/null 2>&1")
                              .c_str()),
              0);
    WriteAll(Path("t.txt"), "record 10\nkey\n  segment 1 2\n");
    ASSERT_EQ(Rm("spec " + Path("t.txt") + " " + Path("t.xdf")).code, 0);
  }
  void TearDown() override {
    if (!cluster_.empty()) {
      const std::string stop = std::string(RECINQRY_SOURCE_DIR) + "/scripts/pg-cluster.sh stop " + cluster_;
      EXPECT_EQ(std::system(stop.c_str()), 0);
      std::filesystem::remove_all(cluster_);
    }
    Rmutil::TearDown();
  }
  // rmutil with the directory's setting naming `conninfo` and `schema`, and
  // the password file holding `passwords`.
  Outcome RmWith(const std::string& conninfo, const std::string& passwords, const std::string& args,
                 const std::string& schema = "finques") {
    WriteAll(Path("recmgr.conf"), "server = " + conninfo + "\nschema = " + schema + "\ntimeout = 5\n");
    WriteAll(Path("pgpass"), passwords);
    std::filesystem::permissions(Path("pgpass"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return Rm(args, "PGPASSFILE=" + Path("pgpass"));
  }
  std::string cluster_, port_;
};

// A server that answers and refuses is a refusal, 46 (25 for a create), with
// the server's reason; only a server that cannot be reached is a lost link.
TEST_P(RmutilRefusals, ARefusingServerSaysWhyAndIsNoLostLink) {
  const std::string tls = "sslmode=verify-full sslrootcert=" + cluster_ + "/ca.crt";
  const std::string at = "host=localhost port=" + port_ + " dbname=recmgr ";
  const std::string good = "*:*:*:finques:right\n*:*:*:clerk:right\n*:*:*:tlsonly:right\n";
  const std::string file = Path("refused.dat"),
                    create = "create " + Path("refused.dat") + " " + Path("t.xdf");
  // The right role, password and certificate: the file is made and read.
  Outcome r = RmWith(at + "user=finques " + tls, good, create);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(RmWith(at + "user=finques " + tls, good, "stat " + file).code, 0);
  const struct {
    const char* what;
    std::string conninfo, passwords, args, schema, said, why;
  } cases[] = {
      {"wrong password", at + "user=finques " + tls, "*:*:*:finques:wrong\n", "stat " + file, "finques",
       "access denied (status 46)", "password authentication failed for user \"finques\""},
      {"no password", at + "user=finques " + tls, "", "stat " + file, "finques", "access denied (status 46)",
       "no password supplied"},
      {"unknown role", at + "user=nobody " + tls, "*:*:*:*:right\n", "stat " + file, "finques",
       "access denied (status 46)", "authentication failed for user \"nobody\""},
      {"unknown database", "host=localhost port=" + port_ + " dbname=nope user=finques " + tls, good,
       "stat " + file, "finques", "access denied (status 46)", "database \"nope\" does not exist"},
      {"a certificate of another authority",
       at + "user=finques sslmode=verify-full sslrootcert=" + Path("other.crt"), good, "stat " + file,
       "finques", "access denied (status 46)", "certificate verify failed"},
      {"a host name the certificate does not name",
       "host=127.0.0.1 port=" + port_ + " dbname=recmgr user=finques " + tls, good, "stat " + file, "finques",
       "access denied (status 46)", "does not match host name"},
      {"a role that must use TLS, without it", at + "user=tlsonly sslmode=disable", good, "stat " + file,
       "finques", "access denied (status 46)", "no encryption"},
      {"a role without the right to create", at + "user=clerk " + tls, good, create, "clerkfiles",
       "cannot create the file (status 25)", "permission denied for database"},
      {"a schema of another role", at + "user=finques " + tls, good, create, "kept",
       "cannot create the file (status 25)", "permission denied for schema kept"},
      {"a reserved schema", at + "user=finques " + tls, good, create, "pg_files",
       "cannot create the file (status 25)", "unacceptable schema name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    r = RmWith(c.conninfo, c.passwords, c.args, c.schema);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("status 95"), std::string::npos) << r.err;
  }
  // Nothing listens: a lost link, with libpq's words.
  r = RmWith("host=localhost port=1 dbname=recmgr user=finques", good, "stat " + file);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("link to the server lost (status 95): "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Connection refused"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Storages, RmutilRefusals, ::testing::Values(Storage::Local), StorageName);

}  // namespace
}  // namespace rmtest
