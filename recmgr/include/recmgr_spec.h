// The bytes of a creation specification, built from a short description: the
// Create buffer (also the layout a Stat answers) and the .xdf file that holds
// one. C++ only, header only; the record manager writes its own Stat answers
// with it too, so these bytes are written in one place.
//
// Layout, little-endian: a 16-byte header (record length, page size, key
// count, record count (4 bytes), file flags, 4 reserved bytes), then 16 bytes
// per key segment (position from 1, length, flags, distinct-value count
// (4 bytes), 6 reserved bytes), then, when a segment uses the alternate
// collating sequence, a 265-byte block (0xAC, an 8-byte name, 256 weights).
#ifndef RECMGR_SPEC_H
#define RECMGR_SPEC_H

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "recmgr.h"

namespace rmspec {

struct Segment {
  uint16_t position = 0;  // from 1
  uint16_t length = 0;
  uint16_t flags = 0;  // RM_SEG_*; RM_SEG_CONTINUED is set for every segment but a key's last
};

// A key: its segments in order.
using Key = std::vector<Segment>;

struct Spec {
  Spec() = default;
  Spec(uint16_t recordLength, std::vector<Key> keys = {}, uint16_t pageSize = 1024)
      : recordLength(recordLength), keys(std::move(keys)), pageSize(pageSize) {}

  uint16_t recordLength = 0;
  std::vector<Key> keys;
  uint16_t pageSize = 1024;
  uint16_t fileFlags = 0;
  std::string collatingName = "ALTCOLL";  // padded with blanks to 8 bytes
  std::string weights;                    // 256 bytes, or empty: no collating block
};

namespace detail {
inline void Put(std::string& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace detail

constexpr size_t kHeaderSize = 16;
constexpr size_t kSegmentSize = 16;
constexpr size_t kCollatingBlockSize = 265;
constexpr uint8_t kCollatingSignature = 0xAC;

// The Create buffer, with the record count and each key's distinct-value
// count (written in each of its segments) as a Stat answers them.
inline std::string Bytes(const Spec& spec, uint32_t records = 0, const std::vector<uint32_t>& distinct = {}) {
  size_t segments = 0;
  for (const Key& key : spec.keys) segments += key.size();
  std::string out(kHeaderSize + segments * kSegmentSize + (spec.weights.empty() ? 0 : kCollatingBlockSize),
                  '\0');
  detail::Put(out, 0, spec.recordLength, 2);
  detail::Put(out, 2, spec.pageSize, 2);
  detail::Put(out, 4, static_cast<uint16_t>(spec.keys.size()), 2);
  detail::Put(out, 6, records, 4);
  detail::Put(out, 10, spec.fileFlags, 2);
  size_t at = kHeaderSize;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const Key& key = spec.keys[k];
    for (size_t i = 0; i < key.size(); ++i) {
      const uint16_t more = i + 1 < key.size() ? RM_SEG_CONTINUED : 0;
      detail::Put(out, at, key[i].position, 2);
      detail::Put(out, at + 2, key[i].length, 2);
      detail::Put(out, at + 4, static_cast<uint16_t>(key[i].flags | more), 2);
      detail::Put(out, at + 6, k < distinct.size() ? distinct[k] : 0, 4);
      at += kSegmentSize;
    }
  }
  if (!spec.weights.empty()) {
    std::string name = spec.collatingName;
    name.resize(8, ' ');
    std::string weights = spec.weights;
    weights.resize(256, '\0');
    out[at] = static_cast<char>(kCollatingSignature);
    out.replace(at + 1, 8, name);
    out.replace(at + 9, 256, weights);
  }
  return out;
}

// The contents of a .xdf file: the buffer's length in 2 bytes, then the buffer.
inline std::string FileBytes(const std::string& buffer) {
  std::string out(2, '\0');
  detail::Put(out, 0, static_cast<uint32_t>(buffer.size()), 2);
  return out + buffer;
}
inline std::string FileBytes(const Spec& spec) { return FileBytes(Bytes(spec)); }

// Writes a .xdf file; false when it cannot be written.
inline bool WriteFile(const std::string& path, const Spec& spec) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << FileBytes(spec);
  return static_cast<bool>(out.flush());
}

}  // namespace rmspec

#endif
