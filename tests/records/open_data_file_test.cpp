// Opening, creating, registering and resetting data files, against the
// recorder.
#include <gtest/gtest.h>

#include "platform/system.h"
#include "recmgr_spec.h"
#include "records_fixture.h"

namespace recordstest {
namespace {

using records::FindFileSlot;
using records::OpenDataFile;
using records::ResetDataFiles;

// Builds creation-specification bytes for a layout. The result starts with a two-byte length
// prefix, low byte first, as the hand-made long case in
// UnusableCreationSpecificationsEndInTheFailurePath shows. Create sends the bytes without that
// prefix.
std::string Spec(uint16_t recordLength, const std::vector<std::vector<Segment>>& keys) {
  return rmspec::FileBytes(StatData(recordLength, keys));
}

class OpenDataFileTest : public RecordsTest {};

// A plain open makes exactly two manager calls: the Open, then a Stat whose answer fills the
// slot's record length and the zeroed value of key 0.
TEST_F(OpenDataFileTest, OpenSendsOwnerNameAndPathThenReadsTheLayout) {
  recorder.Layout = StatData(120, {{{2, 0}, {4, 0}}, {{30, 0}}});
  std::string area(200, 'x');
  ASSERT_EQ(Open(511, area, "DADES\\FinquesH"), 0);

  ASSERT_EQ(recorder.Calls.size(), 2u);
  const RecordedCall& open = recorder.Calls[0];
  EXPECT_EQ(open.Operation, records::OpOpen);
  // The open's position block goes out as 128 NULs; only the reset sends a blank one.
  EXPECT_EQ(open.PositionBlock, Nuls(128));
  EXPECT_EQ(open.DataLength, 5u);
  // Four characters of owner name and a NUL, then blanks to 1536 bytes.
  EXPECT_EQ(open.Data.size(), 1536u);
  EXPECT_EQ(open.Data[4], '\0');
  // The owner name is not pinned to a value; the test only requires four characters above blank,
  // so any printable name passes.
  for (int i = 0; i < 4; ++i) EXPECT_GT(static_cast<uint8_t>(open.Data[i]), ' ') << i;
  EXPECT_EQ(open.Data.substr(5), Blanks(1531));
  // The name has no extension, so ".dat" is appended before the path is converted to the
  // platform's form.
  const std::string path = platform::NativePath("DADES\\FinquesH.dat");
  EXPECT_EQ(open.KeyValue(), path);
  // The path in the key buffer must end with a NUL right after its last character.
  EXPECT_EQ(open.Key[path.size()], '\0');
  EXPECT_EQ(open.KeyNumber, 0);

  const RecordedCall& stat = recorder.Calls[1];
  EXPECT_EQ(stat.Operation, records::OpStat);
  EXPECT_EQ(stat.Data, Blanks(1536));
  EXPECT_EQ(stat.DataLength, 1536u);
  EXPECT_EQ(stat.Key, Blanks(255));
  EXPECT_EQ(stat.KeyLength, 255);
  EXPECT_EQ(stat.KeyNumber, 0);

  const records::DataFileSlot& slot = SlotOf(511);
  // The first file opened takes slot 40, the top of the forty-slot table.
  EXPECT_EQ(FindFileSlot(511), 40);
  EXPECT_EQ(slot.FileId, 511);
  EXPECT_EQ(slot.RecordBuffer, &area);
  EXPECT_EQ(slot.RecordLength, 120);
  EXPECT_EQ(slot.KeyNumber, 0);
  EXPECT_EQ(slot.KeyValue, Nuls(6));  // key 0 of a 2-byte and a 4-byte segment
  EXPECT_EQ(slot.LockMode, 0);
  EXPECT_EQ(area, std::string(200, 'x'));  // an area long enough is left as it is
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(OpenDataFileTest, OwnerNameIsTheSameForEveryFile) {
  std::string a, b;
  Open(1, a);
  Open(2, b, "Other");
  auto opens = recorder.CallsOf(records::OpOpen);
  ASSERT_EQ(opens.size(), 2u);
  // The first five bytes are the owner name and its NUL; the file name passed to Open must not
  // change them.
  EXPECT_EQ(opens[0].Data.substr(0, 5), opens[1].Data.substr(0, 5));
}

// The extension is looked for only in the last path component: a dot in a directory name (V1.0,
// sub.x) does not count. A trailing dot ("NAME.") keeps the name as it is. The spec base stops at
// the first dot, so "a.b.c" looks for spec "a".
TEST_F(OpenDataFileTest, NameSplitAndDefaultExtension) {
  struct Case {
    const char* name;
    const char* opened;
    const char* specBase;
  } cases[] = {
      {"C:\\DATA\\FinquesH", "C:\\DATA\\FinquesH.dat", "FinquesH"},
      {"C:\\DATA\\Finques.DAT", "C:\\DATA\\Finques.DAT", "Finques"},
      {"C:\\V1.0\\Finques", "C:\\V1.0\\Finques.dat", "Finques"},
      {"a.b.c", "a.b.c", "a"},
      {"dir/sub.x/file", "dir/sub.x/file.dat", "file"},
      {"C:name", "C:name.dat", "name"},
      {"NAME.", "NAME.", "NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty table; the manager and the exit hook are installed again
    // after the state reset.
    records::ResetState();
    records::State().Manager = &recorder;
    records::State().EndProcess = [this](int code) { exitCodes.push_back(code); };
    recorder.Calls.clear();
    // Not found, then created from the creation specification named by the base name.
    WriteSpecFile(c.specBase, Spec(50, {{{4, 0}}}));
    // Status 12 on the first Open means the file is missing, which starts creation. The next two
    // pushes answer the Create and the Open that follows it.
    recorder.Push(12);
    recorder.Push(0);
    recorder.Push(0);
    std::string area;
    ASSERT_EQ(OpenDataFile(7, c.name, area), 0);
    auto opens = recorder.CallsOf(records::OpOpen);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].KeyValue(), platform::NativePath(c.opened));
    ASSERT_EQ(recorder.CallsOf(records::OpCreate).size(), 1u);
    // Removing this case's spec file keeps the next case from finding it.
    std::filesystem::remove(root / "ddf" / (std::string(c.specBase) + ".xdf"));
  }
  EXPECT_TRUE(exitCodes.empty());
}

// Ids 1 to 40 fill slots 40 down to 1, so FindFileSlot(id) is 41 - id. An id that is not open
// gives the negated highest free slot, or 0 when the table is full. The 41st open is refused with
// StatusTableFull before any manager call.
TEST_F(OpenDataFileTest, SlotsAreTakenFromTheTopAndTheTableHoldsForty) {
  std::vector<std::string> areas(41);
  for (int16_t id = 1; id <= 40; ++id) {
    ASSERT_EQ(Open(id, areas[id - 1]), 0);
    EXPECT_EQ(FindFileSlot(id), 41 - id);
  }
  recorder.Calls.clear();
  EXPECT_EQ(OpenDataFile(100, "More", areas[40]), records::StatusTableFull);
  EXPECT_EQ(FindFileSlot(100), 0);  // no free slot either
  EXPECT_TRUE(recorder.Calls.empty());

  ASSERT_EQ(ResetDataFiles(), 0);
  // After the reset every slot is free, so an unknown id reports -40, the top free slot.
  EXPECT_EQ(FindFileSlot(1), -40);
  EXPECT_EQ(Open(100, areas[40]), 0);
  EXPECT_EQ(FindFileSlot(100), 40);
}

// A second open of an id that is already open is refused before any call. The slot keeps the first
// record area, and the next id would get slot 39.
TEST_F(OpenDataFileTest, AnIdentifierAlreadyOpenIsRefusedWithoutACall) {
  std::string first, second;
  ASSERT_EQ(Open(511, first, "First"), 0);
  recorder.Calls.clear();
  EXPECT_EQ(OpenDataFile(511, "Second", second), records::StatusAlreadyOpen);
  EXPECT_TRUE(recorder.Calls.empty());
  EXPECT_EQ(SlotOf(511).RecordBuffer, &first);
  EXPECT_EQ(FindFileSlot(511), 40);
  EXPECT_EQ(FindFileSlot(512), -39);
}

// Several files in one call of the record manager, each as OpenDataFile
// sends it; a manager that does not know the call (1) gets the opens one by
// one, one that opens them all gets only their Stats.
TEST_F(OpenDataFileTest, OpenDataFilesAsksInOneCallAndOpensOneByOneWhatItDidNotOpen) {
  // The table is not reset between passes, so the second pass uses 611/612; reusing 511/512 would
  // be refused as already open.
  for (const bool opensFiles : {false, true}) {
    SCOPED_TRACE(opensFiles ? "the call opens them" : "the call is unknown");
    recorder.Calls.clear();
    const int16_t one = opensFiles ? 611 : 511, two = static_cast<int16_t>(one + 1);
    recorder.OpensFiles = opensFiles;
    recorder.Layout = StatData(120, {{{2, 0}, {4, 0}}});
    std::string first, second;
    ASSERT_EQ(records::OpenDataFiles({{one, "DADES\\FinquesH", &first}, {two, "DADES\\PropietH", &second}}),
              0);

    ASSERT_FALSE(recorder.Calls.empty());
    const RecordedCall& call = recorder.Calls[0];
    EXPECT_EQ(call.Operation, records::OpOpenFiles);
    const auto& asks = call.Requests;
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].Path, platform::NativePath("DADES\\FinquesH.dat"));
    EXPECT_EQ(asks[1].Path, platform::NativePath("DADES\\PropietH.dat"));
    // Each request points at its slot's own position block, so the manager fills the block in
    // place.
    EXPECT_EQ(asks[0].PositionBlock, SlotOf(one).PositionBlock.data());
    EXPECT_EQ(asks[1].PositionBlock, SlotOf(two).PositionBlock.data());
    EXPECT_EQ(asks[0].Mode, 0);
    EXPECT_EQ(asks[0].Owner.size(), 4u);
    EXPECT_EQ(asks[0].Owner, asks[1].Owner);

