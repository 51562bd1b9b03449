// Clears the process-wide state of every subsystem above the platform that
// the inquiry uses, for a clean start of a test or a fuzz run.
#pragma once

#include "app/app_state.h"
#include "config/config_state.h"
#include "console/console_state.h"
#include "dates/dates_state.h"
#include "entry/entry_state.h"
#include "forms/forms_state.h"
#include "numbers/numbers_state.h"
#include "records/records_state.h"

namespace testsupport {

inline void ResetInquiryState() {
  app::ResetState();
  records::ResetState();
  console::ResetState();
  config::ResetState();
  forms::ResetState();
  numbers::ResetState();
  dates::ResetState();
  entry::ResetState();
}

}  // namespace testsupport
