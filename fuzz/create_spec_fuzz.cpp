// Create over any creation specification file (the 2-byte length and the
// bytes, as rmutil create reads it): Create refuses exactly what the parser
// refuses and leaves no file; a file made answers Stat with the creation specification
// it was given; the readable description turns back into the same bytes.
#include "file_spec.h"
#include "recmgr_support.h"
#include "spec_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  if (size < 2) return 0;
  const int n = static_cast<int16_t>(data[0] | (data[1] << 8));
  if (n <= 0 || n > 1536 || size < static_cast<size_t>(n) + 2) return 0;
  const std::string buffer(reinterpret_cast<const char*>(data + 2), n);

  recmgr::FileSpec spec;
  size_t used = 0;
  const int16_t parsed =
      recmgr::ParseFileSpec(reinterpret_cast<const uint8_t*>(buffer.data()), n, spec, used);
  const std::filesystem::path dir = fuzzsupport::FreshDir("create");
  const std::string path = (dir / "new.dat").string();
  const int16_t created = fuzzsupport::Create(path, buffer);
  FUZZ_CHECK(created == parsed,
             "Create answered " + std::to_string(created) + ", the parser " + std::to_string(parsed));
  if (parsed != RM_OK) {
    FUZZ_CHECK(std::filesystem::is_empty(dir), "a refused Create left files behind");
    return 0;
  }
  const std::string canonical = recmgr::SerializeFileSpec(spec);
  {
    fuzzsupport::DataFile file;
    FUZZ_CHECK(file.Open(path, RM_MODE_READ_ONLY) == RM_OK, "the new file does not open");
    std::string stat;
    FUZZ_CHECK(file.Stat(stat) == RM_OK, "Stat fails");
    FUZZ_CHECK(stat == canonical, "Stat answers another creation specification");
  }
  fuzzsupport::ResetRecordManager();

  // bytes -> description -> bytes
  const std::string text =
      recmgr::DescribeSpec(spec) +
      recmgr::DescribeUnusedBytes(reinterpret_cast<const uint8_t*>(buffer.data()), n, spec, used);
  std::string again, error;
  if (canonical.size() > 1536) return 0;  // longer than a description may make
  FUZZ_CHECK(recmgr::ParseSpecText(text, again, error),
             "the description does not parse: " + error + "\n" + text);
  FUZZ_CHECK(again == canonical, "the description gives other bytes:\n" + text);
  return 0;
}