    std::vector<uint16_t> ops;
    for (const RecordedCall& c : recorder.Calls) ops.push_back(c.Operation);
    // When the batched call opens the files, only a Stat per file follows. When the manager does
    // not know the call, each file gets the usual Open then Stat pair.
    if (opensFiles) {
      EXPECT_EQ(ops, (std::vector<uint16_t>{records::OpOpenFiles, records::OpStat, records::OpStat}));
    } else {
      EXPECT_EQ(ops, (std::vector<uint16_t>{records::OpOpenFiles, records::OpOpen, records::OpStat,
                                            records::OpOpen, records::OpStat}));
      // The owner name of the one call is the one each Open sends.
      EXPECT_EQ(recorder.Calls[1].Data.substr(0, 5), asks[0].Owner + std::string(1, '\0'));
    }
    EXPECT_EQ(SlotOf(one).RecordLength, 120);
    EXPECT_EQ(SlotOf(two).RecordLength, 120);
    EXPECT_EQ(SlotOf(two).RecordBuffer, &second);
    EXPECT_TRUE(exitCodes.empty());
  }
}

// An identifier already open is not asked for and answers as OpenDataFile
// does; the other files of the call are opened.
TEST_F(OpenDataFileTest, OpenDataFilesLeavesAnIdentifierAlreadyOpenAlone) {
  std::string first, again, other;
  ASSERT_EQ(Open(511, first, "First"), 0);
  recorder.Calls.clear();
  recorder.OpensFiles = true;
  // The batch returns StatusAlreadyOpen for 511, yet 512 is still opened. Only 512 goes into the
  // request list.
  EXPECT_EQ(records::OpenDataFiles({{512, "Other", &other}, {511, "Again", &again}}),
            records::StatusAlreadyOpen);
  ASSERT_FALSE(recorder.Calls.empty());
  ASSERT_EQ(recorder.Calls[0].Requests.size(), 1u);
  EXPECT_GT(FindFileSlot(512), 0);
  EXPECT_EQ(SlotOf(511).RecordBuffer, &first);
}

