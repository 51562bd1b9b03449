// The record manager against bare SQLite statements of the same shape, on
// files the size of an office's: 1 M receipts of 36 bytes with a 9-byte key
// over 10,000 estates, and 10,000 estates of 388 bytes. The data files are
// made once and kept under the build directory (bench-data/).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "recmgr.h"
#include "recmgr_spec.h"
#include "rm_file.h"
#include "sample_receipts.h"

namespace {

using rmbench::RmFile;
using rmsample::EstateKey;
using rmsample::kReceiptLength;
using rmsample::PackCode;
using rmsample::Receipt;

namespace fs = std::filesystem;

// Together these give 1,000,000 receipts, 100 per estate. kDuplicates sets the size of both the
// duplicates file and the unique file, and it is the count WalkAll expects.
constexpr int kEstates = 10000;
constexpr int kReceiptsPerEstate = 100;
constexpr int kEstateLength = 388;
constexpr int kDuplicates = 10000;

const std::string& DataDir() {
  static const std::string dir = std::string(RECINQRY_BUILD_DIR) + "/bench-data";
  return dir;
}
std::string DataPath(const std::string& name) { return DataDir() + "/" + name; }
std::string Rmutil() { return std::string(RECINQRY_BUILD_DIR) + "/rmutil"; }

void WriteXdf(const std::string& path, const rmspec::Spec& spec) { rmspec::WriteFile(path, spec); }

// Returns the command's exit status when it exited normally and -1 otherwise, so callers treat any
// nonzero result as failure.
int Shell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each record is written as its decimal length, a comma, its bytes and CR LF. A 36-byte receipt
// becomes "36," + 36 bytes + "\r\n", 41 bytes in all. The reserve assumes the first record's size
// plus 6 for every record, and 0 when there are none.
std::string UnloadOf(const std::vector<std::string>& records) {
  std::string out;
  out.reserve(records.size() * (records.empty() ? 0 : records[0].size() + 6));
  for (const std::string& r : records) out += std::to_string(r.size()) + "," + r + "\r\n";
  return out;
}

// Makes a data file from a creation specification and its records, unless it is there.
void EnsureFile(const std::string& name, const rmspec::Spec& spec,
                const std::vector<std::string>& (*records)()) {
  const std::string path = DataPath(name + ".dat");
  const std::string unload = DataPath(name + ".unl");
  // The unload is written only when it is missing, so records() is built only then. It is kept
  // beside the data file because both bulk-load benchmarks read receipts.unl.
  if (!fs::exists(unload)) {
    std::ofstream(unload, std::ios::binary | std::ios::trunc) << UnloadOf(records());
  }
  if (fs::exists(path)) return;
  // rmutil creates the data file from the spec written here, then loads it from the unload. Any
  // failure ends the process, since every benchmark opens these files.
  WriteXdf(DataPath(name + ".xdf"), spec);
  if (Shell(Rmutil() + " create " + path + " " + DataPath(name + ".xdf")) != 0 ||
      Shell(Rmutil() + " load " + path + " " + unload) != 0) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
    std::exit(1);
  }
}

const std::vector<std::string>& ReceiptRecords() {
  // Built on first use and kept for the life of the process: estates 0 to 9,999 in order, with 100
  // receipts each.
  static std::vector<std::string> records = [] {
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(kEstates) * kReceiptsPerEstate);
    for (int e = 0; e < kEstates; ++e)
      for (int r = 0; r < kReceiptsPerEstate; ++r) v.push_back(Receipt(e, r));
    return v;
  }();
  return records;
}

const std::vector<std::string>& EstateRecords() {
  static std::vector<std::string> records = [] {
    std::vector<std::string> v;
    for (int e = 0; e < kEstates; ++e) {
      std::string rec(kEstateLength, ' ');
      PackCode(&rec[0], e);
      // The name field starts at offset 6: "ESTATE " followed by the number left-justified in 22
      // columns, so estate 42 gives "ESTATE 42" and spaces. The first bytes hold PackCode's code,
      // which is the 2-byte key.
      std::snprintf(&rec[6], 31, "ESTATE %-22d", e);
      rec[36] = ' ';
      v.push_back(rec);
    }
    return v;
  }();
  return records;
}

