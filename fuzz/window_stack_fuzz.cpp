// The window stack file of any bytes: a pop restores what it can and rewrites
// at most the 4-byte header; a window pushed over it then pops back to the
// screen as it was.
#include "app_support.h"
#include "console/window_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path dir = fuzzsupport::ScratchDir() / "stack";
  std::filesystem::create_directories(dir);
  fuzzsupport::ResetFramework();
  platform::MemoryConsole console;
  platform::SetActiveConsole(&console);
  config::SessionSettings().TempDir = fuzzsupport::Dir(dir);
  const std::filesystem::path file = console::WindowStackPath();
  fuzzsupport::WriteAll(file, bytes);
  fuzzsupport::Paint(console);

  console::PopWindow();
  if (std::filesystem::exists(file)) {
    const std::string after = fuzzsupport::ReadAll(file);
    FUZZ_CHECK(after.size() == bytes.size() &&
                   (after.size() < 4 || after.compare(4, std::string::npos, bytes, 4) == 0),
               "a pop changed the stack beyond its header");
  }
  fuzzsupport::Paint(console);
  const std::string before = fuzzsupport::Cells(console);
  const int16_t row = console.CursorRow(), column = console.CursorColumn();
  console::PushWindow(5, 10, 12, 40);
  console::DrawFrame(console::FrameDouble);
  console.MoveCursor(7, 12);
  console.WriteText("inside");
  console::PopWindow();
  FUZZ_CHECK(fuzzsupport::Cells(console) == before,
             "the screen under a window did not come back:\n" + console.Dump());
  FUZZ_CHECK(console.CursorRow() == row && console.CursorColumn() == column, "the cursor did not come back");
  platform::SetActiveConsole(nullptr);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  fuzzsupport::ResetFramework();
  return 0;
}
