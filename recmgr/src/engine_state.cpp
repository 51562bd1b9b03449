// The engine's open files (engine_state.h).
#include "engine_state.h"

#include <cstring>

#include "os.h"
#include "recmgr.h"

namespace recmgr {
namespace {

constexpr uint8_t kBlockMagic[8] = {'R', 'M', 'P', 'B', 0x5A, 0xC3, 0x01, 0x00};

// This process's id (os.h keeps it: a walk of a list makes one call a
// record); a forked child's differs from the table's.
pid_t ThisProcess() { return static_cast<pid_t>(os::ProcessId()); }

}  // namespace

std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

Engine& TheEngine() {
  static Engine* engine = new Engine;  // lives for the process; never destroyed at exit
  const pid_t now = ThisProcess();
  if (engine->pid != now) {
    // A forked child inherits the parent's table: its connections and locks
    // belong to the parent, so they are dropped without being used.
    for (auto& h : engine->handles)
      if (h && h->locks) h->locks->Forget();
    for (auto& h : engine->handles)
      if (h) h->locks.release();  // NOLINT: forgotten, never destroyed here
    for (auto& f : engine->files) f->Abandon();
    engine->handles.clear();
    engine->files.clear();
    AbandonStoragesInChild();
    engine->transaction = false;
    engine->pid = now;
  }
  return *engine;
}

Handle* FindHandle(Engine& e, const void* block) {
  if (!block) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (std::memcmp(b, kBlockMagic, sizeof kBlockMagic) != 0) return nullptr;
  const uint32_t index = Get32(b + 8);
  const uint32_t generation = Get32(b + 12);
  if (Get32(b + 16) != static_cast<uint32_t>(e.pid)) return nullptr;
  if (index >= e.handles.size() || !e.handles[index]) return nullptr;
  Handle* h = e.handles[index].get();
  return h->generation == generation ? h : nullptr;
}

void WriteBlock(void* block, uint32_t index, uint32_t generation, pid_t pid) {
  uint8_t* b = static_cast<uint8_t*>(block);
  std::memset(b, 0, RM_POSITION_BLOCK_SIZE);
  std::memcpy(b, kBlockMagic, sizeof kBlockMagic);
  Put32(b + 8, index);
  Put32(b + 12, generation);
  Put32(b + 16, static_cast<uint32_t>(pid));
}

void ReleaseFile(Engine& e, StoredFile* f) {
  if (--f->refs > 0) return;
  for (auto it = e.files.begin(); it != e.files.end(); ++it)
    if (it->get() == f) {
      e.files.erase(it);
      return;
    }
}

void CloseHandle(Engine& e, Handle* h) {
  h->ReleaseLock();
  if (h->locks) h->locks->Close();
  h->locks.reset();
  StoredFile* f = h->file;
  for (auto& slot : e.handles)
    if (slot.get() == h) slot.reset();
  ReleaseFile(e, f);
}

void ClearBlock(void* block) { std::memset(block, 0, sizeof kBlockMagic); }

StoredFile* FindOpenFile(Engine& e, const std::string& identity) {
  for (auto& f : e.files)
    if (f->identity == identity) return f.get();
  return nullptr;
}

}  // namespace recmgr
