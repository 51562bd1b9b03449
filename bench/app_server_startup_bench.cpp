// The built program's start-up with its files on a server across a link of
// 20 ms a round trip: from the exec of recinqry in a pseudo-terminal until
// the estate form is drawn, and the link's round trips meanwhile; alone, and
// beside a writer committing receipts of another estate 50 times a second.
//
//   cmake -S . -B build-bench -DRECINQRY_BENCH=ON -DRECINQRY_TESTS=OFF
//   cmake --build build-bench --target app_server_startup_bench recinqry rmutil
//   build-bench/app_server_startup_bench
//
// It starts a throwaway cluster of its own (or uses RECMGR_BENCH_SERVER's, on
// loopback) and copies the benchmark installation's files into it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app_installation.h"
#include "app_server_installation.h"
#include "pty_session.h"

namespace {

// Each start once the one before has ended and its connection closed: the
// relay's count then holds this start's round trips only.
void BM_ServerStartUp(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  appbench::ServerInstallation& installation = appbench::TheServerInstallation();
  benchserver::Neighbours others;
  if (state.range(0) > 0) {
    others.Writer(installation.direct, "CobramH", static_cast<int>(state.range(0)), [](int i) {
      return appbench::Receipt(appbench::EstateCount, appbench::ReceiptsPerEstate + i);
    });
    usleep(300000);  // the writer under way
  }
  std::vector<double> startMs;
  long trips = 0;
  for (auto _ : state) {
    e2e::PtySession session;
    session.SetEnv("WRKROOT", installation.root);
    session.SetEnv("WRKTMP", installation.root + "TERM01/");
    session.SetWorkDir(installation.root);
    const long tripsBefore = installation.relay->RoundTrips();
    const Clock::time_point start = Clock::now();
    if (!session.Start(e2e::BuiltProgram("recinqry"))) {
      state.SkipWithError("start");
      break;
    }
    if (!session.WaitForText("Codi de finca:", 5000)) {
      std::fprintf(stderr, "the estate form did not appear:\n%s\n", session.Dump().c_str());
      state.SkipWithError("estate form");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    startMs.push_back(ms);
    trips += installation.relay->RoundTrips() - tripsBefore;
    state.SetIterationTime(ms / 1000);
    session.Type("\x1b", 0);
    if (!session.WaitForExit(5000) || !installation.relay->Idle(std::chrono::milliseconds(2000))) {
      state.SkipWithError("exit");
      break;
    }
  }
  if (startMs.empty()) return;
  std::sort(startMs.begin(), startMs.end());
  state.counters["startup_ms_p50"] = startMs[startMs.size() / 2];
  state.counters["startup_ms_min"] = startMs.front();
  state.counters["startup_ms_max"] = startMs.back();
  state.counters["round_trips"] = static_cast<double>(trips) / static_cast<double>(startMs.size());
}

}  // namespace

BENCHMARK(BM_ServerStartUp)->Arg(0)->Arg(50)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
