// Long runs of the record manager's storage, labelled slow: the log's bound
// under readers that never pause, and a load into a file system that holds
// the data file but not twice it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recmgr_test_processes.h"
#include "recmgr_test_support.h"
#include "sample_receipts.h"

namespace rmtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using rmsample::EstateKey;
using rmsample::Receipt;

std::string Rmutil() { return std::string(RECINQRY_BUILD_DIR) + "/rmutil"; }

int Shell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SqliteStorage : public LocalRecmgrTest {
 protected:
  void TearDown() override {
    unsetenv("RECMGR_LOG_BOUND_MB");
    LocalRecmgrTest::TearDown();
  }
  // An unload of `estates` x 100 receipts and the creation specification of its file.
  std::string MakeUnload(int estates) {
    const std::string unload = Path("receipts.unl");
    std::ofstream out(unload, std::ios::binary);
    for (int e = 0; e < estates; ++e)
      for (int r = 0; r < 100; ++r) out << "36," << Receipt(e, r) << "\r\n";
    std::ofstream(Path("receipts.txt")) << "record 36\nkey duplicates\n  segment 1 2\n  segment 3 7\n";
    EXPECT_EQ(Shell(Rmutil() + " spec " + Path("receipts.txt") + " " + Path("receipts.xdf")), 0);
    return unload;
  }
};

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// 20 reader processes repeat a receipts page's work back to back beside a
// writer that updates as fast as it can, for 30 s: the log never passes its
// bound (8 MB here, so that it is reached in every build), no call fails, and
// the file checks clean after.
TEST_F(SqliteStorage, TheLogStaysBoundedUnderBusyReaders) {
  constexpr int kEstates = 1000, kReaders = 20, kSeconds = 30;
  constexpr uint64_t kBound = 8u << 20;
  setenv("RECMGR_LOG_BOUND_MB", "8", 1);
  const std::string path = Path("receipts.dat");
  const std::string unload = MakeUnload(kEstates);
  ASSERT_EQ(Shell(Rmutil() + " create " + path + " " + Path("receipts.xdf")), 0);
  ASSERT_EQ(Shell(Rmutil() + " load " + path + " " + unload), 0);

  PageReaders readers(path, kReaders,
                      [](std::mt19937& rng) { return EstateKey(static_cast<int>(rng() % kEstates)); });
  Child writer([&](Child& self) {
    File f;
    if (Open(f, path) != RM_OK) return 1;
    std::mt19937 rng(99);
    for (uint64_t n = 0; !self.Pending(); ++n) {
      const Read r = GetDirect(f, 1 + static_cast<int32_t>(rng() % (kEstates * 100)), 0);
      if (r.status != RM_OK) return 2;
      std::string changed = r.record;
      changed[30] = static_cast<char>('A' + n % 26);
      if (Update(f, changed) != RM_OK) return 3;
    }
    return 0;
  });
  uint64_t largest = 0;
  const auto end = Clock::now() + std::chrono::seconds(kSeconds);
  while (Clock::now() < end) {
    largest = std::max(largest, SizeOf(path + "-wal"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.Send('s');
  EXPECT_EQ(writer.Wait(), 0) << "the writer's calls all succeeded";
  EXPECT_EQ(readers.Stop(), 0) << "readers that saw a call fail";
  EXPECT_LE(largest, kBound) << "the log's largest size";
  RecordProperty("largest_log_bytes", std::to_string(largest));
  EXPECT_EQ(Shell(Rmutil() + " check " + path + " >/dev/null"), 0);
}

// A load of 1 M receipts into a new file on a file system that holds the
// file (76 MB) but not twice it.
TEST_F(SqliteStorage, ALoadNeedsLittleMoreSpaceThanTheFileItMakes) {
  const fs::path mount = dir_ / "small";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=110m") != 0) {
    const std::string why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    if (std::getenv("CI")) FAIL() << why << " (CI runs as root, where this must work)";
    GTEST_SKIP() << why << "; run as root to test loads on a small file system";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount.string()};
  const std::string unload = MakeUnload(10000);
  const std::string path = (mount / "receipts.dat").string();
  ASSERT_EQ(Shell(Rmutil() + " create " + path + " " + Path("receipts.xdf")), 0);
  const std::string err = Path("load.err");
  ASSERT_EQ(Shell(Rmutil() + " load " + path + " " + unload + " 2>" + err), 0) << std::ifstream(err).rdbuf();
  EXPECT_GT(SizeOf(path), 60u << 20) << "the file holds the records";
  EXPECT_EQ(Shell(Rmutil() + " check " + path + " >/dev/null"), 0);
  File f;
  ASSERT_EQ(Open(f, path, RM_MODE_READ_ONLY), RM_OK);
  int16_t status = 0;
  EXPECT_EQ(Le32(Stat(f, status), 6), 1000000u);
  Reset();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(mount)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"receipts.dat", "receipts.dat-lock"})) << "no copy left";

  // Into the file that now holds records the load goes through the log: the
  // disk is short, nothing is loaded, and the message says what it needs.
  std::ofstream(Path("more.unl"), std::ios::binary) << [] {
    std::string out;
    for (int e = 20000; e < 20000 + 6000; ++e)
      for (int r = 0; r < 100; ++r) out += "36," + Receipt(e % 10000, r + 100) + "\r\n";
    return out;
  }();
  EXPECT_EQ(Shell(Rmutil() + " load " + path + " " + Path("more.unl") + " 2>" + err), 1);
  std::stringstream message;
  message << std::ifstream(err).rdbuf();
  EXPECT_NE(message.str().find("status 18"), std::string::npos) << message.str();
  EXPECT_NE(message.str().find("may need free space of about 4 times the unload file"), std::string::npos)
      << message.str();
  ASSERT_EQ(Open(f, path, RM_MODE_READ_ONLY), RM_OK);
  EXPECT_EQ(Le32(Stat(f, status), 6), 1000000u) << "nothing loaded";
}

}  // namespace
}  // namespace rmtest
