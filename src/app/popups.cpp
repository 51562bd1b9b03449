/*
 * Fills the console state's calculator and calendar popup slots with the popup functions of those
 * two modules.
 */
#include "app/popups.h"

#include "calculator/calculator_popup.h"
#include "calendar/calendar_popup.h"
#include "console/console_state.h"

namespace app {

void InstallPopups() {
  console::ConsoleState& state = console::State();
  state.CalculatorPopup = calculator::CalculatorPopup;
  state.CalendarPopup = calendar::CalendarPopup;
}

}  // namespace app
