// What the server link reads from the server besides rows: a file's
// notification payload, which this process's commits write
// (ServerFile::CommitSql), and a statement's snapshot
// (txid_current_snapshot()'s text).
#ifndef RECMGR_SERVER_NOTIFY_H
#define RECMGR_SERVER_NOTIFY_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recmgr::pg {

// What a statement of the server saw: the transactions committed before it
// (txid_current_snapshot()'s text, "xmin:xmax:xip,...").
struct Snapshot {
  bool known = false;
  uint64_t xmin = 0, xmax = 0;
  std::vector<uint64_t> running;  // in progress then, below xmax
  static Snapshot Parse(const std::string& text);
  // Whether the statement saw the commit of transaction `xid`.
  bool Saw(uint64_t xid) const;
};

// A notification heard: the generation it made, the transaction it named
// (0: none, as from this process's own writes and from writers that name
// none) and, per key, the range of collating forms its commit changed
// ("" for none changed; unknown when `ranges` is short of the key).
struct Heard {
  uint64_t generation = 0, xid = 0;
  std::vector<std::pair<std::string, std::string>> ranges;
  std::vector<bool> changed;
};

// The notification of `payload`, the `generation`th of its channel.
Heard ParseHeard(uint64_t generation, const std::string& payload);

}  // namespace recmgr::pg

#endif