// Status 85 is retried after a 3000 ms sleep each time: three refusals and one success make four
// Opens. The screen and bell stay untouched.
TEST_F(OpenDataFileTest, LockedFileIsRetriedEveryThreeSecondsWithNothingShown) {
  // The fourth Push argument is the data length the manager returns. The retry sends that length
  // back, so opens 1 and 2 carry 9 and 7.
  recorder.Push(85, "", "", 9);  // the data length returned goes into the next try
  recorder.Push(85, "", "", 7);
  recorder.Push(85);
  recorder.Push(0);
  std::string area;
  const std::string screen = console.RowText(12);
  ASSERT_EQ(OpenDataFile(3, "Locked", area), 0);
  EXPECT_EQ(sleeps, (std::vector<int>{3000, 3000, 3000}));
  auto opens = recorder.CallsOf(records::OpOpen);
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[1].DataLength, 9u);
  EXPECT_EQ(opens[2].DataLength, 7u);
  // Every retry sends the same owner name as the first try.
  for (const auto& open : opens) EXPECT_EQ(open.Data.substr(0, 5), opens[0].Data.substr(0, 5));
  EXPECT_EQ(console.RowText(12), screen);
  EXPECT_EQ(console.Beeps(), 0);
}

TEST_F(OpenDataFileTest, MissingFileIsCreatedFromItsSpecificationAndOpened) {
  const std::string spec = Spec(36, {{{2, 0}, {7, 0}}});
  WriteSpecFile("CobramH", spec);
  recorder.Layout = StatData(36, {{{2, 0}, {7, 0}}});
  recorder.Push(12);
  recorder.Push(0);  // Create
  recorder.Push(0);  // Open again
  std::string area;
  ASSERT_EQ(OpenDataFile(514, "DADES\\CobramH", area), 0);

  // Stats are left out, so the three calls are Open (12), Create, and Open again.
  auto ops = recorder.NonStatCalls();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].Operation, records::OpOpen);
  EXPECT_EQ(ops[1].Operation, records::OpCreate);
  EXPECT_EQ(ops[2].Operation, records::OpOpen);
  const RecordedCall& create = ops[1];
  // Create gets the spec without its two-byte prefix, blank-padded to 1536 bytes. Its key is the
  // same path as the Open, and its key number is -1.
  EXPECT_EQ(create.Data.substr(0, spec.size() - 2), spec.substr(2));
  EXPECT_EQ(create.Data.substr(spec.size() - 2), Blanks(1536 - (spec.size() - 2)));
  EXPECT_EQ(create.DataLength, 1536u);
  EXPECT_EQ(create.KeyValue(), ops[0].KeyValue());
  EXPECT_EQ(create.KeyNumber, -1);
  // Key 0 is a 2-byte plus a 7-byte segment, giving 9 NULs.
  EXPECT_EQ(SlotOf(514).KeyValue, Nuls(9));
  EXPECT_EQ(SlotOf(514).RecordLength, 36);
  EXPECT_TRUE(exitCodes.empty());
}

