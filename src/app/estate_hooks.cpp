#include "app/estate_hooks.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/inquiry_records.h"
#include "app/notices.h"
#include "config/form_model.h"
#include "console/keyboard.h"
#include "forms/form_entry.h"
#include "forms/forms_state.h"
#include "numbers/packed_digits.h"
#include "platform/console.h"
#include "records/data_files.h"

namespace app {

namespace {

// Estate codes have four digits.
constexpr std::size_t EstateCodeDigits = 4;

// The typed code without the blanks around it and its leading zeros, when
// it is a whole number that an estate code can hold; empty otherwise.
std::string TypedDigits(const std::string& value) {
  const auto begin = value.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  const auto end = value.find_last_not_of(' ');
  std::string digits = value.substr(begin, end - begin + 1);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string();
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits.size() <= EstateCodeDigits ? digits : std::string();
}

// The estate code as the code field shows it: as many digits as the field
// holds (at most the code's four), with leading zeros. Empty when the code
// does not fit the field: cut, it would name another estate (1040 in three
// characters reads 040).
std::string CodeText(const std::string& estateCode) {
  std::string digits = numbers::UnpackDigits(estateCode);
  auto& model = config::FormModel();
  std::size_t width = EstateCodeDigits;
  if (model.HasField(EstateForm, EstateCodeField)) {
    const int16_t fieldWidth = model.Field(EstateForm, EstateCodeField).FieldWidth;
    if (fieldWidth > 0) width = std::min(EstateCodeDigits, static_cast<std::size_t>(fieldWidth));
  }
  const std::size_t significant = digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
  if (significant > width) return std::string();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits.substr(digits.size() - width);
}

}  // namespace

int16_t CheckForm(int16_t form, int16_t key) {
  if (form != EstateForm || key == console::KeyEsc) return 0;
  const std::string digits = TypedDigits(config::FormModel().Field(EstateForm, EstateCodeField).FieldValue);
  if (digits.empty()) {
    platform::ActiveConsole().Beep();
    return -1;
  }
  std::string code = numbers::PackDottedCode("0" + digits);
  code.resize(2, '\0');
  EstateRecord& estate = State().Estate;
  estate.SetEstateCode(code);
  // A notice of an earlier look-up's fault goes with the next look-up.
  if (State().LookupNoticeShown) {
    ClearNoticeRow();
    State().LookupNoticeShown = false;
  }
  const int16_t status = records::FindRecord(EstatesFile, 0, code, 0);
  if (status == 0) return 0;
  platform::ActiveConsole().Beep();
  if (!ReadFailed(status)) return -1;
  // The file could not be read (a lost link, say): not a wrong code. The
  // operator is told, and the code stays in the field for another try.
  WriteReadFault("ATENCI\xe0: error de lectura del fitxer de finques (NN)", status);
  State().LookupNoticeShown = true;
  return 1;
}

std::string BrowseLine(int16_t definition) {
  if (definition != EstatesBrowse) return std::string();
  const EstateRecord& estate = State().Estate;
  const std::string code = CodeText(estate.EstateCode());
  // An estate whose code the field cannot hold is left out of the list.
  if (code.empty()) return std::string();
  return code + "  " + estate.EstateName();
}

void BrowseChosen(int16_t& definition, int16_t& form, int16_t& field) {
  if (definition != EstatesBrowse || form <= 0 || field <= 0) return;
  // A code that does not fit leaves the field blank, which no estate answers.
  forms::StoreFieldValue(form, CodeText(State().Estate.EstateCode()), field, 0);
}

int16_t BrowseRange(int16_t, std::string& startKey, std::string& endKey) {
  startKey.clear();
  endKey.clear();
  return 0;
}

void InstallHooks() {
  forms::FormHooks& hooks = forms::State().Hooks;
  hooks.CheckForm = CheckForm;
  hooks.BrowseLine = BrowseLine;
  hooks.BrowseChosen = BrowseChosen;
  hooks.BrowseRange = BrowseRange;
}

}  // namespace app
