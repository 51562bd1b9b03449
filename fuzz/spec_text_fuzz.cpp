// The readable creation specification over any text: what parses makes a
// specification Create accepts, and its description parses to the same bytes.
#include "file_spec.h"
#include "fuzz_support.h"
#include "recmgr.h"
#include "spec_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes, error;
  if (!recmgr::ParseSpecText(text, bytes, error)) {
    FUZZ_CHECK(!error.empty(), "a refusal without a message");
    return 0;
  }
  recmgr::FileSpec spec;
  size_t used = 0;
  FUZZ_CHECK(recmgr::ParseFileSpec(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), spec,
                                   used) == RM_OK &&
                 used == bytes.size(),
             "the bytes made are not a whole creation specification");
  FUZZ_CHECK(bytes.size() <= 1536, "longer than Create takes");
  const std::string description = recmgr::DescribeSpec(spec);
  std::string again;
  FUZZ_CHECK(recmgr::ParseSpecText(description, again, error), "the description does not parse: " + error);
  FUZZ_CHECK(again == bytes, "the description gives other bytes:\n" + description);
  return 0;
}