// A 388-byte area under a 400-byte record grows by 12 NULs, and the caller's bytes are kept.
TEST_F(OpenDataFileTest, ShortRecordAreaGrowsToTheRecordLength) {
  recorder.Layout = StatData(400, {{{2, 0}}});
  std::string area(388, 'e');
  ASSERT_EQ(Open(511, area), 0);
  ASSERT_EQ(area.size(), 400u);
  EXPECT_EQ(area.substr(0, 388), std::string(388, 'e'));
  EXPECT_EQ(area.substr(388), Nuls(12));
}

// Reset goes out on a blank position block with four-NUL data and key buffers of length 0.
// Afterwards every slot is cleared, including the position block of slot 0.
TEST_F(OpenDataFileTest, ResetSendsZeroBuffersOnTheScratchBlockAndEmptiesTheTable) {
  std::string area;
  ASSERT_EQ(Open(5, area), 0);
  recorder.Calls.clear();
  recorder.Push(0);
  ASSERT_EQ(ResetDataFiles(), 0);
  ASSERT_EQ(recorder.Calls.size(), 1u);
  const RecordedCall& reset = recorder.Calls[0];
  EXPECT_EQ(reset.Operation, records::OpReset);
  EXPECT_EQ(reset.PositionBlock, Blanks(128));
  EXPECT_EQ(reset.Data, Nuls(4));
  EXPECT_EQ(reset.Key, Nuls(4));
  EXPECT_EQ(reset.DataLength, 0u);
  EXPECT_EQ(reset.KeyLength, 0);
  EXPECT_EQ(reset.KeyNumber, 0);
  EXPECT_EQ(FindFileSlot(5), -40);
  for (const auto& slot : records::State().DataFileTable) {
    EXPECT_EQ(slot.FileId, 0);
    EXPECT_EQ(slot.RecordBuffer, nullptr);
  }
  EXPECT_EQ(records::State().DataFileTable[0].PositionBlock[0], 0);
}

