// The write-ahead log beside busy readers: one writer committing as fast as
// it can (Get Direct of a random receipt, then Update) beside N reader
// processes repeating a receipts page's work back to back (Get Greater or
// Equal on a random estate, then 38 Get Next), on a copy of a file of 1 M
// receipts. Prints, for each N, the log's largest size (sampled every 5 ms),
// the writer's commits per second and the p50 / p99 / largest time of a
// commit (the Update call) and of a reader's page.
//
//   recmgr_wal_bench [-n] [SECONDS [READERS...]]   (default: 20 s, 1 4 20 readers)
//
// -n: no writer, the readers alone.
//
// The data file is made once under the build directory (bench-data/).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recmgr.h"
#include "sample_receipts.h"

namespace {

using rmsample::kReceiptLength;
using rmsample::PackCode;
using rmsample::Receipt;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEstates = 10000;
constexpr int kReceiptsPerEstate = 100;

std::string DataDir() { return std::string(RECINQRY_BUILD_DIR) + "/bench-data"; }
std::string Rmutil() { return std::string(RECINQRY_BUILD_DIR) + "/rmutil"; }

// The 1 M receipts file (key 0: estate and date, with duplicates), made once.
std::string BaseFile() {
  const std::string path = DataDir() + "/wal-receipts.dat";
  if (fs::exists(path)) return path;
  fs::create_directories(DataDir());
  const std::string desc = DataDir() + "/wal-receipts.txt", xdf = DataDir() + "/wal-receipts.xdf",
                    unl = DataDir() + "/wal-receipts.unl";
  std::ofstream(desc) << "record 36\nkey duplicates\n  segment 1 2\n  segment 3 7\n";
  {
    std::ofstream out(unl, std::ios::binary);
    for (int e = 0; e < kEstates; ++e)
      for (int r = 0; r < kReceiptsPerEstate; ++r) out << "36," << Receipt(e, r) << "\r\n";
  }
  const std::string cmd = Rmutil() + " spec " + desc + " " + xdf + " && " + Rmutil() + " create " + path +
                          " " + xdf + " && " + Rmutil() + " load " + path + " " + unl;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

struct Block {
  uint8_t bytes[RM_POSITION_BLOCK_SIZE] = {};
};

bool OpenFile(Block& b, const std::string& path) {
  char owner[9] = {};
  uint32_t n = 0;
  return RecordManagerCall(RM_OPEN, b.bytes, owner, &n, const_cast<char*>(path.c_str()),
                           static_cast<uint8_t>(path.size()), 0) == RM_OK;
}

volatile sig_atomic_t stop = 0;

// The times a child measured, in microseconds, written on SIGTERM to a file
// the parent reads after it has ended.
std::string TimesFile(pid_t pid) { return DataDir() + "/wal-times-" + std::to_string(pid); }

void WriteTimes(const std::vector<uint32_t>& times) {
  std::ofstream out(TimesFile(getpid()), std::ios::binary);
  out.write(reinterpret_cast<const char*>(times.data()), static_cast<std::streamsize>(times.size() * 4));
  if (!out) _exit(1);
}

uint32_t MicrosSince(Clock::time_point start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Reader: pages of 39 receipts until SIGTERM, each page timed; exits 1 on
// any failed call.
[[noreturn]] void Reader(const std::string& path, int seed) {
  signal(SIGTERM, [](int) { stop = 1; });
  Block b;
  if (!OpenFile(b, path)) _exit(1);
  std::mt19937 rng(seed);
  char data[64], key[256] = {};
  std::vector<uint32_t> times;
  times.reserve(1 << 20);
  while (!stop) {
    const auto start = Clock::now();
    PackCode(key, static_cast<int>(rng() % kEstates));
    uint32_t n = sizeof data;
    int16_t s = RecordManagerCall(RM_GET_GREATER_OR_EQUAL, b.bytes, data, &n, key, 9, 0);
    for (int i = 0; i < 38 && s == RM_OK; ++i) {
      n = sizeof data;
      s = RecordManagerCall(RM_GET_NEXT, b.bytes, data, &n, key, 9, 0);
    }
    if (s != RM_OK && s != RM_END_OF_FILE) _exit(1);
    times.push_back(MicrosSince(start));
  }
  WriteTimes(times);
  _exit(0);
}

// Writer: updates random receipts until SIGTERM, each Update (its commit)
// timed; writes its count of commits to `out` and exits 0, or exits 1 on a
// failed call.
[[noreturn]] void Writer(const std::string& path, int out) {
  signal(SIGTERM, [](int) { stop = 1; });
  Block b;
  if (!OpenFile(b, path)) _exit(1);
  std::mt19937 rng(99);
  char data[64], key[256] = {};
  uint64_t commits = 0;
  std::vector<uint32_t> times;
  times.reserve(1 << 20);
  while (!stop) {
    int32_t position = 1 + static_cast<int32_t>(rng() % (kEstates * kReceiptsPerEstate));
    std::memcpy(data, &position, 4);
    uint32_t n = sizeof data;
    if (RecordManagerCall(RM_GET_DIRECT, b.bytes, data, &n, key, 0, 0) != RM_OK) _exit(1);
    data[30] = static_cast<char>('A' + commits % 26);
    n = kReceiptLength;
    const auto start = Clock::now();
    if (RecordManagerCall(RM_UPDATE, b.bytes, data, &n, key, 0, 0) != RM_OK) _exit(1);
    times.push_back(MicrosSince(start));
    ++commits;
  }
  WriteTimes(times);
  if (write(out, &commits, sizeof commits) != sizeof commits) _exit(1);
  _exit(0);
}

// Appends the times child `pid` wrote, and removes its file.
void ReadTimes(pid_t pid, std::vector<uint32_t>& times) {
  const std::string file = TimesFile(pid);
  std::ifstream in(file, std::ios::binary);
  uint32_t t;
  while (in.read(reinterpret_cast<char*>(&t), 4)) times.push_back(t);
  fs::remove(file);
}

// "p50 / p99 / max" in milliseconds.
std::string Spread(std::vector<uint32_t> times) {
  if (times.empty()) return "-";
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))] / 1000.0;
  };
  char text[80];
  std::snprintf(text, sizeof text, "%.2f / %.2f / %.1f ms", at(0.5), at(0.99), times.back() / 1000.0);
  return text;
}

