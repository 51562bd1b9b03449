// The record operations on an open file: finding and skipping records
// along a key, record positions, lock modes with their waits, and keys in
// collating form.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/session.h"
#include "config/session_settings.h"
#include "console/keyboard.h"
#include "console/message_box.h"
#include "console/style.h"
#include "console/window_stack.h"
#include "platform/console.h"
#include "platform/system.h"
#include "records/data_files.h"
#include "records/slot_buffers.h"

namespace records {

using namespace internal;

namespace {

// The operations that take a lock mode's bias: the set the record manager's
// dispatcher takes one on (the reads along a key, the reads by position and
// the start of a transaction). Only reads along a key come here.
bool IsLockBiased(uint16_t operation) {
  // Treats every operation code from RM_GET_EQUAL to RM_GET_LAST as a read along a key. It relies
  // on those codes forming one contiguous range in the record manager's numbering.
  return (operation >= RM_GET_EQUAL && operation <= RM_GET_LAST) || operation == RM_BEGIN_TRANSACTION ||
         operation == RM_GET_POSITION || operation == RM_GET_DIRECT;
}

// Both the record-locked and the file-locked status start the wait in RecordOperation. Any other
// status ends it.
bool IsLockStatus(int16_t status) { return status == StatusRecordLocked || status == StatusFileLocked; }

}  // namespace

// Any language code other than the three listed gets the last text.
std::string LockMessageText(const std::string& languageCode) {
  if (languageCode == "SPA") return "FICHERO BLOQUEADO. ESPERE UN MOMENTO.";
  if (languageCode == "GLG") return "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO.";
  if (languageCode == "OCI") return "FICH\xD4R BLOQUEJAT. ESPERATZ UN MOMENT.";
  return "FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
}

// The record read lands in the slot through StoreRecord. The key buffer the manager hands back
// replaces KeyValue, so the next operation continues from where this one left the file.
int16_t RecordOperation(int16_t slotNumber, uint16_t operation) {
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  // The bias is added once, before the loop, so every retry sends the same biased code.
  if (IsLockBiased(operation) && slot.LockMode != 0) operation = static_cast<uint16_t>(operation + LockBias);
  int attempts = 0;
  int16_t status = 0;
  for (;;) {
    // attempts stops at 2, so the message appears only on the second pass, after the first locked
    // attempt. The PopWindow at the end runs only when it was shown.
    if (attempts == 1) console::ShowMessage(24, LockMessageText(config::SessionSettings().LanguageCode));
    DataBuffer data = RecordData(slot);
    // A negative record length is sent as 0.
    uint32_t dataLength = static_cast<uint32_t>(std::max<int32_t>(slot.RecordLength, 0));
    KeyBuffer key;
    uint8_t fill = ' ';
    // Bytes past the sent key length are padded: 0 for the greater reads, 0xFF for the less reads,
    // and spaces for the others.
    if (operation == OpGetGreater || operation == OpGetGreaterOrEqual) fill = 0;
    if (operation == OpGetLess || operation == OpGetLessOrEqual) fill = 0xFF;
    key.fill(fill);
    // The key value is cut to leave the key buffer's last byte unused.
    const std::size_t keyLength = std::min<std::size_t>(slot.KeyValue.size(), KeyBufferSize - 1);
    std::memcpy(key.data(), slot.KeyValue.data(), keyLength);
    status = Call(operation, slot, data.data(), &dataLength, key.data(), static_cast<uint8_t>(keyLength),
                  static_cast<int8_t>(slot.KeyNumber));
    StoreRecord(slot, data, dataLength);
    // The key is read back at the sent length even when the call fails.
    slot.KeyValue.assign(reinterpret_cast<const char*>(key.data()), keyLength);
    // Only lock mode 1 waits. Mode 2 returns the lock status to the caller at once.
    if (IsLockStatus(status) && slot.LockMode == 1) {
      // With RandomUnit at 0.25 the wait is int(1 + 2500 + 0.5) = 2501 ms.
      platform::SleepMs(static_cast<int>(1 + 10000 * platform::RandomUnit() + 0.5));
      if (attempts < 2) ++attempts;
      continue;
    }
    break;
  }
  if (attempts != 0) console::PopWindow();
  return status;
}

int16_t FindRecord(int16_t fileId, int16_t keyNumber, std::string keyValue, int16_t mode) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) return StatusFileNotOpen;
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  // The key's length, from the layout the open read.
  const int16_t keyLength = KeyLength(KeptLayout(slot), keyNumber);
  if (keyLength == 0) return StatusNoSuchKey;
  slot.KeyNumber = keyNumber;
  // With a key length of 4, "AB" becomes "AB\0\0" and "ABCDEF" becomes "ABCD".
  keyValue.resize(static_cast<std::size_t>(keyLength), '\0');
  slot.KeyValue = std::move(keyValue);
  // For example, mode 0 sends GetEqual, mode 5 sends GetGreaterOrEqual and mode -1 sends
  // GetLessOrEqual.
  uint16_t operation = mode == 0 ? OpGetEqual : mode > 0 ? OpGetGreaterOrEqual : OpGetLessOrEqual;
  int16_t status = RecordOperation(slotNumber, operation);
  if (status == StatusDataBufferTooShort) status = StatusOk;
  return status;
}

