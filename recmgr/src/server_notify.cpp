// The texts the server link reads besides rows (server_notify.h).
#include "server_notify.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace recmgr::pg {
namespace {

// Only lowercase digits count; anything else gives -1 and fails FromHex.
int Nibble(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

bool FromHex(std::string_view hex, std::string& out) {
  // An odd length fails before out is cleared. After that, pairs fill it in order, so "4a" gives
  // the byte 74.
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

void AppendHex(std::string& out, const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : bytes) {
    // The high nibble comes first: byte 74 writes '4' then 'a'.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
}

// A number as the server writes one: decimal digits, no sign, no leading
// zero, within 64 bits.
bool Decimal(std::string_view text, uint64_t& value) {
  // The empty text fails, and so does "07"; "0" alone passes.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // The step fails when v * 10 + digit would pass UINT64_MAX, so "18446744073709551616" fails on
    // its last digit.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

}  // namespace

std::string FormatChanges(size_t keys, const std::vector<bool>& changed,
                          const std::vector<std::pair<std::string, std::string>>& ranges) {
  std::string out;
  for (size_t k = 0; k < keys; ++k) {
    // Every key writes its ';' even when unchanged, so for 3 keys with only the second changed the
    // output is ";;<low>,<high>;".
    out += ';';
    // A key past the end of changed or ranges writes nothing after its ';'.
    if (k >= changed.size() || !changed[k] || k >= ranges.size()) continue;
    AppendHex(out, ranges[k].first);
    out += ',';
    AppendHex(out, ranges[k].second);
  }
  return out;
}

Heard ParseHeard(uint64_t generation, const std::string& payload) {
  Heard none;
  none.generation = generation;
  const std::string_view text(payload);
  // With no ';', semi is the text's end: a payload holding only the number gives no keys.
  const size_t semi = std::min(text.find(';'), text.size());
  Heard out = none;
  // Any failure returns `none`, which keeps only the generation.
  if (!Decimal(text.substr(0, semi), out.xid) || out.xid == 0) return none;
  for (size_t at = semi; at < text.size();) {
    // Each item runs from after the ';' at `at` to the next ';' or the end: "12;;a0,b1" gives the
    // items "" and "a0,b1".
    const size_t next = std::min(text.find(';', at + 1), text.size());
    const std::string_view item = text.substr(at + 1, next - at - 1);
    std::pair<std::string, std::string> range;
    if (!item.empty()) {
      const size_t comma = item.find(',');
      if (comma == std::string_view::npos || !FromHex(item.substr(0, comma), range.first) ||
          !FromHex(item.substr(comma + 1), range.second))
        return none;
    }
    out.ranges.push_back(std::move(range));
    out.changed.push_back(!item.empty());
    at = next;
  }
  return out;
}

Snapshot Snapshot::Parse(const std::string& text) {
  const std::string_view t(text);
  const size_t first = t.find(':');
  // Both colons are needed; without them the snapshot stays unknown.
  const size_t second = first == std::string_view::npos ? first : t.find(':', first + 1);
  if (second == std::string_view::npos) return {};
  Snapshot out;
  if (!Decimal(t.substr(0, first), out.xmin) || !Decimal(t.substr(first + 1, second - first - 1), out.xmax) ||
      out.xmin > out.xmax)
    return {};
  const std::string_view list = t.substr(second + 1);
  // An empty list skips the loop. A trailing comma leaves an empty item that Decimal rejects.
  for (size_t at = 0; !list.empty() && at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    uint64_t xid = 0;
    if (!Decimal(list.substr(at, comma - at), xid) || xid < out.xmin || xid >= out.xmax ||
        (!out.running.empty() && xid <= out.running.back()))
      return {};
    out.running.push_back(xid);
    at = comma + 1;
  }
  out.known = true;
  return out;
}

bool Snapshot::Saw(uint64_t xid) const {
  // An unknown snapshot saw nothing, and an xid at or above xmax had not committed before it.
  if (!known || xid >= xmax) return false;
  if (xid < xmin) return true;
  // Between xmin and xmax an xid counts as seen unless it was running: for "10:20:12,15", 11 is
  // seen, 12 is not, and 9 is.
  return std::find(running.begin(), running.end(), xid) == running.end();
}

}  // namespace recmgr::pg
