// The record manager's server storage against bare libpq statements of the
// same shape, on files the size of an office's: 1 M receipts of 36 bytes
// with a 9-byte key over 10,000 estates, and 10,000 estates of 388 bytes.
//
// It starts a throwaway cluster of its own on loopback (scripts/pg-cluster.sh)
// and loads the files into it, unless RECMGR_BENCH_SERVER names a server that
// already holds them (schema bench; bench/server-netem.sh runs it that way
// across a delayed link). Round trips are counted by a relay between the two;
// another relay holds each chunk 10 ms, as a distant link would.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link_proxy.h"
#include "recmgr.h"
#include "recmgr_spec.h"
#include "rm_file.h"
#include "sample_receipts.h"
#include "server_bench.h"

namespace {

namespace fs = std::filesystem;
using benchserver::Server;
using benchserver::Shell;
using rmbench::RmFile;
using rmsample::EstateKey;
using rmsample::kReceiptLength;
using rmsample::PackCode;
using rmsample::Receipt;

constexpr int kEstates = 10000;
constexpr int kReceiptsPerEstate = 100;
constexpr int kEstateLength = 388;

// The bench's server, its installation directories and a relay.
struct Setup {
  std::string work, conninfo, direct, relayed, delayed;
  std::unique_ptr<Server> server;
  std::unique_ptr<rmtest::LinkProxy> proxy, slowProxy;

  void Make(const std::string& dir, const std::string& serverConninfo) {
    benchserver::WriteSetting(dir, serverConninfo, "bench");
  }

  void Load(const std::string& name, const std::string& spec, const std::vector<std::string>& records) {
    std::string xdf(2, '\0');
    xdf[0] = static_cast<char>(spec.size() & 0xFF);
    xdf[1] = static_cast<char>(spec.size() >> 8);
    std::ofstream(work + "/" + name + ".xdf", std::ios::binary) << xdf << spec;
    {
      std::ofstream unl(work + "/" + name + ".unl", std::ios::binary);
      for (const std::string& r : records) unl << r.size() << ',' << r << "\r\n";
    }
    const std::string rmutil = std::string(RECINQRY_BUILD_DIR) + "/rmutil ";
    const std::string file = direct + "/" + name + ".dat";
    if (Shell(rmutil + "create " + file + " " + work + "/" + name + ".xdf --replace") != 0 ||
        Shell(rmutil + "load " + file + " " + work + "/" + name + ".unl") != 0) {
      std::fprintf(stderr, "cannot load %s\n", name.c_str());
      std::exit(1);
    }
  }

