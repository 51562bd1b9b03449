// The pieces the open-file table and the record operations share: the
// buffers of a record manager call, the copies between a slot's record area
// and them, and the file's layout as Stat reports it. Internal to the
// records layer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "records/record_manager.h"
#include "records/records_state.h"

namespace records::internal {

constexpr int KeyBufferSize = 256;
constexpr int SegmentSpecSize = 16;
constexpr int FirstSegmentOffset = 16;

using DataBuffer = std::array<uint8_t, DataBufferSize>;
using KeyBuffer = std::array<uint8_t, KeyBufferSize>;

// Flag bits of a key segment.
constexpr uint16_t SegmentUnsigned = RM_SEG_BINARY;
constexpr uint16_t SegmentContinues = RM_SEG_CONTINUED;
constexpr uint16_t SegmentAlternate = RM_SEG_ALTERNATE;

inline int16_t Call(uint16_t operation, DataFileSlot& slot, void* data, uint32_t* dataLength, void* key,
                    uint8_t keyLength, int8_t keyNumber) {
  return ActiveRecordManager().Call(operation, slot.PositionBlock.data(), data, dataLength, key, keyLength,
                                    keyNumber);
}

inline DataBuffer BlankData() {
  DataBuffer data;
  data.fill(' ');
  return data;
}

inline uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Valid bytes of a returned buffer: never past the buffer, whatever the
// record manager reports.
inline std::size_t Returned(uint32_t dataLength) { return std::min<std::size_t>(dataLength, DataBufferSize); }

// The record area of a slot as sent: its first RecordLength bytes, blanks
// after them up to the buffer's size.
inline DataBuffer RecordData(const DataFileSlot& slot) {
  DataBuffer data = BlankData();
  if (slot.RecordBuffer != nullptr) {
    std::size_t n = std::min({static_cast<std::size_t>(std::max<int32_t>(slot.RecordLength, 0)),
                              slot.RecordBuffer->size(), data.size()});
    std::memcpy(data.data(), slot.RecordBuffer->data(), n);
  }
  return data;
}

// Copies a returned record into the slot's area: no more than the manager
// returned, RecordLength, or the area holds.
inline void StoreRecord(DataFileSlot& slot, const DataBuffer& data, uint32_t dataLength) {
  if (slot.RecordBuffer == nullptr) return;
  std::size_t n =
      std::min({Returned(dataLength), static_cast<std::size_t>(std::max<int32_t>(slot.RecordLength, 0)),
                slot.RecordBuffer->size()});
  std::memcpy(slot.RecordBuffer->data(), data.data(), n);
}

// The returned key read up to its first NUL byte, cut to the current key's
// length.
inline void StoreKeyToNul(DataFileSlot& slot, const KeyBuffer& key) {
  std::size_t n = 0;
  while (n < key.size() && key[n] != 0) ++n;
  n = std::min(n, slot.KeyValue.size());
  slot.KeyValue.assign(reinterpret_cast<const char*>(key.data()), n);
}

// The file's layout as Stat reports it.
struct FileLayout {
  int16_t Status = 0;
  DataBuffer Data{};
  std::size_t Length = 0;  // valid bytes of Data
  int32_t RecordLength = 0;
  int32_t KeyCount = 0;

  // Flags and length of the segment specification at an offset; false when
  // it lies outside the returned data.
  bool Segment(std::size_t offset, uint16_t& flags, uint16_t& length) const {
    if (offset + SegmentSpecSize > Length) return false;
    length = ReadU16(&Data[offset + 2]);
    flags = ReadU16(&Data[offset + 4]);
    return true;
  }

  // Offset of the first segment of a key, or of the collating block for
  // key = KeyCount; 0 when the specifications end before it.
  std::size_t KeyOffset(int32_t key) const {
    std::size_t offset = FirstSegmentOffset;
    for (int32_t k = 0; k < key; ++k) {
      uint16_t flags = 0, length = 0;
      do {
        if (!Segment(offset, flags, length)) return 0;
        offset += SegmentSpecSize;
      } while (flags & SegmentContinues);
    }
    return offset;
  }
};

inline FileLayout IssueStat(DataFileSlot& slot) {
  FileLayout layout;
  layout.Data = BlankData();
  uint32_t dataLength = DataBufferSize;
  KeyBuffer key;
  key.fill(' ');
  layout.Status = Call(OpStat, slot, layout.Data.data(), &dataLength, key.data(), 255, 0);
  if (layout.Status != StatusOk) return layout;
  layout.Length = Returned(dataLength);
  if (layout.Length < 6) return layout;
  layout.RecordLength = ReadU16(&layout.Data[0]);
  layout.KeyCount = ReadU16(&layout.Data[4]);
  return layout;
}

// The layout the open read and the slot keeps (see DataFileSlot::Layout).
inline FileLayout KeptLayout(const DataFileSlot& slot) {
  FileLayout layout;
  layout.Data = BlankData();
  layout.Length = std::min(slot.Layout.size(), layout.Data.size());
  std::memcpy(layout.Data.data(), slot.Layout.data(), layout.Length);
  if (layout.Length < 6) return layout;
  layout.RecordLength = ReadU16(&layout.Data[0]);
  layout.KeyCount = ReadU16(&layout.Data[4]);
  return layout;
}

// Length of a key: the total of its segments' lengths; 0 for a key the
// file does not define.
inline int16_t KeyLength(const FileLayout& layout, int16_t keyNumber) {
  if (keyNumber < 0 || keyNumber >= layout.KeyCount) return 0;
  std::size_t offset = layout.KeyOffset(keyNumber);
  if (offset == 0) return 0;
  int32_t sum = 0;
  uint16_t flags = 0, length = 0;
  do {
    if (!layout.Segment(offset, flags, length)) return 0;
    sum += length;
    offset += SegmentSpecSize;
  } while (flags & SegmentContinues);
  return static_cast<int16_t>(std::min<int32_t>(sum, KeyBufferSize - 1));
}

}  // namespace records::internal
