// The texts the server link reads besides rows (server_notify.h).
#include "server_notify.h"

#include <algorithm>
#include <cstdlib>

namespace recmgr::pg {
namespace {

int Nibble(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

// A notification's payload: "<xid>", then per key ";" and either nothing
// (the key changed nothing) or "<lowest form>,<highest form>" in hex. Any
// other text names nothing.
Heard ParseHeard(uint64_t generation, const std::string& payload) {
  Heard out;
  out.generation = generation;
  const size_t semi = payload.find(';');
  const std::string xid = payload.substr(0, semi);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(xid.c_str(), &end, 10);
  if (xid.empty() || *end != '\0') return out;
  out.xid = value;
  size_t at = semi;
  while (at != std::string::npos) {
    const size_t next = payload.find(';', at + 1);
    const std::string item =
        payload.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    std::pair<std::string, std::string> range;
    const size_t comma = item.find(',');
    if (!item.empty() && (comma == std::string::npos || !FromHex(item.substr(0, comma), range.first) ||
                          !FromHex(item.substr(comma + 1), range.second))) {
      out.ranges.clear();
      out.changed.clear();
      return out;
    }
    out.ranges.push_back(range);
    out.changed.push_back(!item.empty());
    at = next;
  }
  return out;
}

Snapshot Snapshot::Parse(const std::string& text) {
  Snapshot out;
  const char* p = text.c_str();
  char* end = nullptr;
  out.xmin = std::strtoull(p, &end, 10);
  if (end == p || *end != ':') return out;
  p = end + 1;
  out.xmax = std::strtoull(p, &end, 10);
  if (end == p || *end != ':') return out;
  p = end + 1;
  while (*p) {
    out.running.push_back(std::strtoull(p, &end, 10));
    if (end == p) return out;
    p = *end == ',' ? end + 1 : end;
  }
  out.known = true;
  return out;
}

bool Snapshot::Saw(uint64_t xid) const {
  if (!known || xid >= xmax) return false;
  if (xid < xmin) return true;
  return std::find(running.begin(), running.end(), xid) == running.end();
}

}  // namespace recmgr::pg
