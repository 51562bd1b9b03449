// The file-access layer over the real record manager, on files made in a
// temporary directory.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "recmgr.h"
#include "recmgr_spec.h"
#include "records_fixture.h"

namespace recordstest {
namespace {

using records::FindRecord;
using records::OpenDataFile;
using records::RecordPosition;
using records::SkipRecords;

// A collections file: 36-byte records, key 0 = estate (2) + department and
// date (7), unique.
const std::vector<std::vector<Segment>> kCollectionKeys = {{{2, 0}, {7, 0}}};

// Builds a 36-byte receipt. The estate, the department, the day and the fixed bytes fill the first
// 8 bytes, and resize pads the rest with blanks, so the ninth byte of key 0 is a blank. The state
// at offset 21 lies outside the key, so two receipts that differ only in state would collide on
// the unique key.
std::string Receipt(const std::string& estate, char department, char day, char state) {
  std::string r = estate + std::string("\x80") + department + "\x94\x98\x83" + day;
  r.resize(36, ' ');
  r[21] = state;
  return r;
}

// A second user of a data file, calling the record manager directly with a
// position block of its own.
struct OtherUser {
  // Zero-filled and owned by this user alone, so its opens, inserts and locks run on a handle
  // separate from the framework's own handle on the same file.
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  int16_t Open(const std::string& path, int8_t mode = RM_MODE_NORMAL) {
    uint8_t data[8] = {0};
    uint32_t length = 0;
    std::string key = path;
    key.push_back('\0');
    // The path goes in the key buffer, NUL-terminated, with its length (without the NUL) as key
    // length; the open mode travels in the last argument, where the other calls pass 0.
    return RecordManagerCall(RM_OPEN, block, data, &length, key.data(), static_cast<uint8_t>(path.size()),
                             mode);
  }
  int16_t Insert(std::string record) {
    uint32_t length = static_cast<uint32_t>(record.size());
    char key[256] = {0};
    // The 256-byte zeroed key buffer is scratch, declared as 255 long; the record is sent with its
    // own size as data length.
    return RecordManagerCall(RM_INSERT, block, record.data(), &length, key, 255, 0);
  }
  // Reads the record of a key with a record lock, without waiting.
  int16_t LockRecord(std::string keyValue) {
    std::string data(1536, ' ');
    uint32_t length = 1536;
    keyValue.resize(255, '\0');
    // The no-wait lock is added to the Get Equal code as a bias. A key length of 9 matches key 0
    // of the collections file, and the value is NUL-padded to 255 bytes so the buffer is as long
    // as the length declared for it.
    return RecordManagerCall(RM_GET_EQUAL + RM_LOCK_NOWAIT, block, data.data(), &length, keyValue.data(), 9,
                             0);
  }
  int16_t Close() {
    uint8_t data[4] = {0}, key[4] = {0};
    uint32_t length = 0;
    // Closing releases whatever this handle holds; the lock and exclusive-open tests call it from
    // the sleep hook to let the framework's waiting read or open succeed.
    return RecordManagerCall(RM_CLOSE, block, data, &length, key, 0, 0);
  }
};

class RealManagerTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // With the hook cleared, every test here reads and writes real files under the temporary root,
    // not the recorder.
    records::State().Manager = nullptr;  // the library
    std::filesystem::create_directories(root / "DADES");
    rootDir = config::SessionSettings().RootDir;
    // OpenDataFile is given rootDir plus a backslash path without an extension, yet the file it
    // creates lands at DADES/CobramH.dat; dataPath is that real location.
    dataPath = (root / "DADES" / "CobramH.dat").string();
  }
  void TearDown() override {
    records::State().Manager = nullptr;
    records::State().EndProcess = nullptr;
    // Clears the hooks a test may have set and drops every file slot, so no open file or callback
    // carries into the next test.
    records::ResetDataFiles();
    RecordsTest::TearDown();
  }
  // Opens the collections file, creating it from its specification.
  int16_t OpenCollections() {
    WriteSpecFile("CobramH", rmspec::FileBytes(StatData(36, kCollectionKeys)));
    // The specification must be written before the open: when the data file is missing, the open
    // creates it from the specification.
    return OpenDataFile(514, rootDir + "DADES\\CobramH", area);
  }
  std::string rootDir, dataPath;
  // 36 NUL bytes, the collections record length; reads copy each record into it.
  std::string area = std::string(36, '\0');
};

