// A reader and a changer for the failover tests, on a file whose key 0 is a
// number (8 bytes, unsigned binary, most significant first, modifiable):
//
//   failover_reader FILE read FROM GOFILE
//     reads FROM and the record after it (which reads ahead) and Stat, and
//     prints "held NEXT RECORDS"; then waits until GOFILE exists, and prints
//     "stat RECORDS" (Stat first), then "next N N ..." (9 Get Next), then
//     "stat RECORDS" again. A failed call prints "fail OP STATUS" and ends.
//   failover_reader FILE change DELETE INSERT MOVE TO ELSEWHERE
//     deletes DELETE, inserts INSERT, moves MOVE's key to TO, inserts
//     ELSEWHERE, each tried again while it answers 95 (for up to 60 s);
//     prints "changed".
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recmgr.h"

namespace {

constexpr uint32_t kRecordLength = 16;

struct Open {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  uint8_t record[kRecordLength] = {};
  char key[255] = {};
};

void Put(uint8_t* at, uint64_t number) {
  for (int b = 0; b < 8; ++b) at[b] = static_cast<uint8_t>(number >> (56 - 8 * b));
}
uint64_t Number(const uint8_t* at) {
  uint64_t n = 0;
  for (int b = 0; b < 8; ++b) n = (n << 8) | at[b];
  return n;
}

int16_t Call(Open& f, uint16_t op, uint64_t number = 0) {
  uint32_t n = kRecordLength;
  if (op == RM_INSERT || op == RM_UPDATE) {
    std::memset(f.record, 0, sizeof f.record);
    Put(f.record, number);
    std::memcpy(f.record + 8, "receipt", 7);
  }
  if (op == RM_GET_EQUAL) Put(reinterpret_cast<uint8_t*>(f.key), number);
  return RecordManagerCall(op, f.block, f.record, &n, f.key, sizeof f.key, 0);
}

int64_t Records(Open& f, int16_t& s) {
  uint8_t stat[512] = {};
  uint32_t n = sizeof stat;
  char name[255] = {};
  s = RecordManagerCall(RM_STAT, f.block, stat, &n, name, sizeof name, 0);
  return s == RM_OK ? static_cast<int64_t>(stat[6] | stat[7] << 8 | stat[8] << 16 | uint32_t{stat[9]} << 24)
                    : -1;
}

int16_t OpenFile(Open& f, const std::string& path, int8_t mode) {
  uint32_t n = 1;
  char owner[16] = {};
  return RecordManagerCall(RM_OPEN, f.block, owner, &n, const_cast<char*>(path.c_str()),
                           static_cast<uint8_t>(path.size()), mode);
}

int Fail(const char* op, int16_t s) {
  std::printf("fail %s %d\n", op, s);
  std::fflush(stdout);
  return 1;
}

int Read(const std::string& path, uint64_t from, const std::string& go) {
  Open f;
  int16_t s = OpenFile(f, path, RM_MODE_READ_ONLY);
  if (s != RM_OK) return Fail("open", s);
  if ((s = Call(f, RM_GET_EQUAL, from)) != RM_OK) return Fail("equal", s);
  if ((s = Call(f, RM_GET_NEXT)) != RM_OK) return Fail("next", s);
  const uint64_t next = Number(f.record);
  const int64_t records = Records(f, s);
  if (s != RM_OK) return Fail("stat", s);
  std::printf("held %llu %lld\n", static_cast<unsigned long long>(next), static_cast<long long>(records));
  std::fflush(stdout);
  struct stat st {};
  while (::stat(go.c_str(), &st) != 0) usleep(20000);
  std::printf("stat %lld\n", static_cast<long long>(Records(f, s)));
  std::string line = "next";
  for (int i = 0; i < 9; ++i) {
    if ((s = Call(f, RM_GET_NEXT)) != RM_OK) return Fail("next", s);
    line += " " + std::to_string(Number(f.record));
  }
  std::printf("%s\nstat %lld\n", line.c_str(), static_cast<long long>(Records(f, s)));
  std::fflush(stdout);
  return 0;
}

// Tries a step again while the server is away (95), for up to a minute.
template <typename Step>
int16_t Retried(Step step) {
  int16_t s = RM_LINK_LOST;
  for (int i = 0; i < 600 && (s = step()) == RM_LINK_LOST; ++i) usleep(100000);
  return s;
}

int Change(const std::string& path, uint64_t del, uint64_t insert, uint64_t move, uint64_t to,
           uint64_t elsewhere) {
  Open f;
  int16_t s = Retried([&] { return OpenFile(f, path, RM_MODE_NORMAL); });
  if (s != RM_OK) return Fail("open", s);
  s = Retried([&] {
    const int16_t got = Call(f, RM_GET_EQUAL, del);
    return got == RM_OK ? Call(f, RM_DELETE) : got;
  });
  if (s != RM_OK) return Fail("delete", s);
  if ((s = Retried([&] { return Call(f, RM_INSERT, insert); })) != RM_OK) return Fail("insert", s);
  s = Retried([&] {
    const int16_t got = Call(f, RM_GET_EQUAL, move);
    return got == RM_OK ? Call(f, RM_UPDATE, to) : got;
  });
  if (s != RM_OK) return Fail("move", s);
  if ((s = Retried([&] { return Call(f, RM_INSERT, elsewhere); })) != RM_OK) return Fail("insert", s);
  std::printf("changed\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto number = [&](int i) { return std::strtoull(argv[i], nullptr, 10); };
  if (argc == 5 && !std::strcmp(argv[2], "read")) return Read(argv[1], number(3), argv[4]);
  if (argc == 8 && !std::strcmp(argv[2], "change"))
    return Change(argv[1], number(3), number(4), number(5), number(6), number(7));
  std::fprintf(stderr,
               "usage: failover_reader FILE read FROM GOFILE\n"
               "       failover_reader FILE change DELETE INSERT MOVE TO ELSEWHERE\n");
  return 2;
}
