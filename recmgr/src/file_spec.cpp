/*
 * Reads a file's description from the caller's bytes into a FileSpec and writes one back out
 * through rmspec. It also builds a key's value from a record, turns that value into the byte
 * string that orders keys, and tells whether a value counts as null. ParseFileSpec checks every
 * limit before it keeps a key. The other functions trust the FileSpec it built, so their segment
 * positions and lengths stay inside the record.
 */
#include "file_spec.h"

#include <cstring>

#include "recmgr.h"
#include "recmgr_spec.h"

namespace recmgr {
namespace {

// Little-endian, like Get32 in engine_state.h. Bytes 0x00 0x02 give 512.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The engine's segment flags and layout sizes must equal those of recmgr.h and recmgr_spec.h, so a
// flag word or a block passes between them unchanged.
static_assert(+kSegDuplicates == RM_SEG_DUPLICATES && +kSegModifiable == RM_SEG_MODIFIABLE &&
              +kSegBinary == RM_SEG_BINARY && +kSegNullKey == RM_SEG_NULL_KEY &&
              +kSegContinued == RM_SEG_CONTINUED && +kSegAlternate == RM_SEG_ALTERNATE &&
              +kSegDescending == RM_SEG_DESCENDING);
static_assert(kFileSpecSize == rmspec::kHeaderSize && kSegmentSpecSize == rmspec::kSegmentSize &&
              kCollatingBlockSize == rmspec::kCollatingBlockSize &&
              kCollatingSignature == rmspec::kCollatingSignature);

// These bits describe the whole key, not one segment, so every segment of a key must carry the
// same ones.
constexpr uint16_t kKeyLevelFlags = kSegDuplicates | kSegModifiable | kSegNullKey;

}  // namespace

// The spec is emptied first, but a failure can still leave the keys read before it in `spec`.
// `used` stays 0 then. On success `used` counts every byte taken, including the collating block,
// so the caller can find what follows.
int16_t ParseFileSpec(const uint8_t* data, size_t size, FileSpec& spec, size_t& used) {
  spec = FileSpec{};
  used = 0;
  if (data == nullptr || size < kFileSpecSize) return RM_DATA_BUFFER_TOO_SHORT;
  spec.recordLength = Get16(data);
  spec.pageSize = Get16(data + 2);
  const uint16_t keyCount = Get16(data + 4);
  spec.fileFlags = Get16(data + 10);
  if (spec.recordLength == 0 || spec.recordLength > kMaxRecordLength) return RM_BAD_RECORD_LENGTH;
  // The page size must be a multiple of 512 from 512 to 16384. For example, 1024 passes and 1000
  // fails.
  if (spec.pageSize < 512 || spec.pageSize > 16384 || spec.pageSize % 512 != 0) return RM_BAD_PAGE_SIZE;
  if (keyCount == 0 || keyCount > kMaxKeys) return RM_BAD_KEY_COUNT;

  size_t at = kFileSpecSize;
  for (uint16_t k = 0; k < keyCount; ++k) {
    Key key;
    // A key is a run of segments chained by kSegContinued, and the first segment without that flag
    // ends it.
    for (;;) {
      if (at + kSegmentSpecSize > size) return RM_DATA_BUFFER_TOO_SHORT;
      Segment seg;
      seg.position = Get16(data + at);
      seg.length = Get16(data + at + 2);
      seg.flags = Get16(data + at + 4);
      at += kSegmentSpecSize;
      if (seg.length == 0) return RM_BAD_KEY_LENGTH;
      // Positions are 1-based. With a record length of 100, a segment at 95 of length 6 ends at
      // 100 and passes, while one of length 7 ends at 101 and is refused.
      if (seg.position == 0 || seg.position + seg.length - 1 > spec.recordLength) return RM_BAD_KEY_POSITION;
      if ((seg.flags & ~kSegKnownFlags) != 0) return RM_BAD_KEY_LENGTH;
      if (key.segments.empty()) {
        key.duplicates = seg.flags & kSegDuplicates;
        key.modifiable = seg.flags & kSegModifiable;
        key.nullable = seg.flags & kSegNullKey;
      } else if ((seg.flags & kKeyLevelFlags) != (key.segments.front().flags & kKeyLevelFlags)) {
        return RM_BAD_KEY_LENGTH;  // the segments of one key disagree on the key's attributes
      }
      key.length += seg.length;
      if (key.length > kMaxKeyLength) return RM_BAD_KEY_LENGTH;
      if (seg.flags & kSegAlternate) spec.hasCollating = true;
      key.segments.push_back(seg);
      if (!(seg.flags & kSegContinued)) break;
    }
    spec.keys.push_back(std::move(key));
  }
  // The collating block is read only when some segment asked for alternate collating. It holds a
  // signature byte, an 8-byte name at offset 1 and 256 weights at offset 9.
  if (spec.hasCollating) {
    if (at + kCollatingBlockSize > size) return RM_DATA_BUFFER_TOO_SHORT;
    if (data[at] != kCollatingSignature) return RM_BAD_KEY_LENGTH;
    spec.collatingName.assign(reinterpret_cast<const char*>(data + at + 1), 8);
    std::memcpy(spec.weights, data + at + 9, 256);
    at += kCollatingBlockSize;
  }
  used = at;
  return RM_OK;
}

// The collating name and weights go out only when the spec has them. The record count and the
// distinct counts are passed through to rmspec untouched.
std::string SerializeFileSpec(const FileSpec& spec, uint32_t records, const std::vector<uint32_t>& distinct) {
  rmspec::Spec out;
  out.recordLength = spec.recordLength;
  out.pageSize = spec.pageSize;
  out.fileFlags = spec.fileFlags;
  for (const Key& key : spec.keys) {
    rmspec::Key& segments = out.keys.emplace_back();
    for (const Segment& seg : key.segments) segments.push_back({seg.position, seg.length, seg.flags});
  }
  if (spec.hasCollating) {
    out.collatingName = spec.collatingName;
    out.weights.assign(reinterpret_cast<const char*>(spec.weights), 256);
  }
  return rmspec::Bytes(out, records, distinct);
}

// The segments are joined in key order, so the value is key.length bytes long even when the
// segments lie apart or out of order in the record.
std::string KeyValue(const Key& key, const uint8_t* record) {
  std::string value;
  value.reserve(key.length);
  for (const Segment& seg : key.segments)
    value.append(reinterpret_cast<const char*>(record + seg.position - 1), seg.length);
  return value;
}

// `value` must hold key.length bytes, as KeyValue gives them. Each segment is changed in place
// within a copy.
std::string CollatingForm(const FileSpec& spec, const Key& key, const uint8_t* value) {
  std::string form(reinterpret_cast<const char*>(value), key.length);
  size_t at = 0;
  for (const Segment& seg : key.segments) {
    char* p = form.data() + at;
    if (seg.flags & kSegBinary) {
      // Reverses the segment, so its last byte leads the comparison. For example, 01 02 becomes 02
      // 01.
      for (size_t i = 0, j = seg.length - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
    } else if ((seg.flags & kSegAlternate) && spec.hasCollating) {
      for (size_t i = 0; i < seg.length; ++i)
        p[i] = static_cast<char>(spec.weights[static_cast<uint8_t>(p[i])]);
    }
    // Inverting each byte reverses the order: 0x10 becomes 0xEF and sorts after 0xF0's 0x0F. This
    // follows the binary or alternate step, whichever ran.
    if (seg.flags & kSegDescending) {
      for (size_t i = 0; i < seg.length; ++i) p[i] = static_cast<char>(~static_cast<uint8_t>(p[i]));
    }
    at += seg.length;
  }
  return form;
}

// A value is null when all its bytes are 0x00 or all are spaces. "   " is null, " \0" is not.
bool IsNullValue(const Key& key, const uint8_t* value) {
  if (key.length == 0) return false;
  const uint8_t first = value[0];
  if (first != 0x00 && first != 0x20) return false;
  for (size_t i = 1; i < key.length; ++i)
    if (value[i] != first) return false;
  return true;
}

}  // namespace recmgr
