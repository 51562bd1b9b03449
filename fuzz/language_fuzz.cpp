// The language file over any bytes: translating never crashes or writes the
// file, and the kept entries answer as a fresh reading does.
#include <chrono>

#include "app_support.h"
#include "config/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path root = fuzzsupport::ScratchDir() / "language";
  const std::filesystem::path file = root / "LOCALE" / "RECINQRY.LNG";
  fuzzsupport::WriteAll(file, bytes);
  // Changed well before it is read, so that the kept entries are used.
  std::filesystem::last_write_time(file,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  fuzzsupport::ResetFramework();
  auto& session = config::SessionSettings();
  session.RootDir = fuzzsupport::Dir(root);
  static const char* const kLanguages[] = {"SPA", "GLG", "OCI"};
  session.LanguageCode = kLanguages[size % 3];
  session.ModuleName = "RECINQRY";

  // The texts to translate: a few of the program's, and the input's fields.
  std::vector<std::string> texts = {"Codi de finca:", "Sortir", "", " "};
  std::string field;
  for (size_t i = 0; i < bytes.size() && texts.size() < 24; ++i) {
    const char c = bytes[i];
    if (c == ',' || c == '\r' || c == '\n') {
      if (!field.empty() && field.front() == '"') field.erase(0, 1);
      if (!field.empty() && field.back() == '"') field.pop_back();
      texts.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  std::vector<std::string> first;
  for (const std::string& t : texts) first.push_back(config::TranslateText(t));
  config::State().Language = config::LanguageFileCache{};  // read the file afresh
  for (size_t i = 0; i < texts.size(); ++i)
    FUZZ_CHECK(config::TranslateText(texts[i]) == first[i],
               "\"" + texts[i] + "\" translates otherwise on a second reading");
  FUZZ_CHECK(fuzzsupport::ReadAll(file) == bytes, "translating changed the language file");
  fuzzsupport::ResetFramework();
  return 0;
}
