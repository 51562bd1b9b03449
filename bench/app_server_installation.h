// The benchmark installation on a server, shared by the benchmarks that
// run the inquiry across a distant link.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app_installation.h"
#include "link_proxy.h"
#include "server_bench.h"

namespace appbench {

// The installation with its data files on a server, reached across a relay
// that holds each chunk 10 ms either way; `direct` names the same files
// without the relay, for the writer.
struct ServerInstallation {
  std::string work, root, direct;
  std::unique_ptr<benchserver::Server> server;
  std::unique_ptr<rmtest::LinkProxy> relay;

  ServerInstallation() {
    const std::string local = appbench::Installation();
    char tmpl[] = "/tmp/recinqry-app-server-bench.XXXXXX";
    work = mkdtemp(tmpl);
    server = std::make_unique<benchserver::Server>(work + "/cluster");
    if (!server->OnLoopback()) {
      std::fprintf(stderr, "the delaying relay runs on loopback only\n");
      std::exit(1);
    }
    root = work + "/app/";
    fs::create_directories(root);
    for (const char* item : {"Dorv.ini", "FORMS", "LOCALE", "AJUDA", "TERM01", "TERM02", "ddf"})
      fs::copy(local + item, root + item, fs::copy_options::recursive);
    direct = work + "/direct";
    benchserver::WriteSetting(direct, server->conninfo, "appbench");
    for (const char* file : {"FinquesH", "PropietH", "CobramH"})
      if (benchserver::Shell(std::string(RECINQRY_BUILD_DIR) + "/rmutil copy " + local + "DADES/" + file +
                             ".dat " + direct + "/" + file + ".dat --replace >/dev/null") != 0) {
        std::fprintf(stderr, "cannot copy %s to the server\n", file);
        std::exit(1);
      }
    PGconn* c = PQconnectdb(server->conninfo.c_str());
    PQclear(PQexec(c, "VACUUM ANALYZE"));
    PQclear(PQexec(c, "CHECKPOINT"));  // the copy's writes are not left to run under the timings
    PQfinish(c);
    relay = std::make_unique<rmtest::LinkProxy>(std::stoi(server->port));
    relay->Delay(10);
    benchserver::WriteSetting(root + "DADES", server->Through(relay->port()), "appbench");
  }
  ~ServerInstallation() {
    relay.reset();
    server->Stop();
    fs::remove_all(work);
  }
};

inline ServerInstallation& TheServerInstallation() {
  static ServerInstallation installation;
  return installation;
}

}  // namespace appbench
