/*
 * Opens a settings file for TextInput and points the byte stream at it only when a regular file
 * opens without error.
 */
#include "settings/text_input.h"

#include <filesystem>
#include <system_error>

namespace settings {

TextInput::TextInput(const std::string& nativePath) {
  std::error_code ec;
  // The error_code overload does not throw on a filesystem error; a missing path or a non-regular
  // file leaves Ok() false.
  if (!std::filesystem::is_regular_file(nativePath, ec)) return;
  try {
    if (file_.open(nativePath, std::ios::in | std::ios::binary)) in_ = &file_;
  } catch (...) {
    // An exception while opening also leaves Ok() false.
    in_ = nullptr;
  }
}

}  // namespace settings