// 10,000 records with one key value, and 10,000 with unique ones.
const std::vector<std::string>& DuplicateRecords() {
  static std::vector<std::string> records = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kDuplicates; ++i) {
      std::string rec(kReceiptLength, ' ');
      // Every record carries the same 9-byte key, "SAMEVALUE", followed by its index as nine
      // digits.
      std::memcpy(&rec[0], "SAMEVALUE", 9);
      std::snprintf(&rec[9], 10, "%09d", i);
      v.push_back(rec);
    }
    return v;
  }();
  return records;
}

const std::vector<std::string>& UniqueRecords() {
  static std::vector<std::string> records = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kDuplicates; ++i) {
      std::string rec(kReceiptLength, ' ');
      // Each record gets a distinct 9-byte key, so record 7 gets "K00000007". The key values are
      // the only difference in shape from DuplicateRecords.
      std::snprintf(&rec[0], 10, "K%08d", i);
      std::snprintf(&rec[9], 10, "%09d", i);
      v.push_back(rec);
    }
    return v;
  }();
  return records;
}

// Receipts have one key of two segments, 2 bytes at position 1 and 7 bytes at position 3, both
// allowing duplicates. Together they form the 9-byte key the lookups pass. Estates have one unique
// 2-byte key. The plain spec has one 9-byte key that allows duplicates and serves both walk files,
// so only their key values differ.
const rmspec::Spec kReceiptSpec{kReceiptLength, {{{1, 2, RM_SEG_DUPLICATES}, {3, 7, RM_SEG_DUPLICATES}}}};
const rmspec::Spec kEstateSpec{kEstateLength, {{{1, 2, 0}}}};
const rmspec::Spec kPlainSpec{kReceiptLength, {{{1, 9, RM_SEG_DUPLICATES}}}};

void EnsureData() {
  fs::create_directories(DataDir());
  EnsureFile("receipts", kReceiptSpec, ReceiptRecords);
  EnsureFile("estates", kEstateSpec, EstateRecords);
  EnsureFile("duplicates", kPlainSpec, DuplicateRecords);
  EnsureFile("unique", kPlainSpec, UniqueRecords);
}

// --- Through RecordManagerCall ---------------------------------------------

void BM_Rm_GreaterOrEqualThen100Next(benchmark::State& state) {
  RmFile f(DataDir(), "receipts");
  // Seed 1 is shared with the bare version, so both read the same estates in the same order.
  std::mt19937 rng(1);
  char data[1536], key[256];
  for (auto _ : state) {
    const std::string k = EstateKey(static_cast<int>(rng() % kEstates));
    std::memcpy(key, k.data(), 9);
    uint32_t n = sizeof data;
    int16_t s = RecordManagerCall(RM_GET_GREATER_OR_EQUAL, f.block, data, &n, key, 9, 0);
    // The Get Greater or Equal lands on receipt 0 of the estate. With 100 receipts per estate, 100
    // Get Next calls end on receipt 0 of the next estate. For estate 9,999 the file ends first,
    // and the nonzero status stops the loop.
    for (int i = 0; i < 100 && s == 0; ++i) {
      n = sizeof data;
      s = RecordManagerCall(RM_GET_NEXT, f.block, data, &n, key, 9, 0);
    }
    benchmark::DoNotOptimize(data[0]);
  }
}

// A page of the receipts inquiry: Get Greater or Equal and 37 Get Next, the
// 38 receipts of a random estate.
constexpr int kPageRows = 38;

void BM_Rm_ReceiptsPage(benchmark::State& state) {
  RmFile f(DataDir(), "receipts");
  std::mt19937 rng(4);
  char data[1536], key[256];
  for (auto _ : state) {
    const std::string k = EstateKey(static_cast<int>(rng() % kEstates));
    std::memcpy(key, k.data(), 9);
    uint32_t n = sizeof data;
    int16_t s = RecordManagerCall(RM_GET_GREATER_OR_EQUAL, f.block, data, &n, key, 9, 0);
    // Starting at 1 gives 37 Get Next calls after the first read, 38 rows in all, which stay
    // inside one estate of 100. Any nonzero status marks the run as failed.
    for (int i = 1; i < kPageRows && s == 0; ++i) {
      n = sizeof data;
      s = RecordManagerCall(RM_GET_NEXT, f.block, data, &n, key, 9, 0);
    }
    if (s != 0) state.SkipWithError("short page");
    benchmark::DoNotOptimize(data[0]);
  }
}

