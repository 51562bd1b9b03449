// Loading any unload text (rmutil load) into a file that already holds
// records: a failed load adds nothing, a load that succeeds adds exactly the
// records read, and the file checks clean either way; what save writes reads
// back as the same records.
#include "engine.h"
#include "recmgr_support.h"

namespace {

std::string Spec(uint16_t recordLength) {
  // Receipts (36 bytes) by their first 9 bytes with duplicates; any other
  // length by its first 2 bytes, unique.
  const uint16_t keyLength = recordLength == 36 ? 9 : std::min<uint16_t>(recordLength, 2);
  const uint16_t flags = recordLength == 36 ? 0x01 : 0;
  std::string s(32, '\0');
  s[0] = static_cast<char>(recordLength & 0xFF);
  s[1] = static_cast<char>(recordLength >> 8);
  s[3] = 4;   // page 1024
  s[4] = 1;   // one key
  s[16] = 1;  // position 1
  s[18] = static_cast<char>(keyLength);
  s[20] = static_cast<char>(flags);
  return s;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The file's record length is the first record's, when it has a sound one.
  long length = 0;
  size_t at = 0;
  while (at < bytes.size() && at < 5 && bytes[at] >= '0' && bytes[at] <= '9')
    length = length * 10 + (bytes[at++] - '0');
  if (length < 1 || length > 4096) length = 36;
  const uint16_t recordLength = static_cast<uint16_t>(length);

  const std::filesystem::path dir = fuzzsupport::FreshDir("unload");
  const std::string path = (dir / "load.dat").string();
  FUZZ_CHECK(fuzzsupport::Create(path, Spec(recordLength)) == RM_OK, "create");
  {
    fuzzsupport::DataFile file;
    FUZZ_CHECK(file.Open(path, RM_MODE_NORMAL) == RM_OK, "open");
    // Two records already there, so that a load can clash with them.
    for (char c : {'0', '1'}) {
      std::string record(recordLength, c);
      uint32_t n = recordLength;
      char key[256];
      FUZZ_CHECK(RecordManagerCall(RM_INSERT, file.block, record.data(), &n, key, 255, 0) == RM_OK, "insert");
    }
    std::string before, after;
    FUZZ_CHECK(file.Save(before, recordLength) == RM_OK, "save before");

    std::FILE* in = size == 0 ? std::tmpfile() : ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FUZZ_CHECK(in != nullptr, "fmemopen");
    recmgr::UnloadReader reader(in);
    const recmgr::LoadOutcome outcome = recmgr::BulkLoad(file.block, reader);
    std::fclose(in);

    FUZZ_CHECK(file.Save(after, recordLength) == RM_OK, "save after");
    std::vector<std::string> faults;
    FUZZ_CHECK(recmgr::CheckFile(file.block, faults) == RM_OK && faults.empty(),
               faults.empty() ? std::string("check fails") : faults.front());
    const bool loaded = outcome.status == RM_OK && outcome.fault.empty();
    if (!loaded) {
      FUZZ_CHECK(after == before, "a failed load changed the file: " + outcome.fault);
    } else {
      std::vector<std::string> input, saved, had;
      std::string fault;
      FUZZ_CHECK(fuzzsupport::ParseUnload(bytes, input, fault),
                 "the load took a text the reader refuses: " + fault);
      FUZZ_CHECK(outcome.records == input.size(),
                 "records loaded " + std::to_string(outcome.records) + " of " + std::to_string(input.size()));
      FUZZ_CHECK(fuzzsupport::ParseUnload(before, had, fault), "save wrote what does not read: " + fault);
      FUZZ_CHECK(fuzzsupport::ParseUnload(after, saved, fault), "save wrote what does not read: " + fault);
      input.insert(input.end(), had.begin(), had.end());
      FUZZ_CHECK(Sorted(saved) == Sorted(input),
                 "the file does not hold the records it had and the records loaded");
    }
  }
  fuzzsupport::ResetRecordManager();
  return 0;
}