  Setup() {
    char tmpl[] = "/tmp/recmgr-server-bench.XXXXXX";
    work = mkdtemp(tmpl);
    server = std::make_unique<Server>(work + "/cluster");
    conninfo = server->conninfo;
    direct = work + "/direct";
    Make(direct, conninfo);
    if (server->own || std::getenv("RECMGR_BENCH_LOAD")) {
      std::vector<std::string> receipts, estates;
      receipts.reserve(static_cast<size_t>(kEstates) * kReceiptsPerEstate);
      for (int e = 0; e < kEstates; ++e)
        for (int r = 0; r < kReceiptsPerEstate; ++r) receipts.push_back(Receipt(e, r));
      for (int e = 0; e < kEstates; ++e) {
        std::string rec(kEstateLength, ' ');
        PackCode(&rec[0], e);
        estates.push_back(rec);
      }
      Load("receipts",
           rmspec::Bytes({kReceiptLength, {{{1, 2, RM_SEG_DUPLICATES}, {3, 7, RM_SEG_DUPLICATES}}}}),
           receipts);
      Load("estates", rmspec::Bytes({kEstateLength, {{{1, 2, 0}}}}), estates);
      PGconn* c = PQconnectdb(conninfo.c_str());
      PQclear(PQexec(c, "VACUUM ANALYZE"));
      PQclear(PQexec(c, "CHECKPOINT"));  // the load's writes are not left to run under the timings
      PQfinish(c);
    }
    // The relay: the same server through a counting hop.
    if (server->OnLoopback()) {
      const int port = std::stoi(server->port);
      proxy = std::make_unique<rmtest::LinkProxy>(port);
      relayed = work + "/relayed";
      Make(relayed, server->Through(proxy->port()));
      slowProxy = std::make_unique<rmtest::LinkProxy>(port);
      slowProxy->Delay(10);
      delayed = work + "/delayed";
      Make(delayed, server->Through(slowProxy->port()));
    }
  }
  ~Setup() {
    uint8_t scratch[RM_POSITION_BLOCK_SIZE] = {};
    uint32_t n = 0;
    RecordManagerCall(RM_RESET, scratch, nullptr, &n, nullptr, 0, 0);
    proxy.reset();
    slowProxy.reset();
    server->Stop();
    fs::remove_all(work);
  }
};

Setup& TheSetup() {
  static Setup* s = new Setup;
  return *s;
}

// One receipts page: Get Greater or Equal, then Get Next while the estate
// lasts, 38 receipts at most.
int ReceiptsPage(RmFile& f, int estate) {
  char data[64], key[256] = {};
  const std::string k = EstateKey(estate);
  std::memcpy(key, k.data(), k.size());
  uint32_t n = sizeof data;
  int16_t s = RecordManagerCall(RM_GET_GREATER_OR_EQUAL, f.block, data, &n, key, 255, 0);
  int listed = 0;
  while (s == 0 && std::memcmp(data, k.data(), 2) == 0 && ++listed < 38) {
    n = sizeof data;
    s = RecordManagerCall(RM_GET_NEXT, f.block, data, &n, key, 255, 0);
  }
  return listed;
}

// --- Through RecordManagerCall ---------------------------------------------

void BM_Rm_GetEqual(benchmark::State& state) {
  RmFile f(TheSetup().direct, "estates", RM_MODE_READ_ONLY);
  std::mt19937 rng(1);
  char data[512], key[256] = {};
  for (auto _ : state) {
    PackCode(key, static_cast<int>(rng() % kEstates));
    uint32_t n = sizeof data;
    if (RecordManagerCall(RM_GET_EQUAL, f.block, data, &n, key, 255, 0) != 0)
      state.SkipWithError("get equal");
  }
}

void BM_Rm_GreaterOrEqualThen100Next(benchmark::State& state) {
  RmFile f(TheSetup().direct, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(2);
  char data[64], key[256] = {};
  for (auto _ : state) {
    const std::string k = EstateKey(static_cast<int>(rng() % (kEstates - 2)));
    std::memcpy(key, k.data(), k.size());
    uint32_t n = sizeof data;
    int16_t s = RecordManagerCall(RM_GET_GREATER_OR_EQUAL, f.block, data, &n, key, 255, 0);
    for (int i = 0; i < 100 && s == 0; ++i) {
      n = sizeof data;
      s = RecordManagerCall(RM_GET_NEXT, f.block, data, &n, key, 255, 0);
    }
    if (s != 0) state.SkipWithError("walk");
  }
}

void BM_Rm_GetDirect(benchmark::State& state) {
  RmFile f(TheSetup().direct, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(3);
  char data[64], key[256];
  for (auto _ : state) {
    const int32_t position = static_cast<int32_t>(1 + rng() % (kEstates * kReceiptsPerEstate));
    std::memcpy(data, &position, 4);
    uint32_t n = sizeof data;
    if (RecordManagerCall(RM_GET_DIRECT, f.block, data, &n, key, 0, 0) != 0)
      state.SkipWithError("get direct");
  }
}

void BM_Rm_ReceiptsPage(benchmark::State& state) {
  RmFile f(TheSetup().direct, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(4);
  for (auto _ : state)
    if (ReceiptsPage(f, static_cast<int>(rng() % kEstates)) != 38) state.SkipWithError("page");
}

// Other processes while a benchmark runs: a writer committing one insert
// into the receipts `rate` times a second, and readers paging flat out;
// stopped (SIGKILL) when the object goes.
struct Neighbours : benchserver::Neighbours {
  void Writer(const std::string& dir, int rate) {
    benchserver::Neighbours::Writer(dir, "receipts", rate,
                                    [](int i) { return Receipt(kEstates - 1, 1000 + i % 100000); });
  }
  void Reader(const std::string& dir, int seed) {
    Spawn([=] {
      RmFile f(dir, "receipts", RM_MODE_READ_ONLY);
      std::mt19937 rng(static_cast<unsigned>(seed));
      for (;;) ReceiptsPage(f, static_cast<int>(rng() % kEstates));
    });
  }
};

// Server reads per receipts page (loopback, counted by the relay), while
// another process commits `rate` inserts a second into the same file (the
// argument; 0: nobody writes).
void BM_Rm_RoundTripsPerReceiptsPage(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.proxy) {
    state.SkipWithError("round trips are counted on loopback only");
    return;
  }
  RmFile f(s.relayed, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(5);
  ReceiptsPage(f, 0);  // statements prepared
  Neighbours others;
  if (state.range(0) > 0) {
    others.Writer(s.direct, static_cast<int>(state.range(0)));
    usleep(200000);  // the writer under way
  }
  const long before = s.proxy->RoundTrips();
  long pages = 0;
  for (auto _ : state) {
    ReceiptsPage(f, static_cast<int>(rng() % kEstates));
    ++pages;
  }
  state.counters["round_trips_per_page"] = static_cast<double>(s.proxy->RoundTrips() - before) / pages;
}

// A receipts page with 10 ms added each way by the relay.
void BM_Rm_ReceiptsPageAcrossADelayedLink(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.slowProxy) {
    state.SkipWithError("the delaying relay runs on loopback only");
    return;
  }
  RmFile f(s.delayed, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(6);
  ReceiptsPage(f, 0);  // statements prepared
  for (auto _ : state)
    if (ReceiptsPage(f, static_cast<int>(rng() % kEstates)) != 38) state.SkipWithError("page");
}

// An insert (argument 0) or an update of a record just read (1) into the
// estates across the delaying relay (10 ms each way), outside a
// transaction: the time of the write alone and its round trips. The
// inserted estate is deleted again, untimed.
void BM_Rm_WriteAcrossADelayedLink(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.slowProxy) {
    state.SkipWithError("the delaying relay runs on loopback only");
    return;
  }
  RmFile f(s.delayed, "estates");
  const bool update = state.range(0) == 1;
  std::mt19937 rng(9);
  std::string rec(kEstateLength, ' ');
  char key[256] = {};
  uint32_t n = 0;
  long trips = 0, writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (update) {
      const std::string k = EstateKey(static_cast<int>(rng() % kEstates));
      std::memcpy(key, k.data(), 2);
      n = kEstateLength;
      if (RecordManagerCall(RM_GET_EQUAL, f.block, rec.data(), &n, key, 255, 0) != 0)
        state.SkipWithError("read");
      rec[10] = static_cast<char>('a' + writes % 26);
    } else {
      PackCode(&rec[0], 12000);
    }
    const long before = s.slowProxy->RoundTrips();
    state.ResumeTiming();
    n = kEstateLength;
    if (RecordManagerCall(update ? RM_UPDATE : RM_INSERT, f.block, rec.data(), &n, key, 255, 0) != 0)
      state.SkipWithError("write");
    state.PauseTiming();
    trips += s.slowProxy->RoundTrips() - before;
    ++writes;
    if (!update && RecordManagerCall(RM_DELETE, f.block, nullptr, &n, key, 255, 0) != 0)
      state.SkipWithError("delete");
    state.ResumeTiming();
  }
  state.counters["round_trips_per_write"] = writes ? static_cast<double>(trips) / writes : 0;
}

// A receipts page across the delaying relay (10 ms each way), beside other
// terminals paging across it (second argument) and a writer at `rate`
// commits a second (first argument, 0: none): the median page.
void BM_Rm_PageAcrossADelayedLinkBesideAWriter(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.slowProxy) {
    state.SkipWithError("the delaying relay runs on loopback only");
    return;
  }
  RmFile f(s.delayed, "receipts", RM_MODE_READ_ONLY);
  std::mt19937 rng(8);
  ReceiptsPage(f, 0);  // statements prepared
  Neighbours others;
  for (int i = 0; i < state.range(1); ++i) others.Reader(s.delayed, 100 + i);
  if (state.range(0) > 0) others.Writer(s.direct, static_cast<int>(state.range(0)));
  usleep(300000);
  const long trips = s.slowProxy->RoundTrips();
  long pages = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (ReceiptsPage(f, static_cast<int>(rng() % kEstates)) != 38) state.SkipWithError("page");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ++pages;
  }
  // Every terminal's round trips across the relay, per page of this one.
  state.counters["relay_round_trips_per_page"] =
      static_cast<double>(s.slowProxy->RoundTrips() - trips) / pages;
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["p50_ms"] = ms[ms.size() / 2];
}

