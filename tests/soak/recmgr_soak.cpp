// Kill -9 soak of the record manager. A writer process inserts, updates and
// deletes records through RecordManagerCall, one or a few operations per
// commit, and logs each unit of work before it starts and once it has
// committed, with fsync. A reader walks both keys beside it. The writer is
// killed with SIGKILL at random moments; after each kill the file must check
// clean (rmutil check) and hold exactly the committed units, with the one
// unit in flight either wholly there or wholly absent. Then a new writer
// carries on from the file.
//
//   recmgr_soak [--kills N] [--seed S] [--dir DIR]
//
// N defaults to RECMGR_SOAK_KILLS, else 6. Exit 0 when every check held.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recmgr.h"
#include "recmgr_spec.h"

namespace {

namespace fs = std::filesystem;

// Records of 32 bytes: id (8 digits, key 0, unique), group (4 digits, key 1,
// duplicates, modifiable), version (8 digits), a checksum of those 20 bytes
// (8 hex digits), "SOAK".
constexpr uint16_t kRecordLength = 32;
constexpr int kMaxLive = 400;

uint32_t Checksum(const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
  return h;
}

std::string MakeRecord(long id, int group, long version) {
  char r[kRecordLength + 1];
  std::snprintf(r, sizeof r, "%08ld%04d%08ld", id, group, version);
  std::snprintf(r + 20, sizeof r - 20, "%08X", Checksum(r, 20));
  std::memcpy(r + 28, "SOAK", 4);
  return std::string(r, kRecordLength);
}

bool RecordSound(const std::string& r) {
  if (r.size() != kRecordLength || r.compare(28, 4, "SOAK") != 0) return false;
  char sum[9];
  std::snprintf(sum, sizeof sum, "%08X", Checksum(r.data(), 20));
  return r.compare(20, 8, sum) == 0;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "recmgr_soak: %s\n", what.c_str());
  std::exit(1);
}

struct File {
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  char key[256] = {};
  int16_t Call(uint16_t op, std::string* data = nullptr, int8_t keyNumber = 0) {
    uint32_t n = data ? static_cast<uint32_t>(data->size()) : 0;
    const int16_t s = RecordManagerCall(op, block, data ? data->data() : nullptr, &n, key, 255, keyNumber);
    if (data && s == RM_OK) data->resize(n);
    return s;
  }
  int16_t Open(const std::string& path, int8_t mode = RM_MODE_NORMAL) {
    std::string name = path;
    char owner[9] = {};
    uint32_t n = 1;
    return RecordManagerCall(RM_OPEN, block, owner, &n, name.data(), static_cast<uint8_t>(name.size()), mode);
  }
  void Close() { Call(RM_CLOSE); }
};

// Every record of the file along key 0.
std::map<long, std::string> ReadAll(const std::string& path) {
  File f;
  if (const int16_t s = f.Open(path, RM_MODE_READ_ONLY); s != RM_OK)
    Die("open for reading: status " + std::to_string(s));
  std::map<long, std::string> out;
  for (uint16_t op = RM_GET_FIRST;; op = RM_GET_NEXT) {
    std::string r(kRecordLength, '\0');
    const int16_t s = f.Call(op, &r, 0);
    if (s == RM_END_OF_FILE) break;
    if (s != RM_OK) Die("reading the file: status " + std::to_string(s));
    if (!RecordSound(r)) Die("a torn record: " + r);
    out[std::stol(r.substr(0, 8))] = r;
  }
  f.Close();
  return out;
}

// ---------------------------------------------------------------------------
// The writer: runs until killed.

void WriteAllFd(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("writing the log");
    at += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) Die("fsync of the log");
}