void Run(const std::string& base, int readers, int seconds, bool withWriter) {
  const std::string path = DataDir() + "/wal-work.dat";
  for (const char* side : {"", "-wal", "-shm", "-lock"}) fs::remove(path + side);
  fs::copy_file(base, path);
  std::vector<pid_t> pids;
  for (int i = 0; i < readers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) Reader(path, i + 1);
    pids.push_back(pid);
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::exit(1);
  const pid_t writer = withWriter ? fork() : -1;
  if (writer == 0) Writer(path, pipeFds[1]);
  close(pipeFds[1]);
  uint64_t largest = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) == 0) largest = std::max<uint64_t>(largest, st.st_size);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int status = 0;
  int failedReaders = 0;
  for (pid_t pid : pids)
    if (waitpid(pid, &status, WNOHANG) == pid) ++failedReaders;  // a reader ends early only by failing
  uint64_t commits = 0;
  bool writerOk = true;
  std::vector<uint32_t> commitTimes, pageTimes;
  if (withWriter) {
    kill(writer, SIGTERM);
    const bool counted = read(pipeFds[0], &commits, sizeof commits) == sizeof commits;
    waitpid(writer, &status, 0);
    writerOk = counted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ReadTimes(writer, commitTimes);
  }
  close(pipeFds[0]);
  for (pid_t pid : pids) kill(pid, SIGTERM);
  for (pid_t pid : pids) {
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failedReaders;
    ReadTimes(pid, pageTimes);
  }
  std::printf("%2d readers: log at most %7.1f MB, writer %7.0f commits/s%s%s\n", readers, largest / 1048576.0,
              static_cast<double>(commits) / seconds, writerOk ? "" : ", WRITER FAILED",
              failedReaders ? ", READERS FAILED" : "");
  std::printf("            commit p50 / p99 / max %s; page p50 / p99 / max %s (%zu pages)\n",
              Spread(commitTimes).c_str(), Spread(pageTimes).c_str(), pageTimes.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool withWriter = !(argc > arg && std::strcmp(argv[arg], "-n") == 0);
  if (!withWriter) ++arg;
  const int seconds = argc > arg ? std::atoi(argv[arg]) : 20;
  std::vector<int> readers;
  for (int i = arg + 1; i < argc; ++i) readers.push_back(std::atoi(argv[i]));
  if (readers.empty()) readers = {1, 4, 20};
  const std::string base = BaseFile();
  for (int n : readers) Run(base, n, seconds, withWriter);
  return 0;
}
