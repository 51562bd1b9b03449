// A writer for the failover tests: commits numbered records, one transaction
// each, into a file whose key 0 is the number (8 bytes, unsigned binary,
// most significant first), and logs every outcome on standard output:
//
//   ack N MS        record N committed (End Transaction answered 0)
//   fail N OP S MS  an operation (insert, begin, end) for N answered S; N is tried again
//   landed N MS     a retry of N found it there: the cut commit had landed
//   done COUNT MS   after --count records, or --seconds
//
// MS is the monotonic clock (CLOCK_MONOTONIC), in milliseconds. Usage:
//   failover_writer FILE [--from N] [--count N] [--seconds S]
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recmgr.h"

namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr uint32_t kRecordLength = 16;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: failover_writer FILE [--from N] [--count N] [--seconds S]\n");
    return 2;
  }
  std::string path = argv[1];
  uint64_t from = 1, count = UINT64_MAX;
  double seconds = 1e9;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--from")) from = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--count")) count = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::strtod(argv[i + 1], nullptr);
  }
  const int64_t start = NowMs();
  const auto ms = [] { return static_cast<long long>(NowMs()); };
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  char key[255] = {};
  // The file is opened as the inquiry opens its files; an open that fails
  // (the server out of reach) is tried again.
  for (;;) {
    char owner[16] = {};
    uint32_t n = 1;
    const int16_t s = RecordManagerCall(RM_OPEN, block, owner, &n, path.data(),
                                        static_cast<uint8_t>(path.size()), RM_MODE_NORMAL);
    if (s == RM_OK) break;
    std::printf("fail 0 open %d %lld\n", s, ms());
    std::fflush(stdout);
    if (NowMs() - start > seconds * 1000) return 1;
    usleep(100000);
  }
  uint64_t acked = 0;
  for (uint64_t number = from; acked < count && NowMs() - start < seconds * 1000;) {
    uint8_t record[kRecordLength] = {};
    for (int b = 0; b < 8; ++b) record[b] = static_cast<uint8_t>(number >> (56 - 8 * b));
    std::memcpy(record + 8, "receipt", 7);
    uint32_t n = 0;
    int16_t s = RecordManagerCall(RM_BEGIN_TRANSACTION, block, nullptr, &n, nullptr, 0, 0);
    const char* op = "begin";
    if (s == RM_OK) {
      n = kRecordLength;
      s = RecordManagerCall(RM_INSERT, block, record, &n, key, sizeof key, 0);
      op = "insert";
      uint32_t z = 0;
      if (s == RM_OK) {
        s = RecordManagerCall(RM_END_TRANSACTION, block, nullptr, &z, nullptr, 0, 0);
        op = "end";
      } else {
        // The cut transaction's end says so too (95); either way it is over.
        RecordManagerCall(RM_ABORT_TRANSACTION, block, nullptr, &z, nullptr, 0, 0);
      }
    }
    if (s == RM_OK) {
      std::printf("ack %llu %lld\n", static_cast<unsigned long long>(number), ms());
      ++acked;
      ++number;
    } else if (s == RM_DUPLICATE_KEY && !std::strcmp(op, "insert")) {
      std::printf("landed %llu %lld\n", static_cast<unsigned long long>(number), ms());
      ++number;
    } else {
      std::printf("fail %llu %s %d %lld\n", static_cast<unsigned long long>(number), op, s, ms());
      usleep(20000);
    }
    std::fflush(stdout);
  }
  std::printf("done %llu %lld\n", static_cast<unsigned long long>(acked), ms());
  std::fflush(stdout);
  uint32_t n = 0;
  RecordManagerCall(RM_CLOSE, block, nullptr, &n, nullptr, 0, 0);
  return 0;
}
