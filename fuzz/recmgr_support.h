// Calls of the record manager the fuzz targets share.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "recmgr.h"
#include "unload.h"

namespace fuzzsupport {

// A fresh, empty directory of the target's own under the scratch directory.
inline std::filesystem::path FreshDir(const std::string& name) {
  const std::filesystem::path dir = ScratchDir() / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

struct DataFile {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  bool open = false;

  int16_t Open(const std::string& path, int8_t mode) {
    std::string key = path;
    char owner[16] = {};
    uint32_t n = 1;
    const int16_t s =
        RecordManagerCall(RM_OPEN, block, owner, &n, key.data(), static_cast<uint8_t>(key.size()), mode);
    open = s == RM_OK;
    return s;
  }
  void Close() {
    if (!open) return;
    uint32_t n = 0;
    RecordManagerCall(RM_CLOSE, block, nullptr, &n, nullptr, 0, 0);
    open = false;
  }
  ~DataFile() { Close(); }

  // The Stat answer: the creation specification with the counts.
  int16_t Stat(std::string& out) {
    out.assign(8192, '\0');
    std::string key(255, ' ');
    uint32_t n = static_cast<uint32_t>(out.size());
    const int16_t s = RecordManagerCall(RM_STAT, block, out.data(), &n, key.data(), 255, 0);
    out.resize(s == RM_OK ? n : 0);
    return s;
  }

  // Every record along key 0, at most `limit`, in unload format.
  int16_t Save(std::string& out, uint16_t recordLength, size_t limit = 100000) {
    out.clear();
    std::vector<char> data(recordLength ? recordLength : 1);
    char key[256];
    for (uint16_t op = RM_GET_FIRST; limit-- > 0; op = RM_GET_NEXT) {
      uint32_t n = static_cast<uint32_t>(data.size());
      const int16_t s = RecordManagerCall(op, block, data.data(), &n, key, 255, 0);
      if (s == RM_END_OF_FILE) return RM_OK;
      if (s != RM_OK) return s;
      recmgr::AppendUnloadRecord(out, data.data(), n);
    }
    return RM_OK;
  }
};

// Creates `path` from the creation specification bytes.
inline int16_t Create(const std::string& path, std::string spec, bool replace = false) {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  std::string key = path;
  uint32_t n = static_cast<uint32_t>(spec.size());
  return RecordManagerCall(RM_CREATE, block, spec.data(), &n, key.data(), static_cast<uint8_t>(key.size()),
                           replace ? 0 : -1);
}

// The records of an unload text, or false with the fault.
inline bool ParseUnload(std::string_view bytes, std::vector<std::string>& records, std::string& fault) {
  records.clear();
  std::FILE* in =
      bytes.empty() ? std::tmpfile() : ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!in) std::abort();
  recmgr::UnloadReader reader(in);
  std::string record;
  bool ok = true;
  while (reader.Next(record, fault)) records.push_back(record);
  ok = fault.empty();
  std::fclose(in);
  return ok;
}

// Drops what the engine keeps of this process's files.
inline void ResetRecordManager() {
  uint8_t scratch[RM_POSITION_BLOCK_SIZE] = {};
  uint32_t n = 0;
  RecordManagerCall(RM_RESET, scratch, nullptr, &n, nullptr, 0, 0);
}

}  // namespace fuzzsupport
