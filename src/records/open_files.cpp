// The table of open data files: opening (and creating) a file, finding its
// slot, its layout, and resetting every file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/session.h"
#include "config/session_settings.h"
#include "console/keyboard.h"
#include "console/message_box.h"
#include "console/style.h"
#include "console/window_stack.h"
#include "platform/console.h"
#include "platform/system.h"
#include "records/data_files.h"
#include "records/slot_buffers.h"

namespace records {

using namespace internal;

namespace {

// The path handed to Open and Create, with its NUL, must fit in 255 bytes.
constexpr std::size_t MaxPathLength = 254;

// The owner name of the installation's data files, joined from its pieces at
// run time so that it never stands whole in the program.
constexpr char OwnerPieces[4] = {'R', 'C', 'B', 'M'};

void EndProcess(int code) {
  if (State().EndProcess) {
    State().EndProcess(code);
    return;
  }
  std::exit(code);
}

// The open failure path: the message naming the file and the status, a key,
// every file reset, the end of the process.
void OpenFailure(const std::string& fileName, int16_t status) {
  std::string message = OpenFailureText(config::SessionSettings().LanguageCode) +
                        config::ShownPath(fileName) + " (" + std::to_string(status) + ")";
  console::ShowMessage(12, message);
  platform::ActiveConsole().Beep();
  console::FlushKeys();
  console::WaitKey();
  console::PopWindow();
  if (State().CloseOrdinaryFiles) State().CloseOrdinaryFiles();
  ResetDataFiles();
  EndProcess(0);
}

// Reads a creation specification file into a Create data buffer. False when
// the file is missing, shorter than its length prefix says, or holds a
// specification that is empty or longer than the buffer.
bool ReadCreationSpec(const std::string& path, DataBuffer& data) {
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  uint8_t prefix[2];
  if (!in.read(reinterpret_cast<char*>(prefix), 2)) return false;
  int16_t n = static_cast<int16_t>(ReadU16(prefix));
  if (n < FirstSegmentOffset || n > DataBufferSize) return false;
  data = BlankData();
  if (!in.read(reinterpret_cast<char*>(data.data()), n)) return false;
  return true;
}

// Splits a file name into directory, base name and extension: the
// extension starts at the leftmost dot of the last path component.
void SplitFileName(const std::string& name, std::string& directory, std::string& base,
                   std::string& extension) {
  std::size_t baseEnd = name.size();
  std::size_t baseStart = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == ':' || c == '\\' || c == '/') {
      baseStart = i + 1;
      break;
    }
    if (c == '.') baseEnd = i;
  }
  directory = name.substr(0, baseStart);
  base = name.substr(baseStart, baseEnd - baseStart);
  extension = baseEnd < name.size() ? name.substr(baseEnd) : std::string(".dat");
}

}  // namespace

RecordsState& State() {
  static RecordsState state;
  return state;
}

void ResetState() { State() = RecordsState{}; }

std::string OpenFailureText(const std::string& languageCode) {
  if (languageCode == "SPA") return "NO SE PUEDE ACCEDER AL FICHERO ";
  if (languageCode == "GLG") return "NOM SE PODE ACEDER AO FICHEIRO ";
  if (languageCode == "OCI") return "NON SE P\xE3T ACCEDIR ATH FICH\xD4R ";
  return "NO ES POT ACCEDIR AL FITXER ";
}

int16_t FindFileSlot(int16_t fileId) {
  auto& table = State().DataFileTable;
  int16_t freeSlot = 0;
  for (int16_t slot = 1; slot <= FileSlotCount; ++slot) {
    if (table[slot].FileId == fileId) return slot;
    if (table[slot].FileId == 0) freeSlot = slot;
  }
  return static_cast<int16_t>(-freeSlot);
}

namespace {

// Takes a free slot for the identifier: its slot number, or (not above 0)
// 1002 or 1003 as a negative number.
int16_t ClaimSlot(int16_t fileId, std::string& recordArea) {
  const int16_t found = FindFileSlot(fileId);
  if (found > 0) return -StatusAlreadyOpen;
  if (found == 0) return -StatusTableFull;
  const int16_t slotNumber = static_cast<int16_t>(-found);
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  slot = DataFileSlot{};
  slot.FileId = fileId;
  slot.RecordBuffer = &recordArea;
  return slotNumber;
}

// The path Open is given for a file name: ".dat" added when it has no
// extension; empty when too long for the key buffer.
std::string OpenPath(const std::string& fileName) {
  std::string directory, base, extension;
  SplitFileName(fileName, directory, base, extension);
  const std::string path = platform::NativePath(directory + base + extension);
  return path.size() <= MaxPathLength ? path : std::string();
}

// After a successful open: the file's layout, kept in its slot. A file
// whose layout cannot be read, or whose records do not fit the data buffer,
// cannot be used: its status.
int16_t KeepLayout(DataFileSlot& slot, std::string& recordArea) {
  FileLayout layout = IssueStat(slot);
  if (layout.Status != StatusOk) return layout.Status;
  if (layout.RecordLength < 1 || layout.RecordLength > DataBufferSize) return StatusBadRecordLength;
  slot.RecordLength = layout.RecordLength;
  slot.Layout.assign(reinterpret_cast<const char*>(layout.Data.data()), layout.Length);
  slot.KeyValue.assign(static_cast<std::size_t>(KeyLength(layout, 0)), '\0');
  if (recordArea.size() < static_cast<std::size_t>(slot.RecordLength)) {
    recordArea.resize(static_cast<std::size_t>(slot.RecordLength), '\0');
  }
  return StatusOk;
}

// The owner name every open gives.
std::string OwnerName() { return std::string(OwnerPieces, sizeof OwnerPieces); }

}  // namespace

