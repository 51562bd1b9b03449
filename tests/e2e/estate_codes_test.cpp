// The built inquiry on a copy of the demo installation: estate codes from
// 1000 up, typed and picked from the list; a site whose estate field is three
// characters wide; retyping a code after a lookup; the terminal's date.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "demo_copy_fixture.h"
#include "pty_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class EstateCodesEndToEnd : public DemoCopyTest {
 protected:
  EstateCodesEndToEnd() : DemoCopyTest("e2e-codes-") {}

  static std::string Row(const PtySession& session, int row) { return session.Screen().RowText(row); }
  // The receipts of an estate are shown: its code on row 2 as the field
  // holds it, its name from column 38, and the total at the end.
  static bool ShowsEstate(const PtySession& session, const std::string& field, const std::string& name) {
    const std::string row = Row(session, 2);
    return row.rfind(" Codi de finca: " + field, 0) == 0 && row.find(name) != std::string::npos &&
           session.Screen().Contains("DEP  D.EXPED.");
  }
  // The receipt rows are blank again: the estate form is back.
  static bool FormIsBack(const PtySession& session) {
    for (int row = 5; row <= 24; ++row)
      if (Row(session, row).find_first_not_of(' ') != std::string::npos) return false;
    return true;
  }
  // Opens the estates list and puts its bar on the last line.
  static void ToTheListsEnd(PtySession& session, const std::string& lastLine) {
    session.Type(keys::F4);
    ASSERT_TRUE(session.WaitForText("Codi  Nom de la finca")) << session.Dump();
    for (int i = 0; i < 30 && !session.Screen().Contains(lastLine); ++i) session.Type(keys::PgDn, 60);
    ASSERT_TRUE(session.WaitForText(lastLine)) << session.Dump();
    // Down on the last line does nothing: enough of them reach it.
    for (int i = 0; i < 17; ++i) session.Type(keys::Down, 20);
    session.Pump(100);
  }
  // The copy's form file with its estate field as a site of the old width
  // has it: three characters, no flags.
  void UseThreeCharacterField() {
    const fs::path form = root / "FORMS" / "RECINQRY.JPN";
    std::ifstream in(form, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string field = "\",4,0,0,1,1,1,\"\"";
    const size_t at = text.find(field);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, field.size(), "\",3,0,0,0,1,1,\"\"");
    std::ofstream(form, std::ios::binary | std::ios::trunc) << text;
  }
  void Leave(PtySession& session) {
    session.Type(keys::Esc);
    ASSERT_TRUE(session.WaitForExit(5000)) << session.Dump();
    EXPECT_EQ(session.ExitCode(), 0);
  }
};

TEST_F(EstateCodesEndToEnd, EstatesAboveNineHundredNinetyNineAreTypedAndPicked) {
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  struct Typed {
    const char* code;
    const char* field;
    const char* name;
  };
  for (const Typed& t :
       {Typed{"1040", "1040", "Habitatges Mil Quaranta"}, Typed{"9999", "9999", "Edifici Darrer"},
        Typed{"40", "40", "Carrer Major, 98"}, Typed{"0012", "0012", "Habitatges Ca l'Escarr"}}) {
    session.Type(t.code);
    session.Type(keys::Enter);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, t.field, t.name); })) << t.code << "\n"
                                                                                        << session.Dump();
    session.Type(keys::Esc);
    ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  }

  // Picked: the list ends with 1000, 1040, 4321 and 9999, by four digits.
  ToTheListsEnd(session, "9999  Edifici Darrer");
  EXPECT_TRUE(session.Screen().Contains("1040  Habitatges Mil Quaranta")) << session.Dump();
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "9999", "Edifici Darrer"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  ToTheListsEnd(session, "9999  Edifici Darrer");
  session.Type(keys::Up);
  session.Type(keys::Up);
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "1040", "Habitatges Mil Quaranta"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  Leave(session);
}

TEST_F(EstateCodesEndToEnd, AThreeCharacterSiteFieldNeverShowsAnotherEstate) {
  UseThreeCharacterField();
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  // Codes below 1000 work as they always did.
  session.Type("40");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "40", "Carrer Major, 98"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();

  // The list leaves out the estates the field cannot hold: its last line is
  // 469, and no line reads 040 or 999 for 1040 or 9999.
  session.Type("\x19");  // Ctrl+Y
  ToTheListsEnd(session, "469  Carrer Major, 32");
  for (const char* absent : {"Mil Quaranta", "Edifici Darrer", "Locals del Passeig Nou", "000  ", "321  "})
    EXPECT_FALSE(session.Screen().Contains(absent)) << absent << "\n" << session.Dump();
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "469", "Carrer Major, 32"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();

  // Typed, 1040 does not fit: the 0 finds no room, and 104 is looked up as
  // what it is, never cut to 040.
  session.Type("\x19");
  session.Type("1040");
  session.Type(keys::Enter, 300);
  EXPECT_FALSE(session.Screen().Contains("Mil Quaranta")) << session.Dump();
  EXPECT_FALSE(session.Screen().Contains("Carrer Major, 98")) << session.Dump();
  Leave(session);
}

TEST_F(EstateCodesEndToEnd, RetypingACodeShowsThatEstate) {
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  session.Type("12");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "12", "Habitatges Ca l'Escarr"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  // No Ctrl+Y: the edit starts blank, so 13 is 13 and not 112.
  session.Type("13");
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "13", "Carrer Major, 21"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  // Enter on the blank field shows the last estate again.
  session.Type(keys::Enter);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsEstate(session, "13", "Carrer Major, 21"); }))
      << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return FormIsBack(session); })) << session.Dump();
  Leave(session);
}

TEST_F(EstateCodesEndToEnd, TheCalendarOpensOnTodayUnlessTheSiteSetsADate) {
  static const char* const kMonths[] = {"GENER",  "FEBRER", "MARÇ",     "ABRIL",   "MAIG",     "JUNY",
                                        "JULIOL", "AGOST",  "SETEMBRE", "OCTUBRE", "NOVEMBRE", "DESEMBRE"};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  {
    PtySession session;
    ASSERT_TRUE(Start(session));
    ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
    session.Type(keys::AltC);
    ASSERT_TRUE(session.WaitForText(kMonths[today.tm_mon])) << session.Dump();
    EXPECT_TRUE(session.Screen().Contains(" " + std::to_string(1900 + today.tm_year) + " "))
        << session.Dump();
    session.Type(keys::Esc);
    ASSERT_TRUE(session.WaitFor([&] { return !session.Screen().Contains(kMonths[today.tm_mon]); }))
        << session.Dump();
    Leave(session);
  }
  // A site's date: the calendar opens on it.
  const int otherMonth = (today.tm_mon + 6) % 12;
  char date[16];
  std::snprintf(date, sizeof date, "2031%02d15", otherMonth + 1);
  SetWorkDate("TERM01", date);
  PtySession session;
  ASSERT_TRUE(Start(session));
  ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
  session.Type(keys::AltC);
  ASSERT_TRUE(session.WaitForText(kMonths[otherMonth])) << session.Dump();
  EXPECT_TRUE(session.Screen().Contains(" 2031 ")) << session.Dump();
  session.Type(keys::Esc);
  ASSERT_TRUE(session.WaitFor([&] { return !session.Screen().Contains(" 2031 "); })) << session.Dump();
  Leave(session);
}

}  // namespace
}  // namespace e2e