// A transaction of N inserts into a new file of receipts (Begin, N Insert,
// End), on the server and on a SQLite file; time per insert.
std::string NewReceiptsFile(const std::string& dir, const std::string& name) {
  const std::string spec =
      rmspec::Bytes({kReceiptLength, {{{1, 2, RM_SEG_DUPLICATES}, {3, 7, RM_SEG_DUPLICATES}}}});
  std::string buffer = spec;
  buffer.resize(1536, ' ');
  uint32_t n = 1536;
  uint8_t scratch[RM_POSITION_BLOCK_SIZE] = {};
  const std::string path = dir + "/" + name + ".dat";
  fs::create_directories(dir);
  if (RecordManagerCall(RM_CREATE, scratch, buffer.data(), &n, const_cast<char*>(path.c_str()),
                        static_cast<uint8_t>(path.size()), -1) != 0)
    std::abort();
  return name;
}

// Each run of a benchmark makes files and tables of new names.
int NextRound() {
  static int round = 0;
  return round++;
}

// The CPU time this process has used, in microseconds: the client's side of
// a benchmark (the relays' threads sleep while it talks to the server
// directly).
double CpuMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The client's CPU per insert over the timed part of every iteration.
void CountCpuPerInsert(benchmark::State& state, double cpuUs, int count) {
  const double inserts = static_cast<double>(state.iterations()) * count;
  state.counters["cpu_us_per_insert"] = inserts > 0 ? cpuUs / inserts : 0;
}

