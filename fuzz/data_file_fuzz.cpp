// Any bytes as a data file, opened through RecordManagerCall: a file it
// refuses is byte for byte what it was; one it opens can be read from end to
// end and checked without a crash.
#include "engine.h"
#include "recmgr_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path dir = fuzzsupport::FreshDir("data");
  const std::filesystem::path path = dir / "file.dat";
  fuzzsupport::WriteAll(path, bytes);
  for (int8_t mode : {RM_MODE_READ_ONLY, RM_MODE_NORMAL}) {
    fuzzsupport::DataFile file;
    const int16_t s = file.Open(path.string(), mode);
    if (s != RM_OK) {
      FUZZ_CHECK(fuzzsupport::ReadAll(path) == bytes, "a refused file (status " + std::to_string(s) +
                                                          ", mode " + std::to_string(mode) + ") changed");
      continue;
    }
    std::string stat;
    if (file.Stat(stat) == RM_OK && stat.size() >= 2) {
      const uint16_t recordLength =
          static_cast<uint16_t>(static_cast<uint8_t>(stat[0]) | (static_cast<uint8_t>(stat[1]) << 8));
      std::string all;
      file.Save(all, recordLength, 1000);
    }
    std::vector<std::string> faults;
    recmgr::CheckFile(file.block, faults);
    break;  // an open file may have been brought up to date: no more byte checks
  }
  fuzzsupport::ResetRecordManager();
  return 0;
}
