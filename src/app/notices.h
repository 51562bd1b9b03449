// The notice row of the inquiry's screens: the last row, which neither the
// estate form nor the receipts use, tells of a failed read.
#pragma once

#include <cstdint>

namespace app {

// A status that is a failed read: not found (4) and end of file (9) are how
// a look-up or a listing ends, any other non-zero status is a fault.
bool ReadFailed(int16_t status);

// Writes `text`, translated, with its NN replaced by the status, on the
// notice row in the highlight style.
void WriteReadFault(const char* text, int16_t status);

// Blanks the notice row in the normal style.
void ClearNoticeRow();

}  // namespace app
