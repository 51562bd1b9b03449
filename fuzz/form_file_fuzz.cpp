// The form file over any bytes: loading never crashes, never writes the file,
// and a refusal comes with a message.
#include "app_support.h"
#include "config/form_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path root = fuzzsupport::ScratchDir() / "form";
  const std::filesystem::path file = root / "FORMS" / "RECINQRY.JPN";
  fuzzsupport::WriteAll(file, bytes);
  // Clears framework state left by the previous run and swaps in a sleeper that returns at once,
  // so no run waits.
  fuzzsupport::ResetFramework();
  platform::MemoryConsole console;
  platform::SetActiveConsole(&console);
  auto& session = config::SessionSettings();
  // Root and temp directory both end in a slash, as `Dir` writes them; the form file was written
  // under this root at FORMS/RECINQRY.JPN.
  session.RootDir = fuzzsupport::Dir(root);
  session.TempDir = fuzzsupport::Dir(root);
  session.LanguageCode = "CAT";
  session.ModuleName = "RECINQRY";
  const config::LoadFormResult result = config::LoadForm();
  FUZZ_CHECK(result.Status == config::kFormLoaded || !result.Message.empty(), "a refusal without a message");
  // The file was written just above, so a not-opened status cannot be explained by its absence.
  FUZZ_CHECK(result.Status != config::kFormFileNotOpened, "the file was there");
  FUZZ_CHECK(fuzzsupport::ReadAll(file) == bytes, "loading the form changed its file");
  // Detaches the console before it leaves scope, so no later code is left holding a pointer to it.
  platform::SetActiveConsole(nullptr);
  fuzzsupport::ResetFramework();
  return 0;
}
