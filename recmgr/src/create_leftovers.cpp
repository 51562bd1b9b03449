/*
 * Finds the temporary files a create left beside a data file by listing the file's directory and
 * matching each name against base.new-PID-N, with an optional -wal, -shm or -journal suffix. Each
 * match keeps the PID parsed from its name. After the directory is closed, each PID is checked for
 * a live process, and the list is sorted by path. RemoveDeadCreateLeftovers unlinks only those
 * whose process has ended.
 */
#include "create_leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace recmgr {
namespace {

// Digits from `at` up to the first non-digit; false when there are none.
bool Digits(const std::string& s, size_t& at, long& value) {
  const size_t start = at;
  value = 0;
  // At most 10 digits are read, so the value cannot overflow a long. An 11-digit PID stops short
  // of the '-' and the name does not match.
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 10)
    value = value * 10 + (s[at++] - '0');
  return at > start;
}

// Whether `name` is `base`.new-PID-N with an optional side-file suffix.
bool Matches(const std::string& name, const std::string& base, long& pid) {
  const std::string prefix = base + ".new-";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  long counter = 0;
  if (!Digits(name, at, pid) || at >= name.size() || name[at] != '-') return false;
  ++at;
  if (!Digits(name, at, counter)) return false;
  const std::string rest = name.substr(at);
  return rest.empty() || rest == "-wal" || rest == "-shm" || rest == "-journal";
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  // EPERM means the process exists but belongs to another user, so it still counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::vector<CreateLeftover> FindCreateLeftovers(const std::string& path) {
  std::vector<CreateLeftover> found;
  const size_t slash = path.rfind('/');
  // For example, "a/b" gives "a", "/b" gives "/", and "b" gives ".".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    CreateLeftover l;
    if (!Matches(e->d_name, base, l.pid)) continue;
    l.path = slash == std::string::npos ? std::string(e->d_name) : dir + (dir == "/" ? "" : "/") + e->d_name;
    found.push_back(std::move(l));
  }
  ::closedir(d);
  for (CreateLeftover& l : found) l.alive = ProcessAlive(l.pid);
  std::sort(found.begin(), found.end(),
            [](const CreateLeftover& a, const CreateLeftover& b) { return a.path < b.path; });
  return found;
}

void RemoveDeadCreateLeftovers(const std::string& path) {
  for (const CreateLeftover& l : FindCreateLeftovers(path))
    if (!l.alive) ::unlink(l.path.c_str());
}

}  // namespace recmgr