void BM_Rm_GetEqual(benchmark::State& state) {
  RmFile f(DataDir(), "estates");
  std::mt19937 rng(2);
  char data[1536], key[256];
  for (auto _ : state) {
    PackCode(key, static_cast<int>(rng() % kEstates));
    uint32_t n = sizeof data;
    // The 2-byte key is the estates file's whole key. Seed 2 matches BM_Bare_GetEqual.
    if (RecordManagerCall(RM_GET_EQUAL, f.block, data, &n, key, 2, 0) != 0) state.SkipWithError("not found");
    benchmark::DoNotOptimize(data[0]);
  }
}

void BM_Rm_GetDirect(benchmark::State& state) {
  RmFile f(DataDir(), "receipts");
  std::mt19937 rng(3);
  char data[1536], key[256];
  for (auto _ : state) {
    // Positions run from 1 to 1,000,000 and are passed in the data buffer's first four bytes in
    // native byte order. Seed 3 matches BM_Bare_GetDirect, which uses the same numbers as ids.
    const int32_t position = 1 + static_cast<int32_t>(rng() % (kEstates * kReceiptsPerEstate));
    std::memcpy(data, &position, 4);
    uint32_t n = sizeof data;
    if (RecordManagerCall(RM_GET_DIRECT, f.block, data, &n, key, 0, 0) != 0) state.SkipWithError("no record");
    benchmark::DoNotOptimize(data[0]);
  }
}

void WalkAll(benchmark::State& state, const char* name) {
  RmFile f(DataDir(), name);
  char data[1536], key[256];
  for (auto _ : state) {
    uint32_t n = sizeof data;
    int count = 0;
    // Get First, then Get Next until a nonzero status. The comma in the increment resets n after
    // each Get Next. The count must come to 10,000 in both walk files.
    for (int16_t s = RecordManagerCall(RM_GET_FIRST, f.block, data, &n, key, 0, 0); s == 0;
         s = RecordManagerCall(RM_GET_NEXT, f.block, data, &n, key, 0, 0), n = sizeof data)
      ++count;
    if (count != kDuplicates) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kDuplicates);
}
void BM_Rm_NextOverDuplicates(benchmark::State& state) { WalkAll(state, "duplicates"); }
void BM_Rm_NextOverUniqueKeys(benchmark::State& state) { WalkAll(state, "unique"); }

// --- Bare SQLite, the same statements -------------------------------------

struct Bare {
  sqlite3* db = nullptr;
  explicit Bare(const std::string& name) {
    const std::string path = DataPath(name + ".dat");
    // Opens the record manager's .dat file directly as a SQLite database, whose records table (id,
    // data, k0) the statements below read. A failed open aborts the process.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  }
  ~Bare() { sqlite3_close_v2(db); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }
};

// Steps a read statement once and copies its row out, as a caller would.
bool StepCopy(sqlite3_stmt* s, char* data, int64_t& id, std::string& ck) {
  // Column 0 is read as the id, column 1 as the record copied into data, and column 2 as the key
  // copied into ck. data must hold the whole record, and every caller gives 1536 bytes. The reset
  // lets the statement run again, and its bindings stay in place.
  const bool row = sqlite3_step(s) == SQLITE_ROW;
  if (row) {
    id = sqlite3_column_int64(s, 0);
    std::memcpy(data, sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
    ck.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), sqlite3_column_bytes(s, 2));
  }
  sqlite3_reset(s);
  return row;
}

