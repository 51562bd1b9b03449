// What the benchmarks on a server share: the server (a throwaway cluster of
// their own on loopback, or the one RECMGR_BENCH_SERVER names), the
// directories whose recmgr.conf point at it, and other processes working
// beside a benchmark (a writer committing inserts at a steady rate).
#pragma once

#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recmgr.h"
#include "rm_file.h"

namespace benchserver {

inline int Shell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Makes `dir` with a recmgr.conf naming `server` and `schema`, and any
// further lines in `more`.
inline void WriteSetting(const std::string& dir, const std::string& server, const std::string& schema,
                         const std::string& more = {}) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/recmgr.conf") << "server = " << server << "\nschema = " << schema << "\n" << more;
}

// The benchmark's server: a cluster of its own started in `dir`
// (scripts/pg-cluster.sh) and stopped with the object, unless
// RECMGR_BENCH_SERVER names one.
struct Server {
  std::string conninfo, host, port, user, db, dir;
  bool own = false;

  explicit Server(const std::string& clusterDir) : dir(clusterDir) {
    const char* given = std::getenv("RECMGR_BENCH_SERVER");
    if (given && *given) {
      conninfo = given;
    } else {
      own = true;
      if (Shell(std::string(RECINQRY_SOURCE_DIR) + "/scripts/pg-cluster.sh start " + dir + " >/dev/null") !=
          0)
        std::exit(1);
      conninfo = ReadLine(dir + "/tcp-conninfo");
    }
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
      if (!o->val) continue;
      if (!std::strcmp(o->keyword, "host")) host = o->val;
      if (!std::strcmp(o->keyword, "port")) port = o->val;
      if (!std::strcmp(o->keyword, "user")) user = o->val;
      if (!std::strcmp(o->keyword, "dbname")) db = o->val;
    }
    PQconninfoFree(options);
  }
  ~Server() { Stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Stop() {
    if (own) Shell(std::string(RECINQRY_SOURCE_DIR) + "/scripts/pg-cluster.sh stop " + dir);
    own = false;
  }
  // A relay (rmtest::LinkProxy) can stand between the two on loopback only.
  bool OnLoopback() const { return host == "127.0.0.1"; }
  // The same server through a relay listening on loopback port `relayPort`.
  std::string Through(int relayPort) const {
    return "host=127.0.0.1 port=" + std::to_string(relayPort) + " user=" + user + " dbname=" + db;
  }
};

// Other processes while a benchmark runs, each forked to run its body;
// stopped (SIGKILL) when the object goes.
struct Neighbours {
  std::vector<pid_t> pids;

  template <typename F>
  void Spawn(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    pids.push_back(pid);
  }
  // A writer committing one insert, record(i) for i = 0, 1, ..., into
  // dir/name.dat `rate` times a second, each its own transaction.
  template <typename Record>
  void Writer(const std::string& dir, const std::string& name, int rate, Record record) {
    Spawn([=] {
      rmbench::RmFile f(dir, name);
      char key[256] = {};
      for (int i = 0;; ++i) {
        std::string r = record(i);
        uint32_t n = static_cast<uint32_t>(r.size());
        RecordManagerCall(RM_INSERT, f.block, r.data(), &n, key, 255, 0);
        usleep(static_cast<useconds_t>(1000000 / rate));
      }
    });
  }
  ~Neighbours() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

}  // namespace benchserver
