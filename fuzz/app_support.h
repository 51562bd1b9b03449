// The framework's state for the fuzz targets that read the installation's
// files: a clean start for each run, a memory console, and an installation
// root under the scratch directory.
#pragma once

#include <vector>

#include "config/session_settings.h"
#include "fuzz_support.h"
#include "inquiry_state.h"
#include "platform/memory_console.h"
#include "platform/system.h"
#include "records/data_files.h"
#include "staged_console.h"

namespace fuzzsupport {

inline void ResetFramework() {
  testsupport::ResetInquiryState();
  platform::ResetState();
  platform::State().Sleeper = [](int) {};
}

using testsupport::StagedConsole;

// The screen's cells, characters and attributes.
inline std::string Cells(const platform::GridConsole& console) {
  std::string out;
  for (const auto& cell : console.Cells()) {
    out += static_cast<char>(cell.Char);
    out += static_cast<char>(cell.Attr);
  }
  return out;
}

// Fills the screen with text in a few colours, so that a restored screen is
// told apart from a blank one.
inline void Paint(platform::GridConsole& console) {
  for (int16_t row = 1; row <= console.Height(); ++row) {
    console.MoveCursor(row, 1);
    console.SetColours(row % 16, (row / 3) % 8);
    std::string text;
    for (int16_t c = 0; c < console.Width(); ++c) text += static_cast<char>('A' + (row + c) % 26);
    console.WriteText(text);
  }
  console.MoveCursor(3, 7);
}

// A path under the installation, as the system's own paths write it.
inline std::string Dir(const std::filesystem::path& dir) { return dir.string() + "/"; }

}  // namespace fuzzsupport