int Writer(const std::string& path, const std::string& log, unsigned seed) {
  std::map<long, std::string> live = ReadAll(path);
  long nextId = live.empty() ? 1 : live.rbegin()->first + 1;
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) Die("opening the log");
  File f;
  if (const int16_t s = f.Open(path); s != RM_OK) Die("writer open: status " + std::to_string(s));
  std::mt19937 rng(seed);
  for (long version = 1;; ++version) {
    // One unit of work: an operation alone, or two to four in a transaction.
    const int ops = rng() % 3 == 0 ? 2 + static_cast<int>(rng() % 3) : 1;
    std::map<long, std::string> after = live;
    std::string unit = "B " + std::to_string(ops) + "\n";
    std::vector<std::pair<char, std::string>> work;
    for (int i = 0; i < ops; ++i) {
      const int pick = static_cast<int>(rng() % 10);
      if (after.empty() || (pick < 4 && static_cast<int>(after.size()) < kMaxLive)) {
        const std::string r = MakeRecord(nextId, static_cast<int>(rng() % 50), version);
        after[nextId++] = r;
        work.emplace_back('I', r);
      } else {
        auto it = after.begin();
        std::advance(it, static_cast<long>(rng() % after.size()));
        if (pick < 8) {
          const std::string r = MakeRecord(it->first, static_cast<int>(rng() % 50), version);
          it->second = r;
          work.emplace_back('U', r);
        } else {
          work.emplace_back('D', it->second);
          after.erase(it);
        }
      }
      unit += std::string(1, work.back().first) + " " + work.back().second + "\n";
    }
    WriteAllFd(fd, unit);
    if (ops > 1 && f.Call(RM_BEGIN_TRANSACTION) != RM_OK) Die("begin transaction");
    for (auto& [op, record] : work) {
      std::string r = record;
      int16_t s;
      if (op == 'I') {
        s = f.Call(RM_INSERT, &r);
      } else {
        std::memcpy(f.key, record.data(), 8);
        std::string found(kRecordLength, '\0');
        s = f.Call(RM_GET_EQUAL, &found, 0);
        if (s == RM_OK) s = op == 'U' ? f.Call(RM_UPDATE, &r) : f.Call(RM_DELETE);
      }
      if (s != RM_OK) Die(std::string("writer ") + op + " " + record + ": status " + std::to_string(s));
      // Now and then a pause inside the transaction, so that kills land there too.
      if (ops > 1 && rng() % 4 == 0) ::usleep(rng() % 2000);
    }
    if (ops > 1 && f.Call(RM_END_TRANSACTION) != RM_OK) Die("end transaction");
    // And between the commit and its log line: the unit in flight is then there.
    if (rng() % 4 == 0) ::usleep(rng() % 2000);
    WriteAllFd(fd, "C\n");
    live.swap(after);
  }
}

// ---------------------------------------------------------------------------
// The reader: walks key 0 forward and key 1 backward until killed; a torn
// record or a walk out of order ends it with status 1.

int Reader(const std::string& path) {
  File f;
  if (f.Open(path, RM_MODE_READ_ONLY) != RM_OK) Die("reader open");
  for (long pass = 0;; ++pass) {
    const int8_t key = pass % 2 ? 1 : 0;
    std::string last;
    for (uint16_t op = key ? RM_GET_LAST : RM_GET_FIRST;; op = key ? RM_GET_PREVIOUS : RM_GET_NEXT) {
      std::string r(kRecordLength, '\0');
      const int16_t s = f.Call(op, &r, key);
      if (s == RM_END_OF_FILE) break;
      if (s != RM_OK) Die("reader: status " + std::to_string(s));
      if (!RecordSound(r)) Die("reader: a torn record: " + r);
      const std::string k = key ? r.substr(8, 4) + r.substr(0, 8) : r.substr(0, 8);
      if (!last.empty() && (key ? k.substr(0, 4) > last.substr(0, 4) : k <= last))
        Die("reader: key " + std::to_string(key) + " out of order: " + last + " then " + k);
      last = k;
    }
  }
}

// ---------------------------------------------------------------------------
// The driver.

struct Unit {
  std::vector<std::pair<char, std::string>> ops;
  bool committed = false;
};

// The log's units; a unit cut short by the kill counts as not committed.
std::vector<Unit> ReadLog(const std::string& log) {
  std::ifstream in(log);
  std::vector<Unit> units;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == 'B') {
      units.emplace_back();
    } else if (line == "C" || line == "A") {
      if (units.empty()) Die("log: a commit without a unit");
      units.back().committed = line == "C";
    } else if (line.size() == 2 + kRecordLength && !units.empty()) {
      units.back().ops.emplace_back(line[0], line.substr(2));
    }
  }
  return units;
}

void Apply(std::map<long, std::string>& state, const Unit& u) {
  for (const auto& [op, r] : u.ops) {
    const long id = std::stol(r.substr(0, 8));
    if (op == 'D')
      state.erase(id);
    else
      state[id] = r;
  }
}

std::string Differences(const std::map<long, std::string>& want, const std::map<long, std::string>& got) {
  std::string out;
  for (const auto& [id, r] : want)
    if (auto it = got.find(id); it == got.end() || it->second != r)
      out += "  expected " + r + ", found " + (it == got.end() ? std::string("nothing") : it->second) + "\n";
  for (const auto& [id, r] : got)
    if (!want.count(id)) out += "  unexpected " + r + "\n";
  return out.substr(0, 2000);
}