// A count of -3 makes two GetPrevious calls here with a scratch buffer. The third goes through
// RecordOperation, so only the last move gets the lock bias, the lock wait and the record area.
int16_t SkipRecords(int16_t fileId, int16_t count) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) return StatusFileNotOpen;
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  const uint16_t operation = count < 0 ? OpGetPrevious : OpGetNext;
  int16_t status = StatusOk;
  int n = count < 0 ? -static_cast<int>(count) : count;
  KeyBuffer key{};
  // The loop stops at the first status other than success, and the final move is then skipped.
  while (n > 1 && status == StatusOk) {
    DataBuffer data = BlankData();
    uint32_t dataLength = DataBufferSize;
    uint8_t keyLength = 0;
    while (keyLength < KeyBufferSize - 1 && key[keyLength] != 0) ++keyLength;
    status = Call(operation, slot, data.data(), &dataLength, key.data(), keyLength,
                  static_cast<int8_t>(slot.KeyNumber));
    StoreKeyToNul(slot, key);
    if (status == StatusDataBufferTooShort) status = StatusOk;
    --n;
  }
  if (n != 0 && status == StatusOk) {
    status = RecordOperation(slotNumber, operation);
    if (status == StatusDataBufferTooShort) status = StatusOk;
  }
  return status;
}

// Neither branch goes through RecordOperation, so no lock bias or lock wait applies.
int32_t RecordPosition(int16_t fileId, int32_t position) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) return 0;
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  DataBuffer data = BlankData();
  uint32_t dataLength = DataBufferSize;
  if (position == 0) {
    std::memset(data.data(), 0, 4);
    uint8_t key[4] = {0, 0, 0, 0};
    int16_t status = Call(OpGetPosition, slot, data.data(), &dataLength, key, 0, 0);
    if (status != StatusOk) return 0;
    // The position comes back as four little-endian bytes.
    uint32_t value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                     (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return static_cast<int32_t>(value);
  }
  const auto bits = static_cast<uint32_t>(position);
  // The position is written little-endian, so 0x00012345 becomes the bytes 45 23 01 00.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(bits >> (8 * i));
  KeyBuffer key{};
  int16_t status =
      Call(OpGetDirect, slot, data.data(), &dataLength, key.data(), 0, static_cast<int8_t>(slot.KeyNumber));
  StoreKeyToNul(slot, key);
  if (status == StatusDataBufferTooShort) status = StatusOk;
  // The key is stored whatever the status, but the record area changes only on success.
  if (status == StatusOk) StoreRecord(slot, data, dataLength);
  return status;
}

// Commands run left to right. "+A" saves the current mode and then sets mode 1, and a later "-"
// brings the saved mode back.
void SetLockMode(int16_t fileId, std::string_view command, int16_t& status) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) {
    status = StatusFileNotOpen;
    return;
  }
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  std::string& stack = State().LockModeStack;
  for (char c : command) {
    switch (c) {
      case 'D':
      case 'd':
        slot.LockMode = 0;
        break;
      case 'A':
      case 'a':
        slot.LockMode = 1;
        break;
      case 'B':
      case 'b':
        slot.LockMode = 2;
        break;
      case '+':
        // The stack is shared by every file and holds pairs of slot number and mode.
        stack.push_back(static_cast<char>(slotNumber));
        stack.push_back(static_cast<char>(slot.LockMode));
        break;
      case '-':
        // The search runs from the newest pair, so nested saves are restored in reverse order.
        // With no pair for this slot, the mode stays as it is.
        for (std::size_t pair = stack.size() / 2; pair-- > 0;) {
          if (static_cast<uint8_t>(stack[2 * pair]) == slotNumber) {
            slot.LockMode = static_cast<uint8_t>(stack[2 * pair + 1]);
            stack.erase(2 * pair, 2);
            break;
          }
        }
        break;
      default:
        break;
    }
  }
}

std::string CurrentKey(int16_t fileId) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) return {};
  return CollatingKey(State().DataFileTable[slotNumber].KeyValue, fileId);
}

// The conversion follows the slot's current key number, set by the last FindRecord, not a key
// named by the caller.
std::string CollatingKey(std::string keyValue, int16_t fileId) {
  int16_t slotNumber = FindFileSlot(fileId);
  if (slotNumber < 1) return keyValue;
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  const FileLayout layout = KeptLayout(slot);
  if (slot.KeyNumber < 0 || slot.KeyNumber >= layout.KeyCount) return keyValue;
  // The weights follow the last segment specification: a signature byte and
  // an 8-byte name before them.
  const std::size_t block = layout.KeyOffset(layout.KeyCount);
  // The weights are a 256-byte table after the 9-byte header, and the whole of it must lie inside
  // the kept layout.
  const bool haveWeights = block != 0 && block + 9 + 256 <= layout.Length;
  std::size_t offset = layout.KeyOffset(slot.KeyNumber);
  if (offset == 0) return keyValue;
  std::size_t p = 0;  // 0-based position of the segment in the result
  uint16_t flags = 0, length = 0;
  do {
    if (!layout.Segment(offset, flags, length)) break;
    if (flags & SegmentUnsigned) {
      // The segment is padded with NUL and reversed in place. A 2-byte segment holding 34 12
      // becomes 12 34, so byte order follows value order.
      if (keyValue.size() < p + length) keyValue.resize(p + length, '\0');
      std::reverse(keyValue.begin() + static_cast<std::ptrdiff_t>(p),
                   keyValue.begin() + static_cast<std::ptrdiff_t>(p + length));
    } else if ((flags & SegmentAlternate) && haveWeights) {
      // Each byte is replaced by its weight. Bytes past the end of the value are not added.
      for (std::size_t i = p; i < p + length && i < keyValue.size(); ++i) {
        keyValue[i] = static_cast<char>(layout.Data[block + 9 + static_cast<uint8_t>(keyValue[i])]);
      }
    }
    p += length;
    offset += SegmentSpecSize;
  } while (flags & SegmentContinues);
  return keyValue;
}

}  // namespace records