TEST_F(RealManagerTest, FirstOpenCreatesTheFileFromItsSpecificationAndReadsFollowKeyZero) {
  ASSERT_FALSE(std::filesystem::exists(dataPath));
  ASSERT_EQ(OpenCollections(), 0);
  EXPECT_TRUE(std::filesystem::exists(dataPath));
  EXPECT_EQ(SlotOf(514).RecordLength, 36);
  // Before any read the slot's key value is 9 NUL bytes, the full length of key 0.
  EXPECT_EQ(SlotOf(514).KeyValue, Nuls(9));
  EXPECT_TRUE(exitCodes.empty());

  OtherUser writer;
  ASSERT_EQ(writer.Open(dataPath), 0);
  const std::string r1 = Receipt("\x80\x8C", '\x81', '\x8F', 'P');
  const std::string r2 = Receipt("\x80\x8C", '\x82', '\x90', 'D');
  const std::string r3 = Receipt("\x80\x8C", '\x83', '\x91', 'P');
  const std::string r4 = Receipt("\x80\x8D", '\x81', '\x8F', 'P');
  // Inserted out of order so that the reads below prove key order. By bytes r1 < r2 < r3
  // (departments \x81, \x82, \x83), and r4 follows them all because its estate's second byte is
  // \x8D.
  for (const std::string& r : {r3, r1, r4, r2}) ASSERT_EQ(writer.Insert(r), 0);
  ASSERT_EQ(writer.Close(), 0);

  // The estate's code alone, filled with NUL bytes, finds its first receipt.
  ASSERT_EQ(FindRecord(514, 0, "\x80\x8C", 1), 0);
  // Mode 1 with the NUL-filled value finds the first key at or above it, r1, since any department
  // byte exceeds NUL.
  EXPECT_EQ(area, r1);
  EXPECT_EQ(records::CurrentKey(514), r1.substr(0, 9));
  ASSERT_EQ(SkipRecords(514, 1), 0);
  EXPECT_EQ(area, r2);
  ASSERT_EQ(SkipRecords(514, 1), 0);
  EXPECT_EQ(area, r3);
  ASSERT_EQ(SkipRecords(514, 1), 0);
  EXPECT_EQ(area, r4);
  EXPECT_EQ(SkipRecords(514, 1), RM_END_OF_FILE);
  // At end of file the status is returned and the area keeps the last record read.
  EXPECT_EQ(area, r4);

  // An estate without receipts reaches the next estate's first one.
  ASSERT_EQ(FindRecord(514, 0, "\x80\x8B", 1), 0);
  EXPECT_EQ(area, r1);
  // Three at once: only the third reaches the area.
  ASSERT_EQ(SkipRecords(514, 3), 0);
  // From r1, three steps forward pass r2 and r3 and land on r4; two steps back then give r2.
  EXPECT_EQ(area, r4);
  ASSERT_EQ(SkipRecords(514, -2), 0);
  EXPECT_EQ(area, r2);

  // A position read back gives the same record.
  const int32_t position = RecordPosition(514, 0);
  // Position 0 asks for the current record's position (here r2's). A non-zero position reads that
  // record directly and returns status 0.
  EXPECT_NE(position, 0);
  ASSERT_EQ(FindRecord(514, 0, "\x80\x8D", 1), 0);
  EXPECT_EQ(area, r4);
  EXPECT_EQ(RecordPosition(514, position), 0);
  EXPECT_EQ(area, r2);

  // Beyond every key: the record manager's status, the area as it was.
  EXPECT_EQ(FindRecord(514, 0, "\xFF\xFF", 1), RM_END_OF_FILE);
  EXPECT_EQ(area, r2);
  // Mode 0 needs an exact match: the full 9-byte key of r2 succeeds, but the 4-byte value below,
  // NUL-filled, matches no stored key.
  EXPECT_EQ(FindRecord(514, 0, r2.substr(0, 9), 0), 0);
  // Key 1 is not in the specification, so the framework's own status comes back without any record
  // manager call.
  EXPECT_EQ(FindRecord(514, 1, "x", 0), records::StatusNoSuchKey);
  EXPECT_EQ(FindRecord(514, 0, "\x80\x8C\x80\x99", 0), RM_KEY_NOT_FOUND);
}

