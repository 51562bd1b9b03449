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

// What a statement of the server saw: the transactions committed before it.
// Its text is txid_current_snapshot()'s, "xmin:xmax:xip,...": decimal
// numbers as the server writes them (no sign, no leading zero, within 64
// bits), xmin not above xmax, the transactions then in progress ascending,
// each from xmin and below xmax. Any other text is not known: it saw no
// commit.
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

// A notification's payload: the transaction's number (decimal, as
// txid_current() writes it: not 0, no sign, no leading zero), then for each
// key ";" and either nothing (the key changed nothing) or "<lowest
// form>,<highest form>", each in lowercase hex. The commit writes the
// number and FormatChanges adds the rest. Any other text, a NUL among it,
// names nothing: no transaction, no ranges.
Heard ParseHeard(uint64_t generation, const std::string& payload);
// What follows the transaction's number for `keys` keys: per key ";", and
// where `changed` says so the range of `ranges`.
std::string FormatChanges(size_t keys, const std::vector<bool>& changed,
                          const std::vector<std::pair<std::string, std::string>>& ranges);

}  // namespace recmgr::pg

#endif