// A reset that fails (status 2) returns that status, and every slot keeps its file and record
// area.
TEST_F(OpenDataFileTest, FailedResetLeavesEverySlot) {
  std::string a, b;
  ASSERT_EQ(Open(5, a), 0);
  ASSERT_EQ(Open(6, b), 0);
  recorder.Push(2);
  EXPECT_EQ(ResetDataFiles(), 2);
  EXPECT_EQ(FindFileSlot(5), 40);
  EXPECT_EQ(FindFileSlot(6), 39);
  EXPECT_EQ(SlotOf(6).RecordBuffer, &b);
}

// A key's length is the sum of its segments: key 0 is 2+4, key 1 is 30, key 2 is 1+2+3. Key 3 and
// key -1 do not exist and give 0. The record length is 300 whatever key is asked for. An id that
// is not open gives 0 for both values.
TEST_F(OpenDataFileTest, ReadFileLayoutSumsTheSegmentsOfTheKeyAskedFor) {
  recorder.Layout = StatData(300, {{{2, 0}, {4, 0}}, {{30, 0}}, {{1, 0}, {2, 0}, {3, 0}}});
  std::string area;
  ASSERT_EQ(Open(9, area), 0);
  struct Case {
    int16_t key, keyLength;
  } cases[] = {{0, 6}, {1, 30}, {2, 6}, {3, 0}, {-1, 0}};
  for (const Case& c : cases) {
    int16_t keyLength = -5, recordLength = -5;
    records::ReadFileLayout(9, c.key, keyLength, recordLength);
    EXPECT_EQ(keyLength, c.keyLength) << c.key;
    EXPECT_EQ(recordLength, 300) << c.key;
  }
  int16_t keyLength = -5, recordLength = -5;
  records::ReadFileLayout(10, 0, keyLength, recordLength);
  EXPECT_EQ(keyLength, 0);
  EXPECT_EQ(recordLength, 0);
}

// A damaged Stat answer at the open whose record length can be used: the
// key whose segments run past the answer is undefined, and nothing is read
// past the buffer, at the open or later. (Answers whose record length cannot
// be used refuse the file: FilesWhoseLayoutCannotBeUsedAreRefused.)
TEST_F(OpenDataFileTest, DamagedStatAnswersGiveNoKeyAndReadNothingPastTheBuffer) {
  // A key whose segments chain on past the answer, and a key count far
  // beyond the segments given.
  std::string chained = StatData(100, {{{5, 0x10}}});
  // Byte 4 is set to 50, which gives the key count far beyond the one key described.
  chained[4] = 50;
  // With StatScripted, the Stat answer comes from the pushed queue instead of Layout. It is
  // switched off once the open is done.
  recorder.StatScripted = true;
  recorder.Push(0);           // the open
  recorder.Push(0, chained);  // its Stat
  std::string area;
  ASSERT_EQ(records::OpenDataFile(9, "DADES\\Test", area), 0);
  recorder.StatScripted = false;
  // Keys 0, 1 and 49 alike have length 0 and are refused by FindRecord as StatusNoSuchKey; the
  // record length 100 stays usable.
  for (const int16_t key : {0, 1, 49}) {
    SCOPED_TRACE(key);
    int16_t keyLength = -5, recordLength = -5;
    records::ReadFileLayout(9, key, keyLength, recordLength);
    EXPECT_EQ(keyLength, 0);
    EXPECT_EQ(recordLength, 100);
    EXPECT_EQ(records::FindRecord(9, key, "ab", 0), records::StatusNoSuchKey);
  }
  // With no usable key, CollatingKey returns the value unchanged.
  EXPECT_EQ(records::CollatingKey("ab", 9), "ab");
}

