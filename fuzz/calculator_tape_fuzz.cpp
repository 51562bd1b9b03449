// The calculator tape: a tape that reads writes back to bytes that read to the
// same record; a refused tape leaves the defaults.
#include "fuzz_support.h"
#include "numbers/calculator_tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  numbers::CalculatorRecord record;
  record.LastKey = "not the default";
  const bool read = numbers::ReadCalculatorTape(bytes, record);
  if (!read) {
    FUZZ_CHECK(record == numbers::CalculatorRecord{}, "a refused tape leaves the defaults");
    return 0;
  }
  const std::string written = numbers::WriteCalculatorTape(record);
  numbers::CalculatorRecord again;
  FUZZ_CHECK(numbers::ReadCalculatorTape(written, again), "the tape written does not read: " + written);
  FUZZ_CHECK(again == record, "the tape written reads to another record: " + written);
  FUZZ_CHECK(numbers::WriteCalculatorTape(again) == written, "writing again gives other bytes");
  return 0;
}
