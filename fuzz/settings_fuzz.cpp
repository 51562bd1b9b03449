// The settings reader over any file: it never writes the file, a value never
// spans a line, and names compare folded.
#include <set>

#include "fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = fuzzsupport::ScratchDir() / "Dorv.ini";
  fuzzsupport::WriteAll(path, bytes);

  // The names the demo's files ask for, and those the input itself holds.
  std::set<std::pair<std::string, std::string>> asks = {
      {"Dates", "Separator"}, {"Numbers", "Decimal"}, {"Terminal", "Dir"}, {"Colours", "Pairs"}, {"", ""}};
  std::string section;
  size_t at = 0;
  for (int lines = 0; at < bytes.size() && lines < 16; ++lines) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (const size_t open = line.find('['), close = line.find(']'); open != std::string::npos && close > open)
      section = line.substr(open + 1, close - open - 1);
    else if (const size_t eq = line.find('='); eq != std::string::npos)
      asks.emplace(section, line.substr(0, eq));
  }
  for (const auto& [s, k] : asks) {
    const std::string value = settings::ReadSetting(path.string(), s, k);
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos, "[" + s + "] " + k + " = " + value);
    FUZZ_CHECK(settings::ReadSetting(path.string(), settings::FoldName(s), settings::FoldName(k)) == value,
               "[" + s + "] " + k + ": folded names find another value");
    FUZZ_CHECK(settings::FoldName(settings::FoldName(s)) == settings::FoldName(s), s);
  }
  FUZZ_CHECK(fuzzsupport::ReadAll(path) == bytes, "the reader changed the file");
  return 0;
}