TEST_F(RealManagerTest, ReopenAfterResetUsesTheExistingFile) {
  ASSERT_EQ(OpenCollections(), 0);
  OtherUser writer;
  ASSERT_EQ(writer.Open(dataPath), 0);
  const std::string r1 = Receipt("\x80\x8C", '\x81', '\x8F', 'P');
  ASSERT_EQ(writer.Insert(r1), 0);
  writer.Close();
  ASSERT_EQ(records::ResetDataFiles(), 0);
  // -40 from the slot lookup shows the reset freed file 514's slot.
  EXPECT_EQ(records::FindFileSlot(514), -40);

  // With this file under ddf removed, the reopen still finds the existing data file and its record
  // instead of creating an empty one.
  std::filesystem::remove(root / "ddf" / "CobramH.xdf");
  ASSERT_EQ(OpenDataFile(514, rootDir + "DADES\\CobramH", area), 0);
  // An empty value becomes all NUL bytes, so mode 1 lands on the first record.
  ASSERT_EQ(FindRecord(514, 0, "", 1), 0);
  EXPECT_EQ(area, r1);
}

TEST_F(RealManagerTest, ExclusivelyOpenedFileIsRetriedUntilItIsFree) {
  ASSERT_EQ(OpenCollections(), 0);
  ASSERT_EQ(records::ResetDataFiles(), 0);
  OtherUser holder;
  ASSERT_EQ(holder.Open(dataPath, RM_MODE_EXCLUSIVE), 0);
  platform::State().Sleeper = [&](int ms) {
    sleeps.push_back(ms);
    // The file is freed during the second pause, so the third open attempt succeeds and exactly
    // two 3000 ms pauses are recorded.
    if (sleeps.size() == 2) holder.Close();
  };
  ASSERT_EQ(OpenDataFile(514, rootDir + "DADES\\CobramH", area), 0);
  EXPECT_EQ(sleeps, (std::vector<int>{3000, 3000}));
  // No retry message is left on the screen afterwards.
  EXPECT_EQ(console.RowText(12), std::string(80, ' '));
}

