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

int16_t OpenDataFile(int16_t fileId, const std::string& fileName, std::string& recordArea) {
  int16_t found = FindFileSlot(fileId);
  if (found > 0) return StatusAlreadyOpen;
  if (found == 0) return StatusTableFull;
  const int16_t slotNumber = static_cast<int16_t>(-found);
  DataFileSlot& slot = State().DataFileTable[slotNumber];
  slot = DataFileSlot{};
  slot.FileId = fileId;
  slot.RecordBuffer = &recordArea;

  std::string directory, base, extension;
  SplitFileName(fileName, directory, base, extension);
  const std::string path = platform::NativePath(directory + base + extension);

  int16_t status = StatusFileNotFound;
  if (path.size() <= MaxPathLength) {
    KeyBuffer pathKey{};
    std::memcpy(pathKey.data(), path.data(), path.size());
    const auto pathLength = static_cast<uint8_t>(path.size());
    uint32_t openLength = 5;
    for (;;) {
      DataBuffer data = BlankData();
      for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(OwnerPieces[i]);
      data[4] = 0;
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

  if (status == StatusOk) {
    // The layout decides how records are read; a file whose layout cannot be
    // read, or whose records do not fit the data buffer, cannot be used.
    FileLayout layout = IssueStat(slot);
    if (layout.Status != StatusOk) {
      status = layout.Status;
    } else if (layout.RecordLength < 1 || layout.RecordLength > DataBufferSize) {
      status = StatusBadRecordLength;
    } else {
      slot.RecordLength = layout.RecordLength;
      slot.Layout.assign(reinterpret_cast<const char*>(layout.Data.data()), layout.Length);
      slot.KeyValue.assign(static_cast<std::size_t>(KeyLength(layout, 0)), '\0');
      if (recordArea.size() < static_cast<std::size_t>(slot.RecordLength)) {
        recordArea.resize(static_cast<std::size_t>(slot.RecordLength), '\0');
      }
      return StatusOk;
    }
  }
  // A file that could not be opened holds no slot.
  slot = DataFileSlot{};
  OpenFailure(fileName, status);
  return status;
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