void InsertsInATransaction(benchmark::State& state, const std::string& dir) {
  const int count = static_cast<int>(state.range(0));
  double cpuUs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name =
        NewReceiptsFile(dir, "tx" + std::to_string(count) + "_" + std::to_string(NextRound()));
    RmFile f(dir, name);
    state.ResumeTiming();
    const double cpuStart = CpuMicroseconds();
    uint32_t n = 0;
    RecordManagerCall(RM_BEGIN_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0);
    char key[256] = {};
    for (int i = 0; i < count; ++i) {
      std::string r = Receipt(i / 100, i % 100);
      n = static_cast<uint32_t>(r.size());
      if (RecordManagerCall(RM_INSERT, f.block, r.data(), &n, key, 255, 0) != 0)
        state.SkipWithError("insert");
    }
    if (RecordManagerCall(RM_END_TRANSACTION, f.block, nullptr, &n, nullptr, 0, 0) != 0)
      state.SkipWithError("end");
    cpuUs += CpuMicroseconds() - cpuStart;
  }
  CountCpuPerInsert(state, cpuUs, count);
  state.counters["inserts_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Rm_TransactionOfInserts(benchmark::State& state) { InsertsInATransaction(state, TheSetup().direct); }
void BM_Sqlite_TransactionOfInserts(benchmark::State& state) {
  InsertsInATransaction(state, TheSetup().work + "/sqlite");
}

// --- Bare libpq, the same statements ----------------------------------------

struct Bare {
  PGconn* c = nullptr;
  std::string receipts, estates;
  Bare() {
    c = PQconnectdb(TheSetup().conninfo.c_str());
    auto table = [&](const char* name) {
      PGresult* r = PQexecParams(c, "SELECT 'bench.r' || table_no FROM bench.rm_files WHERE name = $1", 1,
                                 nullptr, &name, nullptr, nullptr, 0);
      std::string t = PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
      PQclear(r);
      return t;
    };
    receipts = table("receipts.dat");
    estates = table("estates.dat");
    Prepare("eq", "SELECT id, data, k0 FROM " + estates + " WHERE k0 = $1::bytea ORDER BY k0 LIMIT 1");
    Prepare("ge", "SELECT id, data, k0 FROM " + receipts + " WHERE k0 >= $1::bytea ORDER BY k0, id LIMIT 1");
    Prepare("next", "SELECT id, data, k0 FROM " + receipts +
                        " WHERE (k0, id) > ($1::bytea, $2::int8) ORDER BY k0, id LIMIT $3::int8");
    Prepare("id", "SELECT id, data, k0 FROM " + receipts + " WHERE id = $1::int8");
  }
  ~Bare() { PQfinish(c); }
  void Prepare(const char* name, const std::string& sql) {
    PQclear(PQprepare(c, name, sql.c_str(), 0, nullptr));
  }
  PGresult* Run(const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> v;
    std::vector<int> len, fmt;
    for (const std::string& p : params) {
      v.push_back(p.data());
      len.push_back(static_cast<int>(p.size()));
      fmt.push_back(1);
    }
    return PQexecPrepared(c, name, static_cast<int>(v.size()), v.data(), len.data(), fmt.data(), 1);
  }
};

std::string Be64(int64_t v) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
  return out;
}

