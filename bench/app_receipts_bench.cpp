// CPU time of the receipts screen listing pages of 38 receipts from a
// collections file of 1,000,000 receipts, on the memory console, in a
// Catalan session (no language file) and a Spanish one (every text through
// the language file); and the language look-ups of one page on their own.
// Then the same screen with its files on a server across a link of 20 ms a
// round trip, with and without a writer of other estates beside it: the
// time of the look-up (Enter) and of PgDn, and their round trips.
//
//   cmake -S . -B build-bench -DRECINQRY_BENCH=ON -DRECINQRY_TESTS=OFF
//   cmake --build build-bench --target app_receipts_bench
//   build-bench/app_receipts_bench
//
// The server benchmarks start a throwaway cluster of their own (or use
// RECMGR_BENCH_SERVER's, on loopback) and copy the installation's files
// into it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "app/receipts_screen.h"
#include "app_installation.h"
#include "app_server_installation.h"
#include "config/config_state.h"
#include "config/language.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "dates/dates_state.h"
#include "numbers/numbers_state.h"
#include "platform/system.h"

namespace {

// Estate 500 has 1,000 receipts: 27 pages, the last one of 12.
constexpr int Estate = 500;
constexpr int FullPages = 26;

// The memory console, which also tells when the screen waits for a key
// (it drops what was typed ahead first): the page is on the screen.
class WaitingConsole : public platform::MemoryConsole {
 public:
  std::function<void()> onWait;
  void DiscardInput() override {
    if (onWait) onWait();
    MemoryConsole::DiscardInput();
  }
};

struct Session {
  explicit Session(const std::string& terminal, const std::string& root = appbench::Installation()) {
    std::map<std::string, std::string> env{{"WRKROOT", root}, {"WRKTMP", root + terminal + "/"}};
    platform::State().Environment = [env](const char* name) {
      auto it = env.find(name);
      return it == env.end() ? std::string() : it->second;
    };
    platform::SetActiveConsole(&console);
    config::StartSession();
    config::SessionSettings().ModuleName = "RECINQRY";
    if (!app::OpenInquiryFiles()) std::exit(1);
    records::FindRecord(app::EstatesFile, 0, appbench::Packed(Estate, 4), 0);
  }
  ~Session() {
    records::ResetDataFiles();
    records::ResetState();
    config::ResetState();
    console::ResetState();
    numbers::ResetState();
    dates::ResetState();
    platform::SetActiveConsole(nullptr);
    platform::ResetState();
  }
  void Key(int code) {
    console.PushDiscardBarrier();
    console.PushKey(code);
  }
  WaitingConsole console;
};

// pageDowns PgDn, then pageUps PgUp, then Esc: 1 + pageDowns + pageUps pages.
void ShowPages(benchmark::State& state, const char* terminal, int pageDowns, int pageUps) {
  Session session(terminal);
  for (auto _ : state) {
    for (int i = 0; i < pageDowns; ++i) session.Key(console::KeyPgDn);
    for (int i = 0; i < pageUps; ++i) session.Key(console::KeyPgUp);
    session.Key(console::KeyEsc);
    app::ShowReceipts();
  }
  state.counters["per_page"] = benchmark::Counter(
      1 + pageDowns + pageUps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FirstPage(benchmark::State& state, const char* terminal) { ShowPages(state, terminal, 0, 0); }
void BM_PageDown(benchmark::State& state, const char* terminal) { ShowPages(state, terminal, FullPages, 0); }
void BM_PageDownAndUp(benchmark::State& state, const char* terminal) {
  ShowPages(state, terminal, FullPages, FullPages);
}

// The texts a full page asks the language file for: the title row, the
// page label and 38 state words (the total line on the last page adds one).
void BM_PageTranslations(benchmark::State& state, const char* terminal) {
  Session session(terminal);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        config::TranslateText("DEP  D.EXPED.       IMPORT  ESTAT       DEP  D.EXPED.       IMPORT  ESTAT"));
    benchmark::DoNotOptimize(config::TranslateText("PANTALLA ZZZ9"));
    for (int i = 0; i < 38; ++i)
      benchmark::DoNotOptimize(config::TranslateText(i % 5 ? "PENDENT" : "TORNAT"));
  }
}

// --- On a server ------------------------------------------------------------

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A look-up of an estate as Enter makes it (the estate's record, then the
// receipts screen's first page) and 3 PgDn, across the relay, beside a
// writer committing `rate` inserts a second into an estate never looked up
// (the argument; 0: nobody writes). The estate is another one each time, and
// each key comes 200 ms after the page it follows, as an operator's would:
// rows read ahead for a page answer the next only within their time
// (readahead_ms, 5 by default). Medians and the worst of the look-up and of
// a PgDn, to the moment the screen waits for the next key, and their round
// trips.
void BM_ServerLookupAndPageDown(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int PageDowns = 3;
  constexpr int ThinkMs = 200;
  constexpr int WriterEstate = appbench::EstateCount;
  appbench::ServerInstallation& installation = appbench::TheServerInstallation();
  Session session("TERM01", installation.root);
  benchserver::Neighbours others;
  if (state.range(0) > 0) {
    others.Writer(installation.direct, "CobramH", static_cast<int>(state.range(0)),
                  [](int i) { return appbench::Receipt(WriterEstate, appbench::ReceiptsPerEstate + i); });
    usleep(300000);  // the writer under way
  }
  std::mt19937 rng(7);
  std::vector<double> lookupMs, pageDownMs;
  long lookupTrips = 0, pageDownTrips = 0;
  // When each wait for a key began (the page shown) and when the key came.
  struct Mark {
    Clock::time_point shown, key;
    long tripsShown, tripsKey;
  };
  std::vector<Mark> marks;
  const auto trips = [&] { return installation.relay->RoundTrips(); };
  session.console.onWait = [&] {
    Mark m{Clock::now(), {}, trips(), 0};
    usleep(ThinkMs * 1000);
    m.key = Clock::now();
    m.tripsKey = trips();
    marks.push_back(m);
  };
  for (auto _ : state) {
    const int estate = 1 + static_cast<int>(rng() % (appbench::EstateCount - 1));
    for (int i = 0; i < PageDowns; ++i) session.Key(console::KeyPgDn);
    session.Key(console::KeyEsc);
    marks.clear();
    const Clock::time_point start = Clock::now();
    const long startTrips = trips();
    if (records::FindRecord(app::EstatesFile, 0, appbench::Packed(estate, 4), 0) != 0)
      state.SkipWithError("look-up");
    app::ShowReceipts();
    if (marks.size() != PageDowns + 1) {
      state.SkipWithError("pages");
      break;
    }
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration<double, std::milli>(to - from).count();
    };
    lookupMs.push_back(ms(start, marks[0].shown));
    lookupTrips += marks[0].tripsShown - startTrips;
    double timed = lookupMs.back();
    for (size_t i = 1; i < marks.size(); ++i) {
      pageDownMs.push_back(ms(marks[i - 1].key, marks[i].shown));
      pageDownTrips += marks[i].tripsShown - marks[i - 1].tripsKey;
      timed += pageDownMs.back();
    }
    state.SetIterationTime(timed / 1000);
  }
  session.console.onWait = nullptr;
  const auto worst = [](const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  };
  const double lookups = static_cast<double>(lookupMs.size()), pages = static_cast<double>(pageDownMs.size());
  state.counters["lookup_ms_p50"] = Median(lookupMs);
  state.counters["lookup_ms_max"] = worst(lookupMs);
  state.counters["lookup_round_trips"] = lookups > 0 ? static_cast<double>(lookupTrips) / lookups : 0;
  state.counters["pgdn_ms_p50"] = Median(pageDownMs);
  state.counters["pgdn_ms_max"] = worst(pageDownMs);
  state.counters["pgdn_round_trips"] = pages > 0 ? static_cast<double>(pageDownTrips) / pages : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_FirstPage, catalan, "TERM01")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstPage, spanish, "TERM02")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageDown, catalan, "TERM01")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageDown, spanish, "TERM02")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageDownAndUp, catalan, "TERM01")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageDownAndUp, spanish, "TERM02")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageTranslations, catalan, "TERM01")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageTranslations, spanish, "TERM02")->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ServerLookupAndPageDown)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
