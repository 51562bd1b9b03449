/*
 * Tests the browse line file and the forms value stack. The line file stores each line as a
 * 10-byte little-endian header (previous line's position, record position, text length) followed
 * by the text. Lines are addressed by one-based byte offsets. The fixture picks a random temporary
 * path for each test and removes it afterwards, and WriteRaw plants damaged bytes there for the
 * read checks. The stack tests check that every pushed item is followed by its two-byte length, so
 * pops work back from the end.
 */
#include "forms/browse_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "forms/forms_state.h"
#include "forms/value_stack.h"

namespace {

class FormsLineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number in the name keeps runs that share the temporary directory apart.
    path =
        std::filesystem::temp_directory_path() / ("forms_linefile_" + std::to_string(std::random_device{}()));
  }
  void TearDown() override { std::filesystem::remove(path); }
  void WriteRaw(const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path path;
};

TEST_F(FormsLineFileTest, AppendedLinesReadBackByPosition) {
  forms::BrowseLineFile file;
  ASSERT_TRUE(file.Create(path.string()));
  EXPECT_EQ(file.End(), 1);
  // Positions are one-based byte offsets: the empty file ends at 1, and the 13-byte first record
  // (10 header bytes plus ABC) starts there. So the second record starts at 14 and, with no text,
  // ends at 24.
  const int32_t first = file.Append(0, 1234, "ABC");
  const int32_t second = file.Append(first, -5, "");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 14);
  EXPECT_EQ(file.End(), 24);
  forms::LineHeader header;
  std::string text;
  ASSERT_TRUE(file.ReadAt(second, header, text));
  EXPECT_EQ(header.Previous, 1);
  EXPECT_EQ(header.RecordPosition, -5);
  EXPECT_EQ(text, "");
  ASSERT_TRUE(file.ReadAt(first, header, text));
  EXPECT_EQ(text, "ABC");
  file.Close();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Little-endian fields: 1234 is D2 04, -5 is FB FF FF FF, and the first record's previous link
  // is 0 while the second's is 1.
  EXPECT_EQ(bytes, std::string("\0\0\0\0\xD2\x04\0\0\x03\0ABC"
                               "\x01\0\0\0\xFB\xFF\xFF\xFF\0\0",
                               23));
}

// A line file this user may not write (another operator's, left by a run
// that was killed) is replaced by a new one. As root, the create runs in a
// child that takes another user's identity.
TEST(FormsLineFileOfAnotherUser, IsReplaced) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("forms_other_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  // Open to every user, so the child can still create a file here after it changes identity.
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const std::filesystem::path path = dir / "Browse.tmp";
  std::ofstream(path, std::ios::binary) << "lines of a run that was killed";
  const bool root = ::geteuid() == 0;
  // Without root, making the file read-only for its owner is what keeps this user from writing it.
  if (!root) std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed before the user, since a process that has left root by setuid can no
    // longer set its group.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    forms::BrowseLineFile file;
    if (!file.Create(path.string())) ::_exit(11);
    if (file.Append(0, 7, "ABC") != 1) ::_exit(12);
    file.Close();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other user; 11: not created; 12: not written";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, std::string("\0\0\0\0\x07\0\0\0\x03\0ABC", 13));
  // Replacing the file must leave no companion file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Browse.tmp.new"));
  std::filesystem::remove_all(dir);
}

TEST_F(FormsLineFileTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case breaks one rule: fewer than 10 header bytes; a length of 9 with only 2 text bytes; a
  // length field of FF FF, read as negative; a previous link of 5 in a record at 1.
  const Case cases[] = {
      {"header cut short", std::string("\0\0\0\0\x01\0\0", 7)},
      {"text longer than the file", std::string("\0\0\0\0\x01\0\0\0\x09\0AB", 12)},
      {"negative length", std::string("\0\0\0\0\x01\0\0\0\xFF\xFF", 10)},
      {"previous link pointing forward", std::string("\x05\0\0\0\x01\0\0\0\x00\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(c.bytes);
    forms::BrowseLineFile file;
    ASSERT_TRUE(file.Open(path.string()));
    // Marker values show that a refused read leaves both header and text as they were.
    forms::LineHeader header{9, 9, 9};
    std::string text = "kept";
    EXPECT_FALSE(file.ReadAt(1, header, text));
    EXPECT_EQ(header.Previous, 9);
    EXPECT_EQ(text, "kept");
    // Position 0 lies before the first record and 500 beyond the end, and both are refused.
    EXPECT_FALSE(file.ReadAt(0, header, text));
    EXPECT_FALSE(file.ReadAt(500, header, text));
  }
}

TEST_F(FormsLineFileTest, LongTextIsCutToTheLengthField) {
  forms::BrowseLineFile file;
  ASSERT_TRUE(file.Create(path.string()));
  const int32_t at = file.Append(0, 1, std::string(40000, 'x'));
  forms::LineHeader header;
  std::string text;
  ASSERT_TRUE(file.ReadAt(at, header, text));
  // 32767 is the largest value the signed 16-bit length field holds.
  EXPECT_EQ(header.Length, 32767);
  EXPECT_EQ(text.size(), 32767u);
}

TEST(FormsValueStackTest, ItemsComeBackInReverseOrderWithTheirLengths) {
  forms::ResetState();
  forms::PushInt16(-2);
  forms::PushInt32(0x01020304);
  forms::PushValue("xyz");
  // Each item is its bytes followed by a two-byte little-endian length: 2+2, 4+2 and 3+2 bytes
  // make 15, and pops read the length at the end first, which gives reverse order.
  EXPECT_EQ(forms::State().ValueStack, std::string("\xFE\xFF\x02\0\x04\x03\x02\x01\x04\0xyz\x03\0", 15));
  EXPECT_EQ(forms::PopValue(), "xyz");
  EXPECT_EQ(forms::PopInt32(), 0x01020304);
  EXPECT_EQ(forms::PopInt16(), -2);
  EXPECT_TRUE(forms::State().ValueStack.empty());
}

TEST(FormsValueStackTest, EmptyOrDamagedStackGivesAnEmptyItem) {
  forms::ResetState();
  EXPECT_EQ(forms::PopValue(), "");
  EXPECT_EQ(forms::PopInt16(), 0);
  forms::State().ValueStack = std::string("ab\x09\0", 4);  // claims 9 bytes, holds 2
  EXPECT_EQ(forms::PopValue(), "");
  // The damaged length empties the whole stack instead of leaving a remainder.
  EXPECT_TRUE(forms::State().ValueStack.empty());
}

}  // namespace