int16_t OpenDataFile(int16_t fileId, const std::string& fileName, std::string& recordArea) {
  const int16_t slotNumber = ClaimSlot(fileId, recordArea);
  if (slotNumber <= 0) return static_cast<int16_t>(-slotNumber);
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  const std::string path = OpenPath(fileName);
  std::string directory, base, extension;
  SplitFileName(fileName, directory, base, extension);

  int16_t status = StatusFileNotFound;
  if (!path.empty()) {
    KeyBuffer pathKey{};
    std::memcpy(pathKey.data(), path.data(), path.size());
    const auto pathLength = static_cast<uint8_t>(path.size());
    uint32_t openLength = 5;
    for (;;) {
      DataBuffer data = BlankData();
      const std::string owner = OwnerName();
      std::memcpy(data.data(), owner.data(), owner.size());
      data[owner.size()] = 0;
      openLength = static_cast<uint32_t>(Returned(openLength));
      status = Call(OpOpen, slot, data.data(), &openLength, pathKey.data(), pathLength, 0);
      if (status == StatusFileLocked) {
        platform::SleepMs(3000);
        continue;
      }
      if (status != StatusFileNotFound) break;
      DataBuffer spec;
      if (!ReadCreationSpec(config::SessionSettings().RootDir + "ddf\\" + base + ".xdf", spec)) break;
      uint32_t createLength = DataBufferSize;
      status = Call(OpCreate, slot, spec.data(), &createLength, pathKey.data(), pathLength, -1);
      if (status != StatusOk) break;
    }
  }

  if (status == StatusOk && (status = KeepLayout(slot, recordArea)) == StatusOk) return StatusOk;
  // A file that could not be opened holds no slot.
  slot = DataFileSlot{};
  OpenFailure(fileName, status);
  return status;
}

int16_t OpenDataFiles(const std::vector<DataFileToOpen>& files) {
  // The record manager opens them all in one call first; what that call did
  // not open (a file to create, locked, or a record manager that does not
  // know the call) goes through OpenDataFile, which says why.
  std::vector<int16_t> slots(files.size(), 0);
  std::vector<std::string> paths(files.size());
  std::vector<RmOpenRequest> asks;
  std::vector<std::size_t> asked;
  const std::string owner = OwnerName();
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths[i] = OpenPath(files[i].FileName);
    if (paths[i].empty()) continue;
    slots[i] = ClaimSlot(files[i].FileId, *files[i].RecordArea);
    if (slots[i] <= 0) continue;
    RmOpenRequest ask{};
    ask.positionBlock = State().DataFileTable[slots[i]].PositionBlock.data();
    ask.path = paths[i].c_str();
    ask.owner = owner.c_str();
    ask.mode = 0;
    ask.status = -1;  // not opened by the call
    asks.push_back(ask);
    asked.push_back(i);
  }
  if (!asks.empty()) {
    auto length = static_cast<uint32_t>(asks.size() * sizeof(RmOpenRequest));
    ActiveRecordManager().Call(OpOpenFiles, nullptr, asks.data(), &length, nullptr, 0, 0);
  }
  std::vector<bool> opened(files.size(), false);
  for (std::size_t a = 0; a < asked.size(); ++a) {
    const std::size_t i = asked[a];
    DataFileSlot& slot = State().DataFileTable[slots[i]];
    if (asks[a].status == StatusOk) {
      const int16_t status = KeepLayout(slot, *files[i].RecordArea);
      if (status == StatusOk) {
        opened[i] = true;
        continue;
      }
      slot = DataFileSlot{};
      OpenFailure(files[i].FileName, status);
      return status;
    }
    slot = DataFileSlot{};
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (opened[i]) continue;
    const int16_t status = OpenDataFile(files[i].FileId, files[i].FileName, *files[i].RecordArea);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

int16_t ResetDataFiles() {
  auto& table = State().DataFileTable;
  DataFileSlot& scratch = table[0];
  scratch.PositionBlock.fill(' ');
  uint8_t data[4] = {0, 0, 0, 0};
  uint8_t key[4] = {0, 0, 0, 0};
  uint32_t dataLength = 0;
  int16_t status = Call(OpReset, scratch, data, &dataLength, key, 0, 0);
  scratch.PositionBlock.fill(0);
  if (status == StatusOk) {
    for (int16_t slot = 1; slot <= FileSlotCount; ++slot) table[slot] = DataFileSlot{};
  }
  return status;
}

void ReadFileLayout(int16_t fileId, int16_t keyNumber, int16_t& keyLength, int16_t& recordLength) {
  keyLength = 0;
  recordLength = 0;
  int16_t slot = FindFileSlot(fileId);
  if (slot < 1) return;
  const FileLayout layout = KeptLayout(State().DataFileTable[slot]);
  recordLength = static_cast<int16_t>(layout.RecordLength);
  keyLength = KeyLength(layout, keyNumber);
}

}  // namespace records
