// The fixture of the tests on hosts of a network of their own (network
// namespaces, as root): a script of tests/e2e brings the hosts up (`up PREFIX
// NET DIR`) and takes them down (`down PREFIX DIR`); the installation's data
// files move to the server a recmgr.conf setting names; commands run on a
// host.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "demo_copy_fixture.h"
#include "on_host.h"

namespace e2e {

class NetnsHostsTest : public DemoCopyTest {
 protected:
  // The installation's `timeout`, in seconds.
  static constexpr int kTimeout = 3;

  // `what` names the test in the complaint when CI does not run it as root;
  // the hosts are PREFIX<pid>-<host> on 10.SUBNET.<pid>.0/24, the script's
  // directory made from `dirTemplate` (short: servers' socket paths are
  // limited).
  NetnsHostsTest(const char* rootPrefix, const char* what, const char* hostPrefix, int subnet,
                 const char* dirTemplate, const char* script)
      : DemoCopyTest(rootPrefix),
        what_(what),
        hostPrefix_(hostPrefix),
        subnet_(subnet),
        dirTemplate_(dirTemplate),
        scriptName_(script) {}

  void SetUp() override {
    const bool ci = std::getenv("CI") && *std::getenv("CI");
    if (::geteuid() != 0) {
      if (ci) FAIL() << what_ << " needs root in CI";
      GTEST_SKIP() << "network namespaces need root";
    }
    DemoCopyTest::SetUp();
    if (HasFatalFailure()) return;
    prefix_ = hostPrefix_ + std::to_string(::getpid() % 100000);
    net_ = "10." + std::to_string(subnet_) + "." + std::to_string(::getpid() % 250 + 1);
    std::string dir = dirTemplate_;
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    script_ = std::string(RECINQRY_SOURCE_DIR) + "/tests/e2e/" + scriptName_;
    started_ = true;  // whatever part of the set-up ran is taken down again
    const std::string up = Script("up " + prefix_ + " " + net_ + " " + dir_);
    ASSERT_EQ(up.rfind('!', 0), std::string::npos) << up;
  }
  void TearDown() override {
    if (started_) Script("down " + prefix_ + " " + dir_);
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
    DemoCopyTest::TearDown();
  }

  // The installation's files move to the server: SQLite files aside, the
  // setting in DADES (`hosts`: the connection's host= and what follows it up
  // to the user), each file copied from client host a.
  void MoveFilesToServer(const std::string& hosts) {
    namespace fs = std::filesystem;
    fs::rename(root / "DADES", root / "DADES.sqlite");
    fs::create_directories(root / "DADES");
    std::ofstream(root / "DADES" / "recmgr.conf")
        << "server = host=" << hosts << " user=recmgr dbname=recmgr\ntimeout = " << kTimeout << "\n";
    for (const char* f : {"FinquesH.dat", "PropietH.dat", "CobramH.dat"}) {
      const std::string out =
          OnHost("a", BuiltProgram("rmutil") + " copy " + (root / "DADES.sqlite" / f).string() + " " +
                          (root / "DADES" / f).string());
      ASSERT_EQ(out.rfind('!', 0), std::string::npos) << f << ": " << out;
    }
  }

  // The script with its arguments, its output and errors.
  std::string Script(const std::string& args) { return Sh(script_ + " " + args + " 2>&1"); }
  // A command on a host of the network (a, b, ...), its output and errors.
  std::string OnHost(const std::string& host, const std::string& cmd) {
    return Sh("ip netns exec " + prefix_ + "-" + host + " " + cmd + " 2>&1");
  }

  std::string prefix_, net_, dir_, script_;

 private:
  const char* what_;
  std::string hostPrefix_;
  int subnet_;
  std::string dirTemplate_, scriptName_;
  bool started_ = false;
};

}  // namespace e2e
