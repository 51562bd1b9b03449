// The dispatcher: RecordManagerCall's body. It decodes the operation and
// its lock bias, runs one attempt under the engine's mutex, and waits
// between attempts without it (a +100 read of a held record, a write while
// another process writes the file).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine.h"
#include "engine_operations.h"
#include "engine_state.h"
#include "recmgr.h"
#include "recmgr_settings.h"
#include "storage.h"

namespace recmgr {
namespace {

bool TakesLockBias(int op) {
  return (op >= RM_GET_EQUAL && op <= RM_GET_LAST) || op == RM_BEGIN_TRANSACTION || op == RM_GET_POSITION ||
         op == RM_GET_DIRECT;
}

thread_local std::string faultReason;

}  // namespace

const std::string& LastFaultReason() { return faultReason; }
void SetFaultReason(const std::string& reason) { faultReason = reason; }

int BusyTimeoutMs() { return ProcessSetting(Setting("RECMGR_BUSY_TIMEOUT_MS")); }

namespace {

// The operations on an open block.
int16_t RunOperation(Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber) {
  switch (op) {
    case RM_INSERT:
      return DoInsert(e, h, b, keyNumber);
    case RM_UPDATE:
      return DoUpdate(e, h, b);
    case RM_DELETE:
      return DoDelete(e, h);
    case RM_STAT:
      return DoStat(h, b);
    case RM_GET_POSITION:
      return DoGetPosition(h, b);
    case RM_GET_DIRECT:
      return DoGetDirect(e, h, lockBias, b, keyNumber);
    case RM_SET_OWNER:
      return DoSetOwner(e, h, b, keyNumber, false);
    case RM_CLEAR_OWNER:
      return DoSetOwner(e, h, b, keyNumber, true);
    default:
      return DoRead(e, h, op, lockBias, b, keyNumber);
  }
}

struct SavedPosition {
  Handle::Pos pos;
  int keyNumber, edge;
  int64_t id;
  bool ckNull;
  std::string ck, record;
};

SavedPosition SavePosition(const Handle& h) {
  return {h.pos, h.keyNumber, h.edge, h.id, h.ckNull, h.ck, h.record};
}

void RestorePosition(Handle& h, const SavedPosition& p) {
  h.pos = p.pos;
  h.keyNumber = p.keyNumber;
  h.edge = p.edge;
  h.id = p.id;
  h.ckNull = p.ckNull;
  h.ck = p.ck;
  h.record = p.record;
}

// On a storage that reads a snapshot an operation runs against the file as
// it is now, and runs again when the file was written while it ran (what it
// read may mix old and new pages).
int16_t RunOnFreshFile(Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber) {
  StoredFile& f = *h.file;
  if (!f.Snapshot()) return RunOperation(e, h, op, lockBias, b, keyNumber);
  constexpr int kAttempts = 5;
  int16_t status = RM_OK;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (const int16_t refreshed = f.Refresh(); refreshed != RM_OK) return refreshed;
    const SavedPosition saved = SavePosition(h);
    status = RunOperation(e, h, op, lockBias, b, keyNumber);
    if (!f.Stale()) return status;
    RestorePosition(h, saved);
  }
  return status == RM_OK ? int16_t{RM_FILE_LOCKED} : status;
}

// One attempt of an operation, under the engine's mutex.
int16_t DispatchLocked(int op, int lockBias, void* positionBlock, const Buffers& b, int8_t keyNumber) {
  Engine& e = TheEngine();
  switch (op) {
    case RM_OPEN:
      return DoOpen(e, positionBlock, b, keyNumber);
    case RM_OPEN_FILES:
      return DoOpenFiles(e, b);
    case RM_CREATE:
      return DoCreate(e, b, keyNumber);
    case RM_RESET:
      return DoReset(e);
    case RM_BEGIN_TRANSACTION:
      if (e.transaction) return RM_TRANSACTION_ERROR;
      e.transaction = true;
      return RM_OK;
    case RM_END_TRANSACTION:
      return EndTransaction(e, true);
    case RM_ABORT_TRANSACTION:
      return EndTransaction(e, false);
    default:
      break;
  }
  const bool known = op == RM_CLOSE || op == RM_INSERT || op == RM_UPDATE || op == RM_DELETE ||
                     (op >= RM_GET_EQUAL && op <= RM_GET_LAST) || op == RM_STAT || op == RM_GET_POSITION ||
                     op == RM_GET_DIRECT || op == RM_UNLOCK || op == RM_SET_OWNER || op == RM_CLEAR_OWNER;
  if (!known) return RM_INVALID_OPERATION;
  Handle* h = FindHandle(e, positionBlock);
  if (!h) return RM_FILE_NOT_OPEN;
  switch (op) {
    case RM_CLOSE:
      if (h->file->inTransaction && h->file->refs == 1) return RM_TRANSACTION_ERROR;
      CloseHandle(e, h);
      ClearBlock(positionBlock);
      return RM_OK;
    case RM_UNLOCK:
      h->ReleaseLock();
      return RM_OK;
    default:
      return RunOnFreshFile(e, *h, op, lockBias, b, keyNumber);
  }
}

}  // namespace

int16_t Dispatch(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                 void* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
  int op = operation;
  int lockBias = 0;
  if (op >= RM_LOCK_NOWAIT && TakesLockBias(op - RM_LOCK_NOWAIT)) {
    lockBias = RM_LOCK_NOWAIT;
    op -= RM_LOCK_NOWAIT;
  } else if (op >= RM_LOCK_WAIT && TakesLockBias(op - RM_LOCK_WAIT)) {
    lockBias = RM_LOCK_WAIT;
    op -= RM_LOCK_WAIT;
  }
  faultReason.clear();
  Buffers b;
  b.data = static_cast<uint8_t*>(dataBuffer);
  b.dataLength = dataLength;
  b.dataCap = (dataBuffer && dataLength) ? *dataLength : 0;
  b.key = static_cast<uint8_t*>(keyBuffer);
  b.keyLength = keyLength;

  // A +100 read of a record that another process holds waits here, between
  // attempts, without the engine's mutex: other threads' calls go on, and
  // each attempt finds the block and its record afresh.
  // So does a write while another process writes the file, up to the busy
  // timeout.
  std::chrono::steady_clock::time_point busySince{};  // set at the first busy answer only
  for (int delayMs = 1;; delayMs = std::min(2 * delayMs, kLockPollMaxMs)) {
    int16_t status;
    {
      std::lock_guard<std::mutex> guard(EngineMutex());
      status = DispatchLocked(op, lockBias, positionBlock, b, keyNumber);
    }
    if (status == kWriteStalled) {
      busySince = {};  // the busy timeout counts from the end of the stall
    } else if (status == kWriteBusy) {
      const auto now = std::chrono::steady_clock::now();
      if (busySince == std::chrono::steady_clock::time_point{}) busySince = now;
      if (now - busySince >= std::chrono::milliseconds(BusyTimeoutMs())) return RM_FILE_LOCKED;
    } else if (status != kMustWait) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
}

}  // namespace recmgr