void BareGreaterOrEqualThen100Next(benchmark::State& state, bool oneReadTransaction) {
  Bare b("receipts");
  sqlite3_stmt* ge = b.Prepare("SELECT id, data, k0 FROM records WHERE k0 >= ?1 ORDER BY k0, id LIMIT 1");
  sqlite3_stmt* next = b.Prepare(
      "SELECT * FROM (SELECT id, data, k0 FROM records WHERE k0 = ?1 AND id > ?2 ORDER BY id LIMIT 1) UNION "
      "ALL "
      "SELECT * FROM (SELECT id, data, k0 FROM records WHERE k0 > ?1 ORDER BY k0, id LIMIT 1) LIMIT 1");
  std::mt19937 rng(1);
  char data[1536];
  std::string ck;
  int64_t id = 0;
  for (auto _ : state) {
    const std::string k = EstateKey(static_cast<int>(rng() % kEstates));
    // With oneReadTransaction all 101 steps share one snapshot. Otherwise each sqlite3_step runs
    // in its own implicit read transaction.
    if (oneReadTransaction) sqlite3_exec(b.db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_blob(ge, 1, k.data(), 9, SQLITE_STATIC);
    bool row = StepCopy(ge, data, id, ck);
    for (int i = 0; i < 100 && row; ++i) {
      // ck is bound TRANSIENT, so SQLite copies it, because the step it drives reassigns ck. k
      // outlives its steps, so STATIC is enough for it.
      sqlite3_bind_blob(next, 1, ck.data(), static_cast<int>(ck.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(next, 2, id);
      row = StepCopy(next, data, id, ck);
    }
    if (oneReadTransaction) sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(data[0]);
  }
  sqlite3_finalize(ge);
  sqlite3_finalize(next);
}

// Each step in its own read transaction, as the record manager does so that
// Get Next sees what others committed.
void BM_Bare_GreaterOrEqualThen100Next(benchmark::State& state) {
  BareGreaterOrEqualThen100Next(state, false);
}
// For comparison: the 101 steps inside one read transaction (a fixed snapshot).
void BM_Bare_GreaterOrEqualThen100Next_OneReadTransaction(benchmark::State& state) {
  BareGreaterOrEqualThen100Next(state, true);
}

// The same 38 rows as one range statement: the least a page can cost.
void BM_Bare_ReceiptsPageOneStatement(benchmark::State& state) {
  Bare b("receipts");
  // One statement with LIMIT 38 replaces 38 separate steps. Seed 4 matches BM_Rm_ReceiptsPage, so
  // both start at the same estates, and each page comes to 38 rows.
  sqlite3_stmt* range = b.Prepare("SELECT id, data, k0 FROM records WHERE k0 >= ?1 ORDER BY k0, id LIMIT ?2");
  std::mt19937 rng(4);
  char data[1536];
  std::string ck;
  int64_t id = 0;
  for (auto _ : state) {
    const std::string k = EstateKey(static_cast<int>(rng() % kEstates));
    sqlite3_bind_blob(range, 1, k.data(), 9, SQLITE_STATIC);
    sqlite3_bind_int(range, 2, kPageRows);
    int rows = 0;
    while (sqlite3_step(range) == SQLITE_ROW) {
      id = sqlite3_column_int64(range, 0);
      std::memcpy(data, sqlite3_column_blob(range, 1), sqlite3_column_bytes(range, 1));
      ck.assign(static_cast<const char*>(sqlite3_column_blob(range, 2)), sqlite3_column_bytes(range, 2));
      ++rows;
    }
    sqlite3_reset(range);
    if (rows != kPageRows) state.SkipWithError("short page");
    benchmark::DoNotOptimize(data[0]);
    benchmark::DoNotOptimize(id);
  }
  sqlite3_finalize(range);
}

void BM_Bare_GetEqual(benchmark::State& state) {
  Bare b("estates");
  sqlite3_stmt* eq = b.Prepare("SELECT id, data, k0 FROM records WHERE k0 = ?1 ORDER BY k0, id LIMIT 1");
  std::mt19937 rng(2);
  char data[1536], key[2];
  std::string ck;
  int64_t id = 0;
  for (auto _ : state) {
    PackCode(key, static_cast<int>(rng() % kEstates));
    sqlite3_bind_blob(eq, 1, key, 2, SQLITE_STATIC);
    if (!StepCopy(eq, data, id, ck)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(data[0]);
  }
  sqlite3_finalize(eq);
}

void BM_Bare_GetDirect(benchmark::State& state) {
  Bare b("receipts");
  sqlite3_stmt* byId = b.Prepare("SELECT id, data, k0 FROM records WHERE id = ?1");
  std::mt19937 rng(3);
  char data[1536];
  std::string ck;
  int64_t id = 0;
  for (auto _ : state) {
    // Ids run from 1 to 1,000,000, the same draws as BM_Rm_GetDirect's positions.
    sqlite3_bind_int64(byId, 1, 1 + static_cast<int64_t>(rng() % (kEstates * kReceiptsPerEstate)));
    if (!StepCopy(byId, data, id, ck)) state.SkipWithError("no record");
    benchmark::DoNotOptimize(data[0]);
  }
  sqlite3_finalize(byId);
}

// --- Bulk load ---------------------------------------------------------------

double ChildCpuMs() {
  // Total user and system CPU of waited-for children, in milliseconds: 1 s of user time and 0.5 s
  // of system time give 1500. The total only grows, so callers take the difference around one
  // child. std::system waits for its child, so the load's CPU is counted once the call returns.
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// rmutil runs as a child: its CPU time is reported as the counter cpu_ms, to
// compare with the bare insert's CPU time on a machine shared with others.
void BM_Rmutil_Load1MReceipts(benchmark::State& state) {
  const std::string path = DataPath("load-scratch.dat");
  double cpu = 0;
  for (auto _ : state) {
    // Removing the file with its -wal, -shm and -lock companions, and creating it anew, stay
    // outside the timing. Only the load is timed.
    state.PauseTiming();
    for (const char* ext : {"", "-wal", "-shm", "-lock"}) fs::remove(path + ext);
    if (Shell(Rmutil() + " create " + path + " " + DataPath("receipts.xdf")) != 0)
      state.SkipWithError("create");
    state.ResumeTiming();
    const double before = ChildCpuMs();
    if (Shell(Rmutil() + " load " + path + " " + DataPath("receipts.unl")) != 0) state.SkipWithError("load");
    cpu += ChildCpuMs() - before;
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
  for (const char* ext : {"", "-wal", "-shm", "-lock"}) fs::remove(path + ext);
}

// The same rows into the same schema in one transaction, with the unload
// file parsed as simply as it can be.
void BM_Bare_BulkInsert1MReceipts(benchmark::State& state) {
  const std::string path = DataPath("bare-scratch.db");
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The schema has the columns the bare reads above use, with the key column indexed and WAL as
    // the journal. It is made while timing is paused.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB NOT NULL, k0 BLOB);"
                 "CREATE INDEX key0 ON records(k0);",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    std::FILE* in = std::fopen(DataPath("receipts.unl").c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(id, data, k0) VALUES (?1, ?2, ?3)", -1, &ins, nullptr);
    char rec[kReceiptLength + 8];
    int64_t id = 1;
    // Reads chunks of 3 + kReceiptLength + 2 bytes: a two-digit length with its comma, the record,
    // and CR LF, which is UnloadOf's layout for receipts. rec + 3 skips the prefix, and the
    // record's first 9 bytes are bound as the key. A short read ends the loop.
    while (std::fread(rec, 1, 3 + kReceiptLength + 2, in) == 3 + kReceiptLength + 2) {
      sqlite3_bind_int64(ins, 1, id++);
      sqlite3_bind_blob(ins, 2, rec + 3, kReceiptLength, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 3, rec + 3, 9, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::fclose(in);
  }
  for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
}

BENCHMARK(BM_Rm_GreaterOrEqualThen100Next);
BENCHMARK(BM_Bare_GreaterOrEqualThen100Next);
BENCHMARK(BM_Bare_GreaterOrEqualThen100Next_OneReadTransaction);
BENCHMARK(BM_Rm_ReceiptsPage);
BENCHMARK(BM_Bare_ReceiptsPageOneStatement);
BENCHMARK(BM_Rm_GetEqual);
BENCHMARK(BM_Bare_GetEqual);
BENCHMARK(BM_Rm_GetDirect);
BENCHMARK(BM_Bare_GetDirect);
BENCHMARK(BM_Rm_NextOverDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rm_NextOverUniqueKeys)->Unit(benchmark::kMillisecond);
// Each runs one iteration, timed by the wall clock. The rmutil load runs in a child process whose
// CPU the benchmark's own CPU timer does not see, so cpu_ms reports it instead.
BENCHMARK(BM_Rmutil_Load1MReceipts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_BulkInsert1MReceipts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The data files are made before benchmark::Initialize, so they are in place before any
  // benchmark runs.
  EnsureData();
  benchmark::Initialize(&argc, argv);
  // Arguments left over that the library does not know end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
