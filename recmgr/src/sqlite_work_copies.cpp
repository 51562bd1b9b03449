/*
 * Finds the temporary copies left beside a data file by listing its directory for names of the
 * form BASE.new-PID-N or BASE.load-PID-N, optionally ending in -wal, -shm or -journal. Matches
 * parses each name, FindWorkCopies asks the OS layer whether each maker process still runs, and
 * RemoveDeadWorkCopies deletes only the copies whose maker has ended.
 */
#include "sqlite_work_copies.h"

#include <algorithm>
#include <string>

#include "os.h"

namespace recmgr {
namespace {

// Digits from `at` up to the first non-digit; false when there are none.
bool Digits(const std::string& s, size_t& at, long& value) {
  const size_t start = at;
  value = 0;
  // At most 10 digits are taken, so a longer run leaves a digit at `at`, and that makes Matches
  // fail.
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 10)
    value = value * 10 + (s[at++] - '0');
  return at > start;
}

// Whether `name` is `base`.new-PID-N or `base`.load-PID-N with an optional
// side-file suffix; which work made it.
bool Matches(const std::string& name, const std::string& base, long& pid, const char*& what) {
  size_t at = 0;
  for (const char* kind : {"new", "load"}) {
    const std::string prefix = base + "." + kind + "-";
    // For base data.db and name data.db.load-12-3-wal: the prefix is data.db.load-, pid is 12, the
    // counter is 3 and the rest is -wal, so the name matches as a load.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      at = prefix.size();
      what = kind[0] == 'n' ? "create" : "load";
    }
  }
  if (at == 0) return false;
  long counter = 0;
  if (!Digits(name, at, pid) || at >= name.size() || name[at] != '-') return false;
  ++at;
  if (!Digits(name, at, counter)) return false;
  const std::string rest = name.substr(at);
  return rest.empty() || rest == "-wal" || rest == "-shm" || rest == "-journal";
}

}  // namespace

std::vector<WorkCopy> FindWorkCopies(const std::string& path) {
  std::vector<WorkCopy> found;
  const size_t slash = path.rfind('/');
  // Path /x gives dir / and base x; a bare name lists . and keeps the found paths bare.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return found;
  for (const std::string& name : os::List(dir)) {
    WorkCopy l;
    if (!Matches(name, base, l.pid, l.what)) continue;
    l.path = slash == std::string::npos ? name : dir + (dir == "/" ? "" : "/") + name;
    found.push_back(std::move(l));
  }
  for (WorkCopy& l : found) l.alive = os::MakerAlive(l.pid, l.path);
  std::sort(found.begin(), found.end(), [](const WorkCopy& a, const WorkCopy& b) { return a.path < b.path; });
  return found;
}

void RemoveDeadWorkCopies(const std::string& path) {
  for (const WorkCopy& l : FindWorkCopies(path))
    if (!l.alive) os::Remove(l.path);
}

}  // namespace recmgr
