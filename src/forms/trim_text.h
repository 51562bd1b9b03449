// Texts padded with blanks to a width (field values, browse lines) without
// the padding.
#pragma once

#include <string>

namespace forms {

// The text without the blanks at its end.
inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace forms
