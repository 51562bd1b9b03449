// A data file of the benchmarks, open through RecordManagerCall for as long
// as the object lives; a file that does not open ends the run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "recmgr.h"

namespace rmbench {

struct RmFile {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  // Opens dir/name.dat in the given open mode.
  RmFile(const std::string& dir, const std::string& name, int8_t mode = RM_MODE_NORMAL) {
    std::string path = dir + "/" + name + ".dat";
    char owner[5] = {};
    uint32_t n = 5;
    if (RecordManagerCall(RM_OPEN, block, owner, &n, path.data(), static_cast<uint8_t>(path.size()), mode) !=
        0)
      std::abort();
  }
  ~RmFile() {
    uint32_t n = 0;
    RecordManagerCall(RM_CLOSE, block, nullptr, &n, nullptr, 0, 0);
  }
  RmFile(const RmFile&) = delete;
  RmFile& operator=(const RmFile&) = delete;
};

}  // namespace rmbench
