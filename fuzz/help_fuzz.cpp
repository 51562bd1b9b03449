// A help file of any bytes in the viewer: the operator scrolls it from end to
// end and Esc closes it, and the screen under it comes back cell for cell.
#include "app_support.h"
#include "console/help_viewer.h"
#include "console/keyboard.h"
#include "console/window_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path root = fuzzsupport::ScratchDir() / "help";
  const std::filesystem::path file = root / "AJUDA" / "CONSULTA.HLP";
  fuzzsupport::WriteAll(file, bytes);
  std::filesystem::create_directories(root / "TERM");
  fuzzsupport::ResetFramework();
  fuzzsupport::StagedConsole console;
  platform::SetActiveConsole(&console);
  auto& session = config::SessionSettings();
  session.RootDir = fuzzsupport::Dir(root);
  session.TempDir = fuzzsupport::Dir(root / "TERM");
  session.LanguageCode = "CAT";
  session.RunMode = "DOS";
  session.ModuleName = "RECINQRY";
  // The viewer opens AJUDA\<topic>.HLP from the current directory, the root
  // (put back afterwards: libFuzzer names its files from where it started).
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root);
  fuzzsupport::Paint(console);
  const std::string before = fuzzsupport::Cells(console);
  using namespace console;
  for (int key : {KeyEnd, KeyPgUp, KeyUp, KeyDown, KeyPgDn, KeyPgDn, KeyHome, KeyDown, KeyEsc})
    console.Stage({key});
  bool closed = true;
  std::string screen;
  try {
    ShowHelp("CONSULTA");
  } catch (const platform::ScriptExhausted& e) {
    closed = false;
    screen = e.what();
  }
  std::filesystem::current_path(cwd);
  FUZZ_CHECK(closed, "Esc did not close the help:\n" + screen);
  FUZZ_CHECK(fuzzsupport::Cells(console) == before,
             "the screen under the help did not come back:\n" + console.Dump());
  FUZZ_CHECK(!std::filesystem::exists(console::WindowStackPath()), "the window stack file stayed");
  FUZZ_CHECK(fuzzsupport::ReadAll(file) == bytes, "the viewer changed the help file");
  platform::SetActiveConsole(nullptr);
  fuzzsupport::ResetFramework();
  return 0;
}
