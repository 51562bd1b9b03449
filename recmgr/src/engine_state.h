// The engine's open files: the table of this process's position blocks and
// the files they have open, kept in one place (TheEngine) and dropped in a
// forked child. Internal to the engine's own files.
#ifndef RECMGR_ENGINE_STATE_H
#define RECMGR_ENGINE_STATE_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage.h"

namespace recmgr {

// Little-endian 32-bit numbers, as position blocks and positions hold them.
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

struct Handle {
  uint32_t generation = 0;
  StoredFile* file = nullptr;
  std::unique_ptr<OpenLocks> locks;
  int8_t mode = 0;
  bool readOnly = false;
  // The position: Current on a record, Ghost where a deleted record was
  // (Next and Previous go on from there), None after a failed positioning.
  enum class Pos { None, Current, Ghost } pos = Pos::None;
  int keyNumber = 0;
  int64_t id = 0;
  bool ckNull = false;
  std::string ck;      // collating form of the current record's key
  std::string record;  // the current record as it was read
  // After a Next that answered 9, +1 (a Previous finds the current record
  // again); after such a Previous, -1 (likewise a Next); else 0.
  int edge = 0;
  int64_t lockedId = 0;

  void ReleaseLock() {
    if (lockedId && locks) locks->Unlock(lockedId);
    lockedId = 0;
  }
};

struct Engine {
  pid_t pid = 0;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<std::unique_ptr<StoredFile>> files;
  bool transaction = false;
  uint32_t nextGeneration = 1;
};

// Held by every call for the whole of one attempt.
std::mutex& EngineMutex();

// The table, emptied first in a forked child.
Engine& TheEngine();

// The handle a position block names, or nullptr for a block that is not
// open in this process.
Handle* FindHandle(Engine& e, const void* block);
// Marks `block` as naming handle `index`.
void WriteBlock(void* block, uint32_t index, uint32_t generation, pid_t pid);
// Marks `block` as naming no handle.
void ClearBlock(void* block);

void ReleaseFile(Engine& e, StoredFile* f);
void CloseHandle(Engine& e, Handle* h);
StoredFile* FindOpenFile(Engine& e, const std::string& identity);

}  // namespace recmgr

#endif
