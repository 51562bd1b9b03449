// The hooks that give the generic estate form (form 1) and the estates
// browse (browse definition 1) their meaning.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Form and browse definition of the estate choice.
constexpr int16_t EstateForm = 1;
constexpr int16_t EstateCodeField = 1;
constexpr int16_t EstatesBrowse = 1;

// Form 1 may be left only for an estate that exists, whose record is then in
// EstateRecord. A code that is not a whole number, or that names no estate,
// sounds the bell and keeps the operator in the form (-1). A look-up that
// fails otherwise (a read fault: any status but not found and end of file)
// sounds the bell, says so with the status on the notice row, and asks the
// form for a retry (1), the code kept in the field; the next look-up clears
// the notice. Esc and other forms are let go without reading any file.
int16_t CheckForm(int16_t form, int16_t key);

// The code field's digits are taken as a number: 12, 012 and 0012 are
// estate 12, and 1040 is estate 1040.
//
// For definition 1: the estate's code, two blanks and its name, from the
// estates file's current record. The code has as many digits as the code
// field holds (four at most), with leading zeros. An estate whose code does
// not fit the field (above 999 for a 3-character field) gives the empty
// line, so the list leaves it out: the field could not hold it, and a code
// cut to fit would name another estate. Empty for other definitions.
std::string BrowseLine(int16_t definition);

// For definition 1: the chosen estate's code, as the list shows it, into the
// field that opened the browse (blanks if it does not fit, which no estate
// answers). Nothing for other definitions, nor for form 0.
void BrowseChosen(int16_t& definition, int16_t& form, int16_t& field);

// Every browse covers its whole file: empty start and end keys, result 0.
int16_t BrowseRange(int16_t definition, std::string& startKey, std::string& endKey);

// Puts the four hooks into the form entry's hooks table.
void InstallHooks();

}  // namespace app
