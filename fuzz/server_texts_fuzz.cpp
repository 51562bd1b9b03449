// The server link's notification and snapshot parsers over any text, and
// against their writers. Any text a parser takes is exactly what its writer
// makes of the values it read (so nothing the format rules out is taken);
// and values made from the input, written as the writer writes them, read
// back the same: a commit's payload (the transaction's number as
// txid_current() writes it, then FormatChanges) and a snapshot as
// txid_current_snapshot() writes it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "server_notify.h"

namespace {

using recmgr::pg::FormatChanges;
using recmgr::pg::Heard;
using recmgr::pg::ParseHeard;
using recmgr::pg::Snapshot;

// The server's text of a snapshot: "xmin:xmax:" and the running ones,
// ascending, joined by commas.
std::string SnapshotText(uint64_t xmin, uint64_t xmax, const std::vector<uint64_t>& running) {
  std::string out = std::to_string(xmin) + ":" + std::to_string(xmax) + ":";
  for (size_t i = 0; i < running.size(); ++i) out += (i ? "," : "") + std::to_string(running[i]);
  return out;
}

void AnyText(const std::string& text) {
  const Heard h = ParseHeard(5, text);
  FUZZ_CHECK(h.generation == 5 && h.ranges.size() == h.changed.size(), "a payload's lists disagree");
  if (h.xid == 0) {
    FUZZ_CHECK(h.ranges.empty(), "a refused payload names ranges");
  } else {
    FUZZ_CHECK(std::to_string(h.xid) + FormatChanges(h.changed.size(), h.changed, h.ranges) == text,
               "a payload taken is not what the writer makes of it");
    for (size_t k = 0; k < h.changed.size(); ++k)
      FUZZ_CHECK(h.changed[k] || (h.ranges[k].first.empty() && h.ranges[k].second.empty()),
                 "an unchanged key with a range");
  }
  const Snapshot s = Snapshot::Parse(text);
  if (s.known) {
    FUZZ_CHECK(SnapshotText(s.xmin, s.xmax, s.running) == text,
               "a snapshot taken is not the server's text of it");
  } else {
    FUZZ_CHECK(!s.Saw(0) && !s.Saw(1) && !s.Saw(UINT64_MAX), "a snapshot not known saw a commit");
  }
}

void Written(FuzzedDataProvider& in) {
  // A commit's payload.
  const uint64_t xid = in.ConsumeIntegralInRange<uint64_t>(1, UINT64_MAX);
  const size_t keys = in.ConsumeIntegralInRange<size_t>(0, 24);
  std::vector<bool> changed(keys);
  std::vector<std::pair<std::string, std::string>> ranges(keys);
  for (size_t k = 0; k < keys; ++k) {
    changed[k] = in.ConsumeBool();
    if (!changed[k]) continue;
    ranges[k].first = in.ConsumeRandomLengthString(64);
    ranges[k].second = in.ConsumeRandomLengthString(64);
  }
  const Heard h = ParseHeard(9, std::to_string(xid) + FormatChanges(keys, changed, ranges));
  FUZZ_CHECK(h.xid == xid && h.changed == changed && h.ranges == ranges,
             "a written payload reads back otherwise");

  // A snapshot: xmin <= running (ascending, distinct) < xmax.
  const uint64_t xmin = in.ConsumeIntegral<uint64_t>();
  const uint64_t xmax = in.ConsumeIntegralInRange<uint64_t>(xmin, UINT64_MAX);
  std::vector<uint64_t> running;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 16); n > 0 && xmin < xmax; --n)
    running.push_back(in.ConsumeIntegralInRange<uint64_t>(xmin, xmax - 1));
  std::sort(running.begin(), running.end());
  running.erase(std::unique(running.begin(), running.end()), running.end());
  const Snapshot s = Snapshot::Parse(SnapshotText(xmin, xmax, running));
  FUZZ_CHECK(s.known && s.xmin == xmin && s.xmax == xmax && s.running == running,
             "a written snapshot reads back otherwise: " + SnapshotText(xmin, xmax, running));
  for (uint64_t x : running) FUZZ_CHECK(!s.Saw(x), "a snapshot saw a transaction running then");
  if (xmin > 0) FUZZ_CHECK(s.Saw(xmin - 1), "a snapshot did not see a commit before it");
  FUZZ_CHECK(!s.Saw(xmax), "a snapshot saw a transaction after it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  AnyText(std::string(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider in(data, size);
  Written(in);
  return 0;
}