TEST_F(RealManagerTest, LockedRecordIsWaitedOutInLockModeOne) {
  ASSERT_EQ(OpenCollections(), 0);
  OtherUser other;
  ASSERT_EQ(other.Open(dataPath), 0);
  const std::string r1 = Receipt("\x80\x8C", '\x81', '\x8F', 'P');
  ASSERT_EQ(other.Insert(r1), 0);
  ASSERT_EQ(other.LockRecord(r1.substr(0, 9)), 0);

  int16_t status = 0;
  records::SetLockMode(514, "b", status);
  // With "b" (mode 2) a locked record returns RM_RECORD_LOCKED with no pause.
  EXPECT_EQ(FindRecord(514, 0, r1.substr(0, 9), 0), RM_RECORD_LOCKED);  // mode 2: at once
  EXPECT_TRUE(sleeps.empty());

  records::SetLockMode(514, "a", status);
  std::vector<bool> messageShown;
  platform::State().Sleeper = [&](int ms) {
    sleeps.push_back(ms);
    bool shown = false;
    for (int16_t row = 20; row <= 25; ++row)
      if (console.RowText(row).find("FITXER BLOQUEJAT. ESPEREU UN MOMENT.") != std::string::npos)
        shown = true;
    messageShown.push_back(shown);
    // Releasing the lock in the third pause lets the fourth read succeed, which is why three
    // sleeps are expected.
    if (sleeps.size() == 3) other.Close();
  };
  const std::string row24 = console.RowText(24);
  ASSERT_EQ(FindRecord(514, 0, r1.substr(0, 9), 0), 0);
  EXPECT_EQ(area, r1);
  EXPECT_EQ(sleeps.size(), 3u);
  // Shown after the first pause, on the screen through the later ones.
  EXPECT_EQ(messageShown, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(console.RowText(24), row24);
  // The wait message's window is gone and row 24 shows what it held before.
  EXPECT_EQ(console::State().WindowDepth, 0);
}

TEST_F(RealManagerTest, UnsignedKeySegmentsComeBackInCollatingForm) {
  // One 2-byte segment with flag 0x04. The record is stored as \x01\x02, and CurrentKey gives
  // \x02\x01: the collating form reverses the bytes.
  WriteSpecFile("Numbers", rmspec::FileBytes(StatData(8, {{{2, 0x04}}})));
  std::string numbers(8, '\0');
  ASSERT_EQ(OpenDataFile(20, rootDir + "DADES\\Numbers", numbers), 0);
  OtherUser writer;
  ASSERT_EQ(writer.Open((root / "DADES" / "Numbers.dat").string()), 0);
  ASSERT_EQ(writer.Insert(std::string("\x01\x02"
                                      "abcdef")),
            0);
  writer.Close();
  ASSERT_EQ(FindRecord(20, 0, "", 1), 0);
  EXPECT_EQ(numbers, std::string("\x01\x02"
                                 "abcdef"));
  EXPECT_EQ(records::CurrentKey(20), std::string("\x02\x01"));
}

// The framework's collating form agrees with the record manager's key order:
// read in key order, the current keys ascend byte by byte, for every segment
// kind CollatingKey converts (descending segments it leaves as stored).
TEST_F(RealManagerTest, CollatingKeysAscendInTheRecordManagersKeyOrder) {
  std::string upper(256, '\0');
  // A weight table that maps a to z onto A to Z; the alternate (0x20) segments collate through it,
  // so "abc", "ABD" and "Abb" order as ABC, ABD, ABB.
  for (int i = 0; i < 256; ++i) upper[i] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  struct Case {
    const char* name;
    std::vector<Segment> key;
    std::vector<std::string> values;  // key values, distinct in collating form
  } cases[] = {
      {"plain",
       {{3, 0}},
       {"b\x01z", std::string("a\xFF\x00", 3),
        "\x80"
        "ab",
        "b\x01"
        "a"}},
      {"unsigned",
       {{2, 0x04}},
       {std::string("\x01\x02", 2), std::string("\x02\x01", 2), std::string("\xFF\x00", 2),
        std::string("\x00\xFF", 2)}},
      {"alternate", {{3, 0x20}}, {"abc", "ABD", "Abb", "b  ", "a\x7F "}},
      {"mixed",
       {{1, 0}, {2, 0x04}, {2, 0x20}},
       {std::string("a\x00\x01xy", 5), std::string("a\x01\x00xy", 5), std::string("a\x01\x00XZ", 5),
        std::string("B\x00\x00"
                    "ab",
                    5)}},
  };
  int16_t fileId = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("Coll") + c.name;
    WriteSpecFile(name, rmspec::FileBytes(StatData(8, {c.key}, upper)));
    std::string area(8, '\0');
    // fileId is incremented before each open, so the four cases use ids 31 to 34, each with its
    // own specification and data file.
    ASSERT_EQ(OpenDataFile(++fileId, rootDir + "DADES\\" + name, area), 0);
    OtherUser writer;
    ASSERT_EQ(writer.Open((root / "DADES" / (name + ".dat")).string()), 0);
    for (const std::string& value : c.values)
      ASSERT_EQ(writer.Insert(value + std::string(8 - value.size(), '.')), 0);
    writer.Close();

    std::vector<std::string> keys;
    // Reads every record in key order until the first non-zero status.
    for (int16_t status = FindRecord(fileId, 0, "", 1); status == 0; status = SkipRecords(fileId, 1))
      keys.push_back(records::CurrentKey(fileId));
    ASSERT_EQ(keys.size(), c.values.size());
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << "record " << i;
  }
}

