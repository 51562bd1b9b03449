// Data files on a network share: which file systems (Linux) and which paths
// (Windows) count as one, and, with the engine's classifier replaced by one
// that names a scratch directory a share, that an open there that may write
// is refused with 46 and a reason that names the server storage, while a
// read-only open reads and changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine.h"
#include "os.h"
#include "recmgr_test_support.h"
#include "sqlite_paths.h"
#ifdef _WIN32
#include <windows.h>

#include "os_windows.h"
#endif

namespace rmtest {
namespace {

#ifdef _WIN32

TEST(NetworkShare, PathsAndDriveTypes) {
  struct Case {
    const wchar_t* path;
    unsigned driveType;
    bool share;
  };
  const Case cases[] = {
      {L"C:\\data\\estate.dat", DRIVE_FIXED, false},
      {L"Z:\\tmp\\estate.dat", DRIVE_FIXED, false},
      {L"E:\\estate.dat", DRIVE_CDROM, false},
      {L"R:\\estate.dat", DRIVE_RAMDISK, false},
      {L"F:\\estate.dat", DRIVE_REMOVABLE, false},
      {L"N:\\data\\estate.dat", DRIVE_REMOTE, true},
      {L"\\\\server\\share\\estate.dat", DRIVE_NO_ROOT_DIR, true},
      {L"\\\\server\\share\\estate.dat", DRIVE_REMOTE, true},
      {L"\\\\?\\UNC\\server\\share\\estate.dat", DRIVE_UNKNOWN, true},
      {L"\\\\?\\unc\\server\\share\\estate.dat", DRIVE_UNKNOWN, true},
      {L"\\\\?\\C:\\data\\estate.dat", DRIVE_FIXED, false},
      {L"\\\\?\\N:\\data\\estate.dat", DRIVE_REMOTE, true},
      {L"\\\\.\\C:\\data\\estate.dat", DRIVE_FIXED, false},
  };
  for (const Case& c : cases) {
    const std::wstring path = c.path;
    EXPECT_EQ(recmgr::os::NetworkPath(path, c.driveType), c.share)
        << std::string(path.begin(), path.end()) << " drive type " << c.driveType;
  }
}

// The whole way, from the caller's path: a UNC path is a share whether or
// not the server answers; the test's own scratch directory is not.
TEST(NetworkShare, CallersPaths) {
  EXPECT_TRUE(recmgr::os::OnNetworkShare("\\\\server\\share\\estate.dat"));
  EXPECT_TRUE(recmgr::os::OnNetworkShare("//server/share/data/estate.dat"));
  const std::string local = (std::filesystem::temp_directory_path() / "estate.dat").string();
  EXPECT_FALSE(recmgr::os::OnNetworkShare(local)) << local;
}

#else

TEST(NetworkShare, FileSystemTypes) {
  struct Case {
    uint64_t type;
    const char* name;
    bool share;
  };
  const Case cases[] = {
      {0x6969, "nfs", true},
      {0x517B, "smb", true},
      {0xFF534D42, "cifs", true},
      {0xFE534D42, "smb2", true},
      // A word of 64 bits that holds CIFS's magic sign-extended.
      {static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0xFF534D42))), "cifs, signed", true},
      {0xEF53, "ext4", false},
      {0x58465342, "xfs", false},
      {0x9123683E, "btrfs", false},
      {0x01021994, "tmpfs", false},
      {0x794C7630, "overlayfs", false},
      {0x65735546, "fuse", false},
      {0, "none", false},
  };
  for (const Case& c : cases) EXPECT_EQ(recmgr::os::NetworkFileSystem(c.type), c.share) << c.name;
}

#endif

// The classifier the tests put in place: the files under one directory are
// on a share.
std::string& ShareDir() {
  static std::string dir;
  return dir;
}

// (The engine hands it paths with slashes.)
std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool UnderShareDir(const std::string& path) {
  return !ShareDir().empty() && Slashed(path).rfind(ShareDir(), 0) == 0;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

class OnAShare : public LocalRecmgrTest {
 protected:
  static constexpr uint16_t kLen = 16;

  void SetUp() override {
    LocalRecmgrTest::SetUp();
    share_ = dir_ / "share";
    local_ = dir_ / "local";
    std::filesystem::create_directories(share_);
    std::filesystem::create_directories(local_);
    // Made and filled before the directory counts as a share.
    path_ = (share_ / "estate.dat").string();
    ASSERT_EQ(Create(path_, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
    File f;
    ASSERT_EQ(Open(f, path_), RM_OK);
    ASSERT_EQ(Insert(f, Rec("0001", kLen)), RM_OK);
    ASSERT_EQ(Close(f), RM_OK);
    ASSERT_EQ(Reset(), RM_OK);
    ShareDir() = Slashed(share_.string());
    recmgr::os::SetNetworkShareProbe(UnderShareDir);
  }
  void TearDown() override {
    recmgr::os::SetNetworkShareProbe(nullptr);
    ShareDir().clear();
    LocalRecmgrTest::TearDown();
  }

  std::filesystem::path share_, local_;
  std::string path_;
};

TEST_F(OnAShare, OpensThatMayWriteAreRefusedWithTheReason) {
  const std::string before = ReadAll(path_);
  const std::set<std::string> listing = Listing(share_);
  for (const int8_t mode : {RM_MODE_NORMAL, RM_MODE_ACCELERATED, RM_MODE_VERIFY, RM_MODE_EXCLUSIVE}) {
    File f;
    EXPECT_EQ(Open(f, path_, mode), RM_ACCESS_DENIED) << "mode " << int(mode);
    EXPECT_EQ(recmgr::LastFaultReason(), recmgr::kNetworkShareReason) << "mode " << int(mode);
  }
  EXPECT_NE(std::string(recmgr::kNetworkShareReason).find("server storage"), std::string::npos);
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(Listing(share_), listing);
}

TEST_F(OnAShare, AReadOnlyOpenReadsAndItsWritesAnswer46) {
  const std::string before = ReadAll(path_);
  const std::set<std::string> listing = Listing(share_);
  File f;
  ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
  EXPECT_TRUE(recmgr::LastFaultReason().empty()) << recmgr::LastFaultReason();
  const Read r = Get(f, RM_GET_FIRST, 0);
  ASSERT_EQ(r.status, RM_OK);
  EXPECT_EQ(r.record, Rec("0001", kLen));
  EXPECT_EQ(Insert(f, Rec("0002", kLen)), RM_ACCESS_DENIED);
  // A writable open of the file the process already reads is refused too.
  File writer;
  EXPECT_EQ(Open(writer, path_), RM_ACCESS_DENIED);
  EXPECT_EQ(Close(f), RM_OK);
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(Listing(share_), listing);
}

TEST_F(OnAShare, CreateThereIsRefusedAndElsewhereGoesOn) {
  const std::string there = (share_ / "new.dat").string();
  EXPECT_EQ(Create(there, MakeSpec(kLen, {{{1, 4, 0}}})), RM_ACCESS_DENIED);
  EXPECT_EQ(recmgr::LastFaultReason(), recmgr::kNetworkShareReason);
  EXPECT_FALSE(std::filesystem::exists(there));
  // A directory that is no share: created, opened and written as ever.
  const std::string here = (local_ / "new.dat").string();
  ASSERT_EQ(Create(here, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
  File f;
  ASSERT_EQ(Open(f, here), RM_OK);
  EXPECT_TRUE(recmgr::LastFaultReason().empty());
  EXPECT_EQ(Insert(f, Rec("0001", kLen)), RM_OK);
  EXPECT_EQ(Close(f), RM_OK);
}

}  // namespace
}  // namespace rmtest
