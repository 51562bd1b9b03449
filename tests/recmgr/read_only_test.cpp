// Data files this user may read but not write: a directory or a file that is
// not writable, with the lock file, the log and its index absent. They open
// and read; writes answer 46; nothing is made beside them. When the tests run
// as root, the reading side drops to an unprivileged user (nobody), for whom
// the files are prepared readable.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "recmgr_test_processes.h"
#include "recmgr_test_support.h"

namespace rmtest {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kLen = 24;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
  return out;
}

// In a forked child: becomes the unprivileged user when running as root.
bool DropPrivileges() {
  if (geteuid() != 0) return true;
  const passwd* pw = getpwnam("nobody");
  if (!pw) return false;
  return setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0 && geteuid() != 0;
}

std::string Numbered(int n) {
  char head[16];
  std::snprintf(head, sizeof head, "%04d", n);
  return Rec(head, kLen);
}

class ReadOnly : public LocalRecmgrTest {
 protected:
  void SetUp() override {
    LocalRecmgrTest::SetUp();
    // The scratch directory must be reachable for the unprivileged reader.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // rmutil, where the unprivileged reader may run it.
    rmutil_ = (dir_ / "rmutil").string();
    fs::copy_file(std::string(RECINQRY_BUILD_DIR) + "/rmutil", rmutil_);
    fs::permissions(rmutil_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    data_ = dir_ / "data";
    fs::create_directories(data_);
    path_ = (data_ / "file.dat").string();
    ASSERT_EQ(Create(path_, MakeSpec(kLen, {{{1, 4, 0}}})), RM_OK);
    File f;
    ASSERT_EQ(Open(f, path_), RM_OK);
    for (int n = 10; n <= 50; n += 10) ASSERT_EQ(Insert(f, Numbered(n)), RM_OK);
    Reset();
    fs::remove(path_ + "-lock");
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  }
  void TearDown() override {
    fs::permissions(data_, fs::perms::owner_all);
    LocalRecmgrTest::TearDown();
  }

  // Makes the directory or the file not writable for the reader: for the
  // unprivileged reader the other-users bits count, for a non-root run the
  // owner's.
  void Restrict(bool directory) {
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (directory) {
      fs::permissions(data_, readable | searchable);
    } else {
      fs::permissions(path_, readable);
      // A directory the reader may write (sticky, as shared directories are).
      fs::permissions(data_, fs::perms::all | fs::perms::sticky_bit);
    }
  }

  // The writer beside an unprivileged reader must be another user.
  static bool CanHaveAnotherWriter() { return geteuid() == 0; }

  fs::path data_;
  std::string path_, rmutil_;
};

// Runs `body` as the unprivileged reader in a child process; 0 is success,
// any other exit code names the failed step.
int AsReader(const std::function<int(Child&)>& body) {
  Child child([&](Child& self) { return DropPrivileges() ? body(self) : 99; });
  return child.Wait();
}

// Every read works, every write answers 46, in the normal and the read-only
// open modes; rmutil's reading commands work too.
int ReadEverything(const std::string& path, const std::string& rmutilPath) {
  for (int8_t mode : {RM_MODE_NORMAL, RM_MODE_READ_ONLY}) {
    File f;
    if (Open(f, path, mode) != RM_OK) return 1;
    if (Get(f, RM_GET_FIRST, 0).record != Numbered(10)) return 2;
    if (Get(f, RM_GET_NEXT, 0).record != Numbered(20)) return 3;
    if (Get(f, RM_GET_EQUAL, 0, "0040").record != Numbered(40)) return 4;
    if (Get(f, RM_GET_LAST, 0).record != Numbered(50)) return 5;
    if (Get(f, RM_GET_GREATER_OR_EQUAL, 0, "0031").record != Numbered(40)) return 6;
    int16_t status = 0;
    const std::string stat = Stat(f, status);
    if (status != RM_OK || Le32(stat, 6) != 5) return 7;
    if (Insert(f, Numbered(60)) != RM_ACCESS_DENIED) return 8;
    if (Update(f, Numbered(40)) != RM_ACCESS_DENIED) return 9;
    if (Delete(f) != RM_ACCESS_DENIED) return 10;
    // Without a lock file no record lock can be taken.
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0040").status != RM_ACCESS_DENIED) return 11;
    if (Close(f) != RM_OK) return 12;
  }
  const std::string rmutil = rmutilPath + " ";
  for (const char* command : {"stat ", "check ", "save "}) {
    const std::string cmd = rmutil + command + path + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return 20;
  }
  return 0;
}

TEST_F(ReadOnly, AHealthyFileReadsAndRefusesWrites) {
  for (bool directory : {true, false}) {
    const char* what = directory ? "directory not writable" : "file not writable";
    Restrict(directory);
    const std::set<std::string> before = Listing(data_);
    const std::string bytes = ReadAll(path_);
    EXPECT_EQ(AsReader([&](Child&) { return ReadEverything(path_, rmutil_); }), 0) << what;
    EXPECT_EQ(Listing(data_), before) << what << ": nothing is made beside the file";
    EXPECT_EQ(ReadAll(path_), bytes) << what;
    fs::permissions(data_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
}

// A read-only open of a file this user may write (root reading an installed
// copy) leaves the directory as it was: the lock file is made only by an open
// that may write, so rmutil's reading commands leave nothing to purge.
TEST_F(ReadOnly, AReadOnlyOpenOfAWritableFileMakesNothingBesideIt) {
  const std::set<std::string> before = Listing(data_);
  {
    File f;
    ASSERT_EQ(Open(f, path_, RM_MODE_READ_ONLY), RM_OK);
    EXPECT_EQ(Get(f, RM_GET_FIRST, 0).record, Numbered(10));
    // Without a lock file this open takes no record locks.
    EXPECT_EQ(Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0040").status, RM_ACCESS_DENIED);
    EXPECT_EQ(Close(f), RM_OK);
    Reset();
  }
  for (const char* command : {"stat ", "check ", "save "}) {
    const std::string cmd = rmutil_ + " " + command + path_ + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << command;
  }
  EXPECT_EQ(Listing(data_), before);
  // An open that may write makes it.
  File f;
  ASSERT_EQ(Open(f, path_), RM_OK);
  EXPECT_TRUE(fs::exists(path_ + "-lock"));
  Reset();
}

TEST_F(ReadOnly, ALockFileThatIsThereGivesSharedLocks) {
  if (!CanHaveAnotherWriter()) GTEST_SKIP() << "needs root: the writer and the reader are different users";
  {
    File f;
    ASSERT_EQ(Open(f, path_), RM_OK);  // makes the lock file
    Reset();
  }
  Restrict(true);
  Child holder([&](Child& self) {
    File f;
    if (Open(f, path_) != RM_OK) return 1;
    self.Receive();
    // The reader's lock on 0020 keeps this writer off it.
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020").status != RM_RECORD_LOCKED) return 2;
    if (Get(f, RM_GET_EQUAL, 0, "0020").status != RM_OK || Update(f, Numbered(20)) != RM_RECORD_LOCKED)
      return 3;
    if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0030").status != RM_OK) return 4;
    self.Send('h');
    self.Receive();
    return 0;
  });
  EXPECT_EQ(AsReader([&](Child&) {
              File f;
              if (Open(f, path_) != RM_OK) return 1;
              if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0020").status != RM_OK) return 2;
              holder.Send('g');
              if (holder.Receive() != 'h') return 3;
              // The writer's exclusive lock on 0030 keeps the reader's lock off it.
              if (Get(f, RM_GET_EQUAL + RM_LOCK_NOWAIT, 0, "0030").status != RM_RECORD_LOCKED) return 4;
              holder.Send('x');
              return 0;
            }),
            0);
  EXPECT_EQ(holder.Wait(), 0);
}

// A reader that cannot make the log sees what a writer commits: through the
// log while the writer has the file open, and once it has closed (the file
// itself then changed).
TEST_F(ReadOnly, TheReaderSeesWhatAWriterCommits) {
  if (!CanHaveAnotherWriter()) GTEST_SKIP() << "needs root: the writer and the reader are different users";
  Restrict(true);
  Child writer([&](Child& self) {
    File f;
    if (self.Receive() != 'o' || Open(f, path_) != RM_OK) return 1;
    if (Insert(f, Numbered(60)) != RM_OK) return 2;
    self.Send('1');  // committed, still open: the log is there
    if (self.Receive() != 'c') return 3;
    if (Insert(f, Numbered(70)) != RM_OK || Close(f) != RM_OK) return 4;
    Reset();
    self.Send('2');  // committed and closed: no log any more
    self.Receive();
    return 0;
  });
  EXPECT_EQ(AsReader([&](Child&) {
              File f;
              if (Open(f, path_) != RM_OK) return 1;
              if (Get(f, RM_GET_LAST, 0).record != Numbered(50)) return 2;
              writer.Send('o');
              if (writer.Receive() != '1') return 3;
              if (Get(f, RM_GET_LAST, 0).record != Numbered(60)) return 4;
              writer.Send('c');
              if (writer.Receive() != '2') return 5;
              if (Get(f, RM_GET_LAST, 0).record != Numbered(70)) return 6;
              int16_t status = 0;
              if (Le32(Stat(f, status), 6) != 7 || status != RM_OK) return 7;
              writer.Send('x');
              return 0;
            }),
            0);
  EXPECT_EQ(writer.Wait(), 0);
}

}  // namespace
}  // namespace rmtest