TEST_F(RealManagerTest, FileThatCannotBeOpenedShowsItsMessageAndEndsWithZero) {
  // No data file and no creation specification: status 12.
  const std::string name = rootDir + "DADES\\FinquesH";
  std::string estates(388, '\0');
  EXPECT_THROW(OpenDataFile(511, name, estates), platform::ScriptExhausted);  // waiting for the key
  // The message is longer than a line of the box: compare the box's text
  // with the frame and the blanks taken out.
  // The root is written with slashes: so is the whole path the message shows.
  ASSERT_NE(rootDir.find('/'), std::string::npos);
  std::string expected = "NO ES POT ACCEDIR AL FITXER " + rootDir + "DADES/FinquesH (12)";
  // Blanks are removed from both sides, because the message wraps inside the box and the line
  // breaks add frame and padding.
  std::erase(expected, ' ');
  std::string boxText;
  for (int16_t row = 1; row <= 25; ++row) {
    for (char c : console.RowText(row)) {
      const auto byte = static_cast<uint8_t>(c);
      if (c != ' ' && byte != 0xB3 && byte != 0xC4 && byte != 0xDA && byte != 0xBF && byte != 0xC0 &&
          byte != 0xD9)
        boxText.push_back(c);
    }
  }
  EXPECT_NE(boxText.find(expected), std::string::npos) << boxText;

  console::ResetState();
  console.ClearScreen();
  // Fresh console and records state, so the second open starts from no slots and a clear screen.
  records::ResetState();
  records::State().EndProcess = [this](int code) { exitCodes.push_back(code); };
  console.PushDiscardBarrier();
  // ESC answers the message after the discard barrier, so the open can finish instead of waiting
  // for a key.
  console.PushKey(27);
  EXPECT_EQ(OpenDataFile(511, name, estates), RM_FILE_NOT_FOUND);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_EQ(console.RowText(10), std::string(80, ' '));
  // The failed open ends the process with code 0, clears the message from the screen and keeps no
  // slot for file 511.
  EXPECT_EQ(records::FindFileSlot(511), -40);
}

TEST_F(RealManagerTest, SpecificationTheRecordManagerRefusesEndsInTheFailurePath) {
  std::string spec = StatData(36, kCollectionKeys);
  spec[2] = spec[3] = 0;  // page size 0
  WriteSpecFile("CobramH", rmspec::FileBytes(spec));
  console.PushDiscardBarrier();
  console.PushKey(13);
  EXPECT_EQ(OpenDataFile(514, rootDir + "DADES\\CobramH", area), RM_BAD_PAGE_SIZE);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  // A page size the record manager refuses returns its status, ends with code 0 and leaves no data
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(dataPath));
}

TEST_F(RealManagerTest, DamagedDataFileIsRefusedAndLeftAsItWas) {
  const std::string garbage = "this is not a data file\r\n" + std::string(3000, '\x5A');
  {
    std::ofstream out(root / "DADES" / "FinquesH.dat", std::ios::binary);
    out << garbage;
  }
  WriteSpecFile("FinquesH", rmspec::FileBytes(StatData(388, {{{2, 0}}})));
  console.PushDiscardBarrier();
  console.PushKey(13);
  std::string estates(388, '\0');
  const int16_t status = OpenDataFile(511, rootDir + "DADES\\FinquesH", estates);
  EXPECT_NE(status, 0);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  std::ifstream in(root / "DADES" / "FinquesH.dat", std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The open fails on the damaged file without recreating it from the specification: the file's
  // bytes are unchanged.
  EXPECT_EQ(after, garbage);
}

}  // namespace
}  // namespace recordstest
