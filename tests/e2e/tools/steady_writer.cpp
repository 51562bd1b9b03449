// A writer for the round-trip tests: inserts copies of FILE's first record
// whose first two bytes are B1 and B2 (another estate's code, far from the
// estates read), PER_SECOND a second, each insert a commit of its own, until
// it is killed. Prints "writing" once the first insert is committed, and
// "fail S" for an insert that failed.
//   steady_writer FILE B1 B2 PER_SECOND
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recmgr.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: steady_writer FILE B1 B2 PER_SECOND\n");
    return 2;
  }
  std::string path = argv[1];
  const int perSecond = std::atoi(argv[4]);
  if (perSecond <= 0) return 2;
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  char owner[16] = {};
  uint32_t n = 1;
  if (int16_t s = RecordManagerCall(RM_OPEN, block, owner, &n, path.data(), static_cast<uint8_t>(path.size()),
                                    RM_MODE_NORMAL);
      s != RM_OK) {
    std::printf("fail %d\n", s);
    return 1;
  }
  uint8_t record[1536] = {};
  char key[255] = {};
  uint32_t length = sizeof record;
  if (int16_t s = RecordManagerCall(RM_GET_FIRST, block, record, &length, key, sizeof key, 0); s != RM_OK) {
    std::printf("fail %d\n", s);
    return 1;
  }
  record[0] = static_cast<uint8_t>(std::strtol(argv[2], nullptr, 0));
  record[1] = static_cast<uint8_t>(std::strtol(argv[3], nullptr, 0));
  const long pauseNs = 1000000000L / perSecond;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (bool first = true;; first = false) {
    uint32_t l = length;
    const int16_t s = RecordManagerCall(RM_INSERT, block, record, &l, key, sizeof key, 0);
    if (s != RM_OK) std::printf("fail %d\n", s);
    if (first && s == RM_OK) std::printf("writing\n");
    std::fflush(stdout);
    next.tv_nsec += pauseNs;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}
