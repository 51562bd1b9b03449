// Helpers for the record manager's tests: a scratch directory, creation
// specifications built from a short description, and thin call wrappers.
#ifndef TESTS_RECMGR_TEST_SUPPORT_H
#define TESTS_RECMGR_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <libpq-fe.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recmgr.h"
#include "recmgr_spec.h"

namespace rmtest {

struct Seg {
  uint16_t position;
  uint16_t length;
  uint16_t flags = 0;
};

// A creation specification: each key is a list of segments (the "another
// segment follows" flag is set here).
inline std::string MakeSpec(uint16_t recordLength, const std::vector<std::vector<Seg>>& keys,
                            const std::string& weights = {}, uint16_t pageSize = 1024) {
  rmspec::Spec spec{recordLength, {}, pageSize};
  for (const auto& key : keys) {
    rmspec::Key& segments = spec.keys.emplace_back();
    for (const Seg& seg : key) segments.push_back({seg.position, seg.length, seg.flags});
  }
  spec.collatingName = "UPPER";
  spec.weights = weights;
  return rmspec::Bytes(spec);
}

struct File {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
};

inline int16_t Call(uint16_t op, File& f, void* data, uint32_t& length, void* key, uint8_t keyLength,
                    int8_t keyNumber) {
  return RecordManagerCall(op, f.block, data, &length, key, keyLength, keyNumber);
}

// The data files the current test has created, for the integrity check after it.
inline std::vector<std::string>& CreatedFiles() {
  static std::vector<std::string> files;
  return files;
}

inline int16_t Create(const std::string& path, const std::string& spec, int8_t keyNumber = -1) {
  std::string buffer = spec;
  buffer.resize(1536, ' ');
  uint32_t length = 1536;
  uint8_t scratch[RM_POSITION_BLOCK_SIZE] = {};
  const int16_t status =
      RecordManagerCall(RM_CREATE, scratch, buffer.data(), &length, const_cast<char*>(path.c_str()),
                        static_cast<uint8_t>(path.size()), keyNumber);
  if (status == RM_OK) CreatedFiles().push_back(path);
  return status;
}

inline int16_t Open(File& f, const std::string& path, int8_t mode = 0, const std::string& owner = "") {
  std::memset(f.block, 0, sizeof f.block);
  char name[9] = {};
  std::memcpy(name, owner.data(), owner.size() < 8 ? owner.size() : 8);
  uint32_t length = 5;
  return RecordManagerCall(RM_OPEN, f.block, name, &length, const_cast<char*>(path.c_str()),
                           static_cast<uint8_t>(path.size()), mode);
}

inline int16_t Close(File& f) {
  uint32_t length = 0;
  return RecordManagerCall(RM_CLOSE, f.block, nullptr, &length, nullptr, 0, 0);
}

inline int16_t Reset() {
  uint8_t scratch[RM_POSITION_BLOCK_SIZE];
  std::memset(scratch, ' ', sizeof scratch);
  uint32_t zero = 0, length = 0;
  return RecordManagerCall(RM_RESET, scratch, &zero, &length, &zero, 0, 0);
}

inline int16_t Insert(File& f, const std::string& record, int8_t keyNumber = 0) {
  std::string data = record;
  uint32_t length = static_cast<uint32_t>(data.size());
  char key[256] = {};
  return RecordManagerCall(RM_INSERT, f.block, data.data(), &length, key, 255, keyNumber);
}

inline int16_t Update(File& f, const std::string& record, int8_t keyNumber = 0) {
  std::string data = record;
  uint32_t length = static_cast<uint32_t>(data.size());
  char key[256] = {};
  return RecordManagerCall(RM_UPDATE, f.block, data.data(), &length, key, 255, keyNumber);
}

inline int16_t Delete(File& f, int8_t keyNumber = 0) {
  uint32_t length = 0;
  char key[256] = {};
  return RecordManagerCall(RM_DELETE, f.block, nullptr, &length, key, 255, keyNumber);
}

// A read: `key` goes in (padded with NULs to 255 bytes) and comes back as
// the key buffer's first `keyOut` bytes; `record` gets the returned bytes.
struct Read {
  int16_t status = 0;
  std::string record;
  std::string key;  // 255 bytes of the key buffer after the call
};

inline Read Get(File& f, uint16_t op, int8_t keyNumber, const std::string& key = {},
                uint32_t capacity = 1536) {
  Read r;
  std::string data(1536, '\xEE');
  std::string keyBuffer(255, '\0');
  std::memcpy(keyBuffer.data(), key.data(), key.size() < 255 ? key.size() : 255);
  uint32_t length = capacity;
  r.status = RecordManagerCall(op, f.block, data.data(), &length, keyBuffer.data(), 255, keyNumber);
  if (r.status == RM_OK || r.status == RM_DATA_BUFFER_TOO_SHORT) r.record = data.substr(0, length);
  r.key = keyBuffer;
  return r;
}

inline int32_t Position(File& f) {
  uint8_t data[16] = {};
  uint32_t length = sizeof data;
  char key[256] = {};
  if (RecordManagerCall(RM_GET_POSITION, f.block, data, &length, key, 0, 0) != RM_OK) return 0;
  int32_t p;
  std::memcpy(&p, data, 4);
  return p;
}

inline Read GetDirect(File& f, int32_t position, int8_t keyNumber, uint16_t bias = 0) {
  Read r;
  std::string data(1536, ' ');
  std::memcpy(data.data(), &position, 4);
  std::string keyBuffer(256, '\0');
  uint32_t length = 1536;
  r.status =
      RecordManagerCall(RM_GET_DIRECT + bias, f.block, data.data(), &length, keyBuffer.data(), 0, keyNumber);
  if (r.status == RM_OK) r.record = data.substr(0, length);
  r.key = keyBuffer;
  return r;
}

inline std::string Stat(File& f, int16_t& status) {
  std::string data(1536, ' ');
  std::string key(255, ' ');
  uint32_t length = 1536;
  status = RecordManagerCall(RM_STAT, f.block, data.data(), &length, key.data(), 255, 0);
  return data.substr(0, length);
}

inline uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Where a test's data files live: SQLite databases in the scratch directory,
// or a PostgreSQL server named by the scratch directory's recmgr.conf.
enum class Storage { Local, Server };

inline std::string StorageName(const ::testing::TestParamInfo<Storage>& info) {
  return info.param == Storage::Local ? "Local" : "Server";
}

// The test server's connection string: RECMGR_TEST_SERVER, or the file
// RECMGR_TEST_SERVER_FILE names (the CTest fixture writes it); empty when
// there is none.
inline std::string TestServer() {
  if (const char* v = std::getenv("RECMGR_TEST_SERVER"); v && *v) return v;
  if (const char* f = std::getenv("RECMGR_TEST_SERVER_FILE"); f && *f) {
    std::ifstream in(f);
    std::string line;
    std::getline(in, line);
    return line;
  }
  return {};
}

// Runs SQL on the test server (set-up and clean-up of the tests only).
inline bool ServerSql(const std::string& sql) {
  PGconn* c = PQconnectdb(TestServer().c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}

// The first value of what `sql` answers on the test server ("" on failure).
inline std::string ServerValue(const std::string& sql) {
  PGconn* c = PQconnectdb(TestServer().c_str());
  std::string out;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

// This test process's id, for names of its own.
inline long TestProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

// A command line that runs the built rmutil with `args` (each quoted), its
// output to `redirect` ("" to keep it): for std::system and popen, whose
// shell is sh on Linux and cmd.exe on Windows.
inline std::string RmutilCommand(const std::vector<std::string>& args, const std::string& redirect = "") {
#ifdef _WIN32
  std::string cmd = "\"" + std::string(RECINQRY_BUILD_DIR) + "/rmutil.exe\"";
  for (char& c : cmd)
    if (c == '/') c = '\\';
  for (const std::string& a : args) cmd += " \"" + a + "\"";
  // cmd.exe takes the line between the first and the last quote as it is.
  return "\"" + cmd + (redirect == "/dev/null" ? " >NUL" : redirect.empty() ? "" : " " + redirect) + "\"";
#else
  std::string cmd = std::string(RECINQRY_BUILD_DIR) + "/rmutil";
  for (const std::string& a : args) cmd += " '" + a + "'";
  return cmd + (redirect == "/dev/null" ? " >/dev/null" : redirect.empty() ? "" : " " + redirect);
#endif
}

// A scratch directory per test, removed afterwards; every file is reset, and
// every data file the test created and left in place passes rmutil check
// (a fixture that damages files on purpose turns checkFiles off).
class ScratchTest {
 protected:
  void MakeDir() {
    CreatedFiles().clear();
    static std::atomic<int> counter{0};
    const int n = counter++;
    dir_ = std::filesystem::temp_directory_path() /
           ("recmgr_test_" + std::to_string(TestProcessId()) + "_" + std::to_string(n));
    schema_ = "t" + std::to_string(TestProcessId()) + "_" + std::to_string(n);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void RemoveDir(const std::function<bool(const std::string&)>& exists) {
    Reset();
    if (checkFiles && !::testing::Test::HasFatalFailure()) {
      for (const std::string& file : CreatedFiles()) {
        if (!exists(file)) continue;
        const std::string cmd = RmutilCommand({"check", file}, "/dev/null");
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "rmutil check " << file << " after the test";
      }
    }
    CreatedFiles().clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  bool checkFiles = true;

  std::filesystem::path dir_;
  std::string schema_;
};

// The record manager's suite: every test runs on both storages.
class RecmgrTest : public ::testing::TestWithParam<Storage>, public ScratchTest {
 protected:
  void SetUp() override {
    MakeDir();
    if (!OnServer()) return;
    server_ = TestServer();
    if (server_.empty()) {
      if (const char* ci = std::getenv("CI"); ci && *ci) FAIL() << "no test server in CI";
      GTEST_SKIP() << "no test server: run through ctest (its fixture starts one) or set RECMGR_TEST_SERVER";
    }
    std::ofstream(dir_ / "recmgr.conf") << "# the test's files live on the test server\nserver = " << server_
                                        << "\nschema = " << schema_ << "\ntimeout = 5\n";
  }
  void TearDown() override {
    RemoveDir([&](const std::string& file) { return FileExists(file); });
    if (OnServer() && !server_.empty()) ServerSql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  bool OnServer() const { return GetParam() == Storage::Server; }
  // Waits out what a reader may lag behind another process's commit: on a
  // server, rows read ahead answer for at most readahead_ms (5 ms by
  // default) after they arrived, unless the commit's notification comes first.
  void AfterCommitElsewhere() const {
    if (OnServer()) std::this_thread::sleep_for(std::chrono::milliseconds(kReadAheadMs + 1));
  }
  static constexpr int kReadAheadMs = 5;
  // Whether the data file at `path` exists, on the storage of this test.
  bool FileExists(const std::string& path) {
    if (!OnServer()) return std::filesystem::exists(path);
    uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
    uint32_t n = 0;
    const int16_t s = RecordManagerCall(RM_OPEN, block, nullptr, &n, const_cast<char*>(path.c_str()),
                                        static_cast<uint8_t>(path.size()), RM_MODE_READ_ONLY);
    if (s == RM_OK) RecordManagerCall(RM_CLOSE, block, nullptr, &n, nullptr, 0, 0);
    return s != RM_FILE_NOT_FOUND;
  }

  std::string server_;
};

// Tests of what only the SQLite storage has (its files' bytes).
class LocalRecmgrTest : public ::testing::Test, public ScratchTest {
 protected:
  void SetUp() override { MakeDir(); }
  void TearDown() override {
    RemoveDir([](const std::string& file) { return std::filesystem::exists(file); });
  }
};

#define RECMGR_BOTH_STORAGES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Storages, Suite, ::testing::Values(Storage::Local, Storage::Server), StorageName)

// A record of `length` bytes: `head` at the front, blanks after.
inline std::string Rec(const std::string& head, size_t length) {
  std::string r = head;
  r.resize(length, ' ');
  return r;
}

// Ends the test process if a scenario has not finished within `limit`: a
// hang fails the test instead of stalling the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, const char* what) {
    thread_ = std::thread([this, limit, what] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what,
                     static_cast<long long>(limit.count()));
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace rmtest

#endif
