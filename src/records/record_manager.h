// The record manager as the file-access layer sees it: one call of the
// library's entry point, behind an interface that a test can replace with a
// recorder of calls.
#pragma once

#include <cstdint>

#include "recmgr.h"

namespace records {

// Operation codes of the record manager used by the layer, by the library's own names.
enum : uint16_t {
  OpOpen = RM_OPEN,
  OpOpenFiles = RM_OPEN_FILES,
  OpGetEqual = RM_GET_EQUAL,
  OpGetNext = RM_GET_NEXT,
  OpGetPrevious = RM_GET_PREVIOUS,
  OpGetGreater = RM_GET_GREATER,
  OpGetGreaterOrEqual = RM_GET_GREATER_OR_EQUAL,
  OpGetLess = RM_GET_LESS,
  OpGetLessOrEqual = RM_GET_LESS_OR_EQUAL,
  OpCreate = RM_CREATE,
  OpStat = RM_STAT,
  OpGetPosition = RM_GET_POSITION,
  OpGetDirect = RM_GET_DIRECT,
  OpReset = RM_RESET,
};

// Added to a read operation when the file's lock mode is not 0: lock the
// record read, without waiting in the record manager.
constexpr uint16_t LockBias = RM_LOCK_NOWAIT;

// Statuses of the record manager that the layer tests, sets or passes on.
enum : int16_t {
  StatusOk = RM_OK,
  StatusFileNotOpen = RM_FILE_NOT_OPEN,
  StatusFileNotFound = RM_FILE_NOT_FOUND,
  StatusDataBufferTooShort = RM_DATA_BUFFER_TOO_SHORT,
  StatusBadRecordLength = RM_BAD_RECORD_LENGTH,
  StatusRecordLocked = RM_RECORD_LOCKED,
  StatusFileLocked = RM_FILE_LOCKED,
};

// Size of the data buffer of every call except Reset, and of a position block.
constexpr int DataBufferSize = 1536;
constexpr int PositionBlockSize = RM_POSITION_BLOCK_SIZE;

// One entry point, the shape of the library's RecordManagerCall.
class RecordManager {
 public:
  virtual ~RecordManager() = default;
  virtual int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                       void* keyBuffer, uint8_t keyLength, int8_t keyNumber) = 0;
};

// The production binding: the record manager's library.
RecordManager& LibraryRecordManager();

// The manager the layer calls: the one installed in State().Manager, or the
// library when none is installed.
RecordManager& ActiveRecordManager();

}  // namespace records