void BM_Bare_GetEqual(benchmark::State& state) {
  Bare b;
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::string k(2, '\0');
    PackCode(&k[0], static_cast<int>(rng() % kEstates));
    PGresult* r = b.Run("eq", {k});
    if (PQntuples(r) != 1) state.SkipWithError("get equal");
    benchmark::DoNotOptimize(PQgetvalue(r, 0, 1));
    PQclear(r);
  }
}

// A seek, then the 100 rows after it in one range read.
void BM_Bare_GreaterOrEqualThen100Next(benchmark::State& state) {
  Bare b;
  std::mt19937 rng(2);
  for (auto _ : state) {
    PGresult* r = b.Run("ge", {EstateKey(static_cast<int>(rng() % (kEstates - 2)))});
    const std::string k(PQgetvalue(r, 0, 2), static_cast<size_t>(PQgetlength(r, 0, 2)));
    const std::string id(PQgetvalue(r, 0, 0), 8);
    PQclear(r);
    r = b.Run("next", {k, id, Be64(100)});
    if (PQntuples(r) != 100) state.SkipWithError("walk");
    PQclear(r);
  }
}

// The same inserts as prepared statements in one transaction, into a table
// of the same shape and indexes.
void BM_Bare_TransactionOfInserts(benchmark::State& state) {
  Bare b;
  const int count = static_cast<int>(state.range(0));
  double cpuUs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string t = "bench.bare" + std::to_string(count) + "_" + std::to_string(NextRound());
    PQclear(PQexec(
        b.c, ("CREATE TABLE " + t + "(id int8 PRIMARY KEY, data bytea NOT NULL, k0 bytea); CREATE INDEX ON " +
              t + "(k0, id)")
                 .c_str()));
    PQclear(PQprepare(b.c, ("ins" + t).c_str(),
                      ("INSERT INTO " + t + "(id, data, k0) VALUES ($1::int8, $2::bytea, $3::bytea)").c_str(),
                      0, nullptr));
    state.ResumeTiming();
    const double cpuStart = CpuMicroseconds();
    PQclear(PQexec(b.c, "BEGIN"));
    for (int i = 0; i < count; ++i) {
      const std::string r = Receipt(i / 100, i % 100);
      const std::string id = Be64(i + 1), key = r.substr(0, 9);
      const char* v[] = {id.data(), r.data(), key.data()};
      const int len[] = {8, static_cast<int>(r.size()), 9}, fmt[] = {1, 1, 1};
      PGresult* res = PQexecPrepared(b.c, ("ins" + t).c_str(), 3, v, len, fmt, 1);
      if (PQresultStatus(res) != PGRES_COMMAND_OK) state.SkipWithError("insert");
      PQclear(res);
    }
    PQclear(PQexec(b.c, "COMMIT"));
    cpuUs += CpuMicroseconds() - cpuStart;
  }
  CountCpuPerInsert(state, cpuUs, count);
  state.counters["inserts_per_s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Bare_GetDirect(benchmark::State& state) {
  Bare b;
  std::mt19937 rng(3);
  for (auto _ : state) {
    PGresult* r = b.Run("id", {Be64(1 + rng() % (kEstates * kReceiptsPerEstate))});
    if (PQntuples(r) != 1) state.SkipWithError("get direct");
    PQclear(r);
  }
}

}  // namespace

// Wall-clock time: most of each call is waiting for the server.
BENCHMARK(BM_Rm_GetEqual)->UseRealTime();
BENCHMARK(BM_Bare_GetEqual)->UseRealTime();
BENCHMARK(BM_Rm_GreaterOrEqualThen100Next)->UseRealTime();
BENCHMARK(BM_Bare_GreaterOrEqualThen100Next)->UseRealTime();
BENCHMARK(BM_Rm_GetDirect)->UseRealTime();
BENCHMARK(BM_Bare_GetDirect)->UseRealTime();
BENCHMARK(BM_Rm_ReceiptsPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rm_RoundTripsPerReceiptsPage)->Arg(0)->Arg(50)->Arg(200)->UseRealTime();
BENCHMARK(BM_Rm_ReceiptsPageAcrossADelayedLink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rm_WriteAcrossADelayedLink)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rm_PageAcrossADelayedLinkBesideAWriter)
    ->Args({0, 3})
    ->Args({50, 0})
    ->Args({50, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A transaction of 1,000 and of 100,000 inserts: per insert, against bare
// libpq and SQLite.
BENCHMARK(BM_Rm_TransactionOfInserts)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_TransactionOfInserts)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_TransactionOfInserts)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheSetup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &TheSetup();
  return 0;
}