// The open failure path: message box, bell, key, reset, exit code 0.
class OpenFailureTest : public RecordsTest {};

// The message is the session language's text, then the name as given (without ".dat"), then the
// status in parentheses. It appears somewhere on rows 9 to 12. The unknown code XYZ gets the CAT
// text.
TEST_F(OpenFailureTest, MessageNamesTheFileAndStatusInTheSessionLanguage) {
  struct Case {
    const char* language;
    std::string text;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER "},    {"SPA", "NO SE PUEDE ACCEDER AL FICHERO "},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO "}, {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R "},
      {"XYZ", "NO ES POT ACCEDIR AL FITXER "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    records::ResetState();
    console::ResetState();
    records::State().Manager = &recorder;
    config::SessionSettings().LanguageCode = c.language;
    // Status 20 has no retry or creation path, so it goes straight to the message box.
    recorder.Push(20);
    std::string area;
    // No key scripted: the wait for a key stops the test with the box open.
    EXPECT_THROW(OpenDataFile(514, "\\R\\DADES\\CobramH", area), platform::ScriptExhausted);
    const std::string expected = c.text + "\\R\\DADES\\CobramH (20)";
    bool found = false;
    for (int16_t row = 1; row <= 25; ++row) {
      if (console.RowText(row).find(expected) != std::string::npos) {
        found = true;
        EXPECT_GE(row, 9);
        EXPECT_LE(row, 12);
      }
    }
    EXPECT_TRUE(found) << expected;
  }
}

// A status with no retry path (46) puts up the box and rings once. It waits for a key, restores
// the covered rows, and closes ordinary files. Then it resets the record manager and ends the
// process with 0. The status is returned to the caller.
TEST_F(OpenFailureTest, KeyClosesTheBoxThenFilesAreResetAndTheProcessEndsWithZero) {
  console.WriteText("UNDER THE BOX");
  console.MoveCursor(12, 30);
  console.WriteText("ROW TWELVE");
  const std::string row11 = console.RowText(11), row12 = console.RowText(12);
  const std::string row1 = console.RowText(1);
  bool closed = false;
  records::State().CloseOrdinaryFiles = [&] { closed = true; };
  std::string other;
  ASSERT_EQ(Open(511, other), 0);
  // The barrier marks where pending input is discarded before the wait, so only Enter closes the
  // box.
  console.PushKey('x');  // typed ahead: discarded before the wait
  console.PushDiscardBarrier();
  console.PushKey(13);
  recorder.Push(46);  // access denied
  recorder.Push(0);   // Reset
  std::string area;
  EXPECT_EQ(OpenDataFile(513, "DADES\\PropietH", area), 46);

  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_TRUE(closed);
  EXPECT_EQ(console.Beeps(), 1);
  // The x typed ahead was discarded and Enter taken: at most Enter's release is left.
  EXPECT_LE(console.PendingEvents(), 1u);
  EXPECT_EQ(console.RowText(1), row1);
  EXPECT_EQ(console.RowText(11), row11);
  EXPECT_EQ(console.RowText(12), row12);
  ASSERT_FALSE(recorder.Calls.empty());
  EXPECT_EQ(recorder.Calls.back().Operation, records::OpReset);
  EXPECT_EQ(FindFileSlot(511), -40);  // every slot emptied by the reset
  EXPECT_EQ(FindFileSlot(513), -40);
}

// Each unusable spec must fail before any Create and still end the process with 0 after a Reset.
// The long case's prefix claims 1600 bytes, over the 1536-byte buffer. The short case drops five
// bytes below its prefix. The negative case sets the prefix's high bit.
TEST_F(OpenFailureTest, UnusableCreationSpecificationsEndInTheFailurePath) {
  std::string longSpec(2 + 1600, '\0');
  longSpec[0] = static_cast<char>(1600 & 0xFF);
  longSpec[1] = static_cast<char>(1600 >> 8);
  std::string shortSpec = Spec(36, {{{2, 0}}});
  shortSpec.resize(shortSpec.size() - 5);
  std::string negative = Spec(36, {{{2, 0}}});
  negative[1] = '\x80';
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    std::string content;
  } cases[] = {
      {"missing", nullptr, ""},
      {"shorter than its length prefix", "", shortSpec},
      {"longer than 1536 bytes", "", longSpec},
      {"a negative length", "", negative},
      {"only one byte", "", std::string(1, '\x10')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records::ResetState();
    console::ResetState();
    records::State().Manager = &recorder;
    records::State().EndProcess = [this](int code) { exitCodes.push_back(code); };
    exitCodes.clear();
    recorder.Calls.clear();
    // The file is removed first so the "missing" case has no file left from an earlier case.
    std::filesystem::remove(root / "ddf" / "Broken.xdf");
    if (c.bytes != nullptr) WriteSpecFile("Broken", c.content);
    console.PushDiscardBarrier();
    console.PushKey(27);
    // Status 12 on the first Open makes the code read the spec file.
    recorder.Push(12);
    recorder.Push(0);  // Reset
    std::string area;
    int16_t status = OpenDataFile(8, "DADES\\Broken", area);
    EXPECT_NE(status, 0);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(recorder.CallsOf(records::OpCreate).empty());
    EXPECT_EQ(recorder.Calls.back().Operation, records::OpReset);
  }
}

// A Create refusal (29) is what the open returns, after the same failure path as any other open
// error.
TEST_F(OpenFailureTest, FailedCreateEndsInTheFailurePathWithItsStatus) {
  WriteSpecFile("Bad", Spec(36, {{{2, 0}}}));
  console.PushDiscardBarrier();
  console.PushKey(13);
  recorder.Push(12);
  recorder.Push(29);  // Create refused: bad key length
  recorder.Push(0);   // Reset
  std::string area;
  EXPECT_EQ(OpenDataFile(8, "Bad", area), 29);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// Each layout is refused after the Stat and before the slot is filled. A record length over 1536
// or of 0 is refused, and so is a returned length of 3 that cuts the header or 100000 past the
// buffer. A failed Stat passes its own status. The record area is never resized, and slot 40 stays
// free.
TEST_F(OpenFailureTest, FilesWhoseLayoutCannotBeUsedAreRefused) {
  struct Case {
    const char* what;
    int16_t statStatus;
    std::string layout;
    int16_t expected;
    int64_t length = -1;  // the length Stat returns; -1: the layout's
  } cases[] = {
      {"Stat fails", 2, "", 2},
      {"records longer than the data buffer", 0, StatData(1537, {{{2, 0}}}), records::StatusBadRecordLength},
      {"records of length 0", 0, StatData(0, {{{2, 0}}}), records::StatusBadRecordLength},
      {"returned length cut inside the header", 0, StatData(100, {{{5, 0}}}), records::StatusBadRecordLength,
       3},
      {"returned length beyond the buffer", 0, std::string(1536, '\x10'), records::StatusBadRecordLength,
       100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records::ResetState();
    console::ResetState();
    records::State().Manager = &recorder;
    records::State().EndProcess = [this](int code) { exitCodes.push_back(code); };
    exitCodes.clear();
    recorder.StatScripted = true;
    console.PushDiscardBarrier();
    console.PushKey(13);
    recorder.Push(0);  // Open
    recorder.Push(c.statStatus, c.layout, "", c.length);
    recorder.Push(0);  // Reset
    std::string area(36, 'a');
    EXPECT_EQ(OpenDataFile(8, "Wide", area), c.expected);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(area, std::string(36, 'a'));
    EXPECT_EQ(FindFileSlot(8), -40);
  }
}

// An over-long path is refused before any Open, but it still goes through the box, the Reset and
// exit code 0.
TEST_F(OpenFailureTest, PathTooLongForTheRecordManagerIsRefusedWithoutACall) {
  console.PushDiscardBarrier();
  console.PushKey(13);
  recorder.Push(0);  // Reset
  std::string area;
  EXPECT_NE(OpenDataFile(8, std::string(251, 'p'), area), 0);  // 255 with ".dat"
  EXPECT_TRUE(recorder.CallsOf(records::OpOpen).empty());
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

}  // namespace
}  // namespace recordstest