pid_t Spawn(const std::string& self, std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    std::_Exit(127);
  }
  return pid;
}

int Driver(const std::string& self, int kills, unsigned seed, fs::path dir) {
  const bool ownDir = dir.empty();
  if (ownDir) {
    std::string pattern = (fs::temp_directory_path() / "recmgr-soak-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    dir = pattern;
  }
  const std::string path = (dir / "soak.dat").string(), log = (dir / "soak.log").string();
  const std::string rmutil = (fs::path(self).parent_path() / "rmutil").string();
  {
    // Key 0: the id; key 1: the group, with duplicates, modifiable.
    std::string spec =
        rmspec::Bytes({kRecordLength, {{{1, 8, 0}}, {{9, 4, RM_SEG_DUPLICATES | RM_SEG_MODIFIABLE}}}});
    uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
    uint32_t n = static_cast<uint32_t>(spec.size());
    std::string name = path;
    if (const int16_t s = RecordManagerCall(RM_CREATE, block, spec.data(), &n, name.data(),
                                            static_cast<uint8_t>(name.size()), -1);
        s != RM_OK)
      Die("create: status " + std::to_string(s));
    std::ofstream(log, std::ios::trunc);
  }
  std::mt19937 rng(seed);
  std::map<long, std::string> committed;
  size_t unitsSeen = 0, inFlightThere = 0, inFlightAbsent = 0;
  for (int kill = 1; kill <= kills; ++kill) {
    const pid_t reader = Spawn(self, {"--reader", path});
    const pid_t writer = Spawn(self, {"--writer", path, log, std::to_string(rng())});
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 500));
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    if (!WIFSIGNALED(status)) Die("the writer ended by itself (status " + std::to_string(status) + ")");
    ::kill(reader, SIGKILL);
    ::waitpid(reader, &status, 0);
    if (!WIFSIGNALED(status)) Die("the reader found a fault");

    const std::string check = rmutil + " check " + path + " >/dev/null";
    if (std::system(check.c_str()) != 0) Die("rmutil check fails after kill " + std::to_string(kill));

    // Units committed since the last kill, and the one in flight.
    const std::vector<Unit> units = ReadLog(log);
    for (size_t i = unitsSeen; i < units.size(); ++i)
      if (units[i].committed) Apply(committed, units[i]);
    const std::map<long, std::string> got = ReadAll(path);
    std::string resolution;
    if (!units.empty() && !units.back().committed && units.size() > unitsSeen) {
      std::map<long, std::string> with = committed;
      Apply(with, units.back());
      if (got == with) {
        committed.swap(with);
        resolution = "\nC\n";
        ++inFlightThere;
      } else if (got == committed) {
        resolution = "\nA\n";
        ++inFlightAbsent;
      } else {
        Die("after kill " + std::to_string(kill) +
            " the file holds neither the committed units nor them and the unit in flight:\n" +
            Differences(committed, got));
      }
    } else if (got != committed) {
      Die("after kill " + std::to_string(kill) + " the file does not hold exactly the committed units:\n" +
          Differences(committed, got));
    }
    // The unit in flight is settled in the log, and the log ends there.
    if (!resolution.empty()) std::ofstream(log, std::ios::app) << resolution;
    unitsSeen = ReadLog(log).size();
    std::printf("kill %d: %zu units logged, %zu records; in flight so far: %zu there, %zu absent\n", kill,
                unitsSeen, got.size(), inFlightThere, inFlightAbsent);
    std::fflush(stdout);
  }
  if (ownDir) fs::remove_all(dir);
  std::printf("recmgr_soak: %d kills, every check held\n", kills);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 3 && std::strcmp(argv[1], "--reader") == 0) return Reader(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--writer") == 0)
    return Writer(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  int kills = std::getenv("RECMGR_SOAK_KILLS") ? std::atoi(std::getenv("RECMGR_SOAK_KILLS")) : 6;
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--kills") == 0)
      kills = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seed") == 0)
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (std::strcmp(argv[i], "--dir") == 0)
      dir = argv[i + 1];
    else
      Die(std::string("unknown argument ") + argv[i]);
  }
  std::printf("recmgr_soak: seed %u, %d kills\n", seed, kills);
  return Driver(self, kills, seed, dir);
}
