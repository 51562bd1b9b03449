// The engine's operations on an open file or the process's transaction, as
// the dispatcher (engine_dispatch.cpp) calls them under the engine's mutex,
// and the write scope rmutil's work shares. Internal to the engine's files.
#ifndef RECMGR_ENGINE_OPERATIONS_H
#define RECMGR_ENGINE_OPERATIONS_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "engine.h"
#include "engine_state.h"
#include "recmgr.h"
#include "storage.h"

namespace recmgr {

// Internal answer of a +100 read whose record another process holds: the
// call waits outside the engine's mutex and tries again. Never returned.
constexpr int16_t kMustWait = -1;
// The longest pause between attempts of a call that waits.
constexpr int kLockPollMaxMs = 20;

// The caller's buffers, with their offered sizes.
struct Buffers {
  uint8_t* data = nullptr;
  uint32_t* dataLength = nullptr;
  uint32_t dataCap = 0;
  uint8_t* key = nullptr;
  uint8_t keyLength = 0;

  void SetReturned(uint32_t n) const {
    if (dataLength) *dataLength = n;
  }
  // Copies a record or answer out; 22 when the buffer is shorter.
  int16_t PutData(const void* src, size_t n) const {
    const size_t take = n < dataCap ? n : dataCap;
    if (take > 0 && data) std::memcpy(data, src, take);
    SetReturned(static_cast<uint32_t>(take));
    return take < n ? RM_DATA_BUFFER_TOO_SHORT : RM_OK;
  }
  void PutKey(const std::string& value) const {
    if (key && !value.empty()) std::memcpy(key, value.data(), value.size());
  }
};

// ---------------------------------------------------------------------------
// Writes: one transaction per operation, or a savepoint inside the process's
// transaction.

class WriteScope {
 public:
  WriteScope(Engine& e, StoredFile& f) : e_(e), f_(f) {}
  ~WriteScope() {
    if (begun_ && !done_) f_.EndWrite(false);
  }
  // May answer kWriteBusy or kWriteStalled: the operation then ends with nothing done, and
  // the dispatcher runs it again after a pause without the mutex.
  int16_t Begin() {
    const int16_t status = f_.BeginWrite(e_.transaction);
    begun_ = status == RM_OK;
    return status;
  }
  // For the bulk work of rmutil: waits here, up to the busy timeout.
  int16_t BeginWaiting() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs());
    for (int delayMs = 1;; delayMs = std::min(2 * delayMs, kLockPollMaxMs)) {
      const int16_t status = Begin();
      if (status == kWriteStalled) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs());
      } else if (status != kWriteBusy) {
        return status;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        return RM_FILE_LOCKED;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
  }
  int16_t Commit() {
    const int16_t status = f_.EndWrite(true);
    done_ = status == RM_OK;
    return status;
  }

 private:
  Engine& e_;
  StoredFile& f_;
  bool begun_ = false, done_ = false;
};

int16_t DoOpen(Engine& e, void* block, const Buffers& b, int8_t mode);
// Open Files: the data buffer holds RmOpenRequests, each opened as DoOpen
// would, in order; the opens of files on one server share a round trip.
int16_t DoOpenFiles(Engine& e, const Buffers& b);
int16_t DoCreate(Engine& e, const Buffers& b, int8_t keyNumber);
int16_t DoRead(const Engine& e, Handle& h, int op, int lockBias, const Buffers& b, int8_t keyNumber);
int16_t DoGetDirect(const Engine& e, Handle& h, int lockBias, const Buffers& b, int8_t keyNumber);
int16_t DoGetPosition(Handle& h, const Buffers& b);
int16_t DoStat(Handle& h, const Buffers& b);
int16_t DoInsert(Engine& e, Handle& h, const Buffers& b, int8_t keyNumber);
int16_t DoUpdate(Engine& e, Handle& h, const Buffers& b);
int16_t DoDelete(Engine& e, Handle& h);
int16_t DoSetOwner(Engine& e, Handle& h, const Buffers& b, int8_t keyNumber, bool clear);
int16_t EndTransaction(Engine& e, bool commit);
int16_t DoReset(Engine& e);

}  // namespace recmgr

#endif
