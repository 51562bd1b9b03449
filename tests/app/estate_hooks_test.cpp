// The estate form's check and the estates browse's hooks, alone and inside
// the form entry and the browse, over real data files.
#include "app/estate_hooks.h"

#include <gtest/gtest.h>

#include "config/form_model.h"
#include "console/keyboard.h"
#include "forms/form_entry.h"
#include "inquiry_fixture.h"
#include "records/record_manager.h"
#include "records/records_state.h"

namespace apptest {
namespace {

class EstateHooksTest : public InquiryTest {
 protected:
  void SetUp() override {
    InquiryTest::SetUp();
    StartInquiry();
    AddEstate(1, "PRIMERA");
    AddEstate(12, "CAL MASOVER");
    AddEstate(50, "");
    AddEstate(130, "LA TERCERA");
    AddEstate(1040, "MIL QUARANTA");
    AddEstate(9999, "LA DARRERA");
  }
  std::string& CodeField() { return config::FormModel().Field(1, 1).FieldValue; }
  // The code field as a site's form file gives it: its width, blank.
  void UseFieldWidth(int16_t width) {
    config::FormModel().Field(1, 1).FieldWidth = width;
    CodeField().assign(static_cast<size_t>(width), ' ');
  }
  app::EstateRecord& Estate() { return app::State().Estate; }
};

TEST_F(EstateHooksTest, AnExistingCodeIsLookedUpPackedAndLeavesItsRecord) {
  // The field's digits are a number: however the operator typed 12, the
  // code looked up is 0012 (0x80 0x8C); 1040 and 9999 are those estates.
  struct Case {
    const char* typed;
    const char* code;
    const char* name;
  } cases[] = {
      {"12 ", "\x80\x8C", "CAL MASOVER"},  {" 12", "\x80\x8C", "CAL MASOVER"},
      {"012", "\x80\x8C", "CAL MASOVER"},  {"0012", "\x80\x8C", "CAL MASOVER"},
      {"  12", "\x80\x8C", "CAL MASOVER"}, {"1040", "\x8A\xA8", "MIL QUARANTA"},
      {"9999", "\xE3\xE3", "LA DARRERA"},  {"00001040", "\x8A\xA8", "MIL QUARANTA"},
  };
  for (const Case& c : cases) {
    Estate() = app::EstateRecord{};
    CodeField() = c.typed;
    EXPECT_EQ(app::CheckForm(1, console::KeyEnter), 0) << c.typed;
    EXPECT_EQ(Estate().EstateCode(), c.code) << c.typed;
    EXPECT_EQ(Estate().EstateName().substr(0, std::string(c.name).size()), c.name) << c.typed;
  }
  CodeField() = "130";
  EXPECT_EQ(app::CheckForm(1, console::KeyDown), 0);
  EXPECT_EQ(Estate().EstateName().substr(0, 10), "LA TERCERA");
  EXPECT_EQ(console.Beeps(), 0);
}

TEST_F(EstateHooksTest, ACodeThatNamesNoEstateBeepsAndKeepsTheOperatorInTheForm) {
  struct Case {
    const char* typed;
    const char* why;
  } cases[] = {
      {"77 ", "no such estate"},
      {"0  ", "estate 0 does not exist"},
      {"1 2", "a blank inside"},
      {"1A ", "a letter"},
      {"   ", "nothing typed"},
      {"-12", "a sign"},
      {"040", "estate 40 does not exist, whatever 1040 ends in"},
      {"10400", "five digits are no estate code"},
  };
  int beeps = 0;
  for (const Case& c : cases) {
    CodeField() = c.typed;
    EXPECT_NE(app::CheckForm(1, console::KeyEnter), 0) << c.why;
    EXPECT_EQ(console.Beeps(), ++beeps) << c.why;
    EXPECT_EQ(CodeField(), c.typed) << "the typed code stays";
  }
}

// The record manager of the test files, except that the first `failures`
// look-ups by key (Get Equal) answer `status`, as a lost link or a damaged
// file makes them.
class FailingLookUp : public records::RecordManager {
 public:
  FailingLookUp(int failures, int16_t status) : failures_(failures), status_(status) {}
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    if (operation % records::LockBias == records::OpGetEqual && failures_ > 0) {
      --failures_;
      return status_;
    }
    return records::LibraryRecordManager().Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer,
                                                keyLength, keyNumber);
  }

 private:
  int failures_;
  int16_t status_;
};

const char* const EstatesNotice = "ATENCI\xe0: error de lectura del fitxer de finques (NN)";

std::string EstatesNoticeOf(int16_t status) {
  std::string text = EstatesNotice;
  text.replace(text.find("NN"), 2, std::to_string(status));
  return text;
}

// A look-up that fails with a read fault is no unknown code: the bell, the
// notice with the status on row 25, a retry asked of the form (a positive
// answer) and the typed code kept; not found and end of file stay an
// unknown code, without a notice. The next look-up clears the notice.
TEST_F(EstateHooksTest, AReadFaultOfTheLookUpIsNoticedAndAsksForARetry) {
  const struct {
    int16_t status;
    bool fault;
  } cases[] = {{95, true}, {2, true}, {85, true}, {4, false}, {9, false}};
  int beeps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    CodeField() = "12  ";
    {
      FailingLookUp manager(1, c.status);
      records::State().Manager = &manager;
      const int16_t answer = app::CheckForm(1, console::KeyEnter);
      records::State().Manager = nullptr;
      EXPECT_EQ(answer > 0, c.fault) << answer;
      EXPECT_NE(answer, 0);
    }
    EXPECT_EQ(console.Beeps(), ++beeps);
    EXPECT_EQ(CodeField(), "12  ") << "the typed code stays";
    EXPECT_EQ(Row(25), c.fault ? EstatesNoticeOf(c.status) : "");
    if (c.fault) {
      EXPECT_NE(console.ReadCell(25, 1).Attr, console.ReadCell(24, 1).Attr) << "highlighted";
    }
    // The next look-up, which finds the estate, clears the notice.
    EXPECT_EQ(app::CheckForm(1, console::KeyEnter), 0);
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(Estate().EstateName().substr(0, 11), "CAL MASOVER");
  }
  // A code that names no estate after a fault clears the notice too.
  FailingLookUp manager(1, 95);
  records::State().Manager = &manager;
  CodeField() = "77  ";
  EXPECT_GT(app::CheckForm(1, console::KeyEnter), 0);
  EXPECT_EQ(Row(25), EstatesNoticeOf(95));
  EXPECT_LT(app::CheckForm(1, console::KeyEnter), 0);
  EXPECT_EQ(Row(25), "");
  records::State().Manager = nullptr;
}

TEST_F(EstateHooksTest, EscAndOtherFormsAreLetGoWithoutReadingAFile) {
  records::ResetDataFiles();  // a read now would fail, and the check with it
  Estate().SetEstateName("DEL CAMP ANTERIOR");
  CodeField() = "77 ";
  EXPECT_EQ(app::CheckForm(1, console::KeyEsc), 0);
  EXPECT_EQ(app::CheckForm(2, console::KeyEnter), 0);
  EXPECT_EQ(Estate().EstateName().substr(0, 17), "DEL CAMP ANTERIOR");
  EXPECT_EQ(console.Beeps(), 0);
  // With the file closed, a real look-up is refused.
  CodeField() = "12 ";
  EXPECT_NE(app::CheckForm(1, console::KeyEnter), 0);
}

TEST_F(EstateHooksTest, BrowseLinesShowTheCodeAsTheFieldHoldsItAndTheName) {
  // The list shows as many digits as the code field holds; an estate whose
  // code a 3-character field cannot hold is left out (the empty line), and
  // choosing it would store blanks: never the code cut to another estate's.
  struct Case {
    int16_t width;
    int estate;
    std::string line;   // without the name's trailing blanks
    std::string field;  // what choosing it stores
  } cases[] = {
      {4, 12, "0012  CAL MASOVER", "0012"},
      {4, 1040, "1040  MIL QUARANTA", "1040"},
      {4, 9999, "9999  LA DARRERA", "9999"},
      {4, 50, "0050", "0050"},
      {3, 12, "012  CAL MASOVER", "012"},
      {3, 130, "130  LA TERCERA", "130"},
      {3, 1040, "", "   "},
      {3, 9999, "", "   "},
      {6, 1040, "1040  MIL QUARANTA", "1040  "},
  };
  for (const Case& c : cases) {
    UseFieldWidth(c.width);
    ChooseEstate(c.estate);
    std::string line = app::BrowseLine(1);
    if (!c.line.empty()) {
      // A blank name still leaves the code: the line is not empty.
      EXPECT_EQ(line.size(), static_cast<size_t>(std::min<int16_t>(c.width, 4) + 32)) << c.estate;
      line.erase(line.find_last_not_of(' ') + 1);
    }
    EXPECT_EQ(line, c.line) << c.width << " " << c.estate;
    int16_t definition = 1, form = 1, field = 1;
    CodeField() = std::string(static_cast<size_t>(c.width), 'x');
    app::BrowseChosen(definition, form, field);
    EXPECT_EQ(CodeField(), c.field) << c.width << " " << c.estate;
  }
  EXPECT_EQ(app::BrowseLine(2), "");
}

TEST_F(EstateHooksTest, AChoiceStoresTheCodeIntoTheFieldThatOpenedTheBrowse) {
  ChooseEstate(12);
  int16_t definition = 1, form = 1, field = 1;
  app::BrowseChosen(definition, form, field);
  EXPECT_EQ(CodeField(), "0012");
  EXPECT_EQ(definition, 1);

  // After a chained browse (form 0) and for other definitions: nothing.
  ChooseEstate(130);
  int16_t noForm = 0, noField = 0;
  app::BrowseChosen(definition, noForm, noField);
  int16_t other = 2;
  app::BrowseChosen(other, form, field);
  EXPECT_EQ(CodeField(), "0012");

  std::string start = "x", end = "y";
  EXPECT_EQ(app::BrowseRange(1, start, end), 0);
  EXPECT_EQ(start, "");
  EXPECT_EQ(end, "");
}

// The hooks as the form entry and the browse call them.
class EstateFormTest : public EstateHooksTest {
 protected:
  void SetUp() override {
    EstateHooksTest::SetUp();
    app::InstallHooks();
  }
  int16_t Enter() {
    int16_t form = 1, key = 0;
    forms::EnterForm(form, 0, 0, key);
    return key;
  }
};

TEST_F(EstateFormTest, TypingAnExistingCodeLeavesTheFormWithEnter) {
  console.PushText("12");
  console.PushKey(console::KeyEnter);
  EXPECT_EQ(Enter(), console::KeyEnter);
  EXPECT_EQ(Estate().EstateName().substr(0, 11), "CAL MASOVER");
  EXPECT_EQ(console.Beeps(), 0);
  EXPECT_EQ(Row(2).substr(1), "Codi de finca: 12");
}

TEST_F(EstateFormTest, AnUnknownCodeBeepsAndTheFormGoesOnWithTheTypedCode) {
  console.PushText("77");
  console.PushKey(console::KeyEnter);
  EXPECT_THROW(Enter(), platform::ScriptExhausted);
  EXPECT_EQ(console.Beeps(), 1);
  // The typed code stays stored; the next edit starts blank, as every
  // edit of the estate field does.
  EXPECT_EQ(CodeField(), "77  ");
  EXPECT_EQ(Row(2).substr(1), "Codi de finca:");
}

TEST_F(EstateFormTest, ALostLinkShowsTheNoticeAndKeepsTheCodeForARetryWithEnter) {
  FailingLookUp manager(1, 95);
  records::State().Manager = &manager;
  console.PushText("12");
  console.PushKey(console::KeyEnter);
  EXPECT_THROW(Enter(), platform::ScriptExhausted);
  EXPECT_EQ(console.Beeps(), 1);
  EXPECT_EQ(Row(25), EstatesNoticeOf(95));
  // Unlike an unknown code, the code stays in the field being edited.
  EXPECT_EQ(Row(2).substr(1), "Codi de finca: 12");

  // Enter again, with the file readable: the estate, and no notice.
  FailingLookUp again(1, 95);
  records::State().Manager = &again;
  console.PushText("12");
  console.PushKey(console::KeyEnter);
  console.PushKey(console::KeyEnter);
  EXPECT_EQ(Enter(), console::KeyEnter);
  records::State().Manager = nullptr;
  EXPECT_EQ(Estate().EstateName().substr(0, 11), "CAL MASOVER");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(Row(2).substr(1), "Codi de finca: 12");
}

TEST_F(EstateFormTest, F4PicksAnEstateFromTheBrowseAndEndsTheForm) {
  // Keys typed while the browse reads ahead are taken by it: the operator
  // moves once the list is shown.
  StagedConsole staged;
  platform::SetActiveConsole(&staged);
  staged.Stage({console::KeyF4});
  staged.Stage({console::KeyDown});
  staged.Stage({console::KeyEnter});
  EXPECT_EQ(Enter(), console::KeyEnter);
  EXPECT_EQ(CodeField(), "0012");
  EXPECT_EQ(Estate().EstateCode(), "\x80\x8C");
  EXPECT_EQ(staged.RowText(2).substr(1, 19), "Codi de finca: 0012");
  EXPECT_EQ(staged.Beeps(), 0);
  platform::SetActiveConsole(&console);
}

TEST_F(EstateFormTest, TheBrowseListsEveryEstateWithItsHeader) {
  console.PushKey(console::KeyF4);
  EXPECT_THROW(Enter(), platform::ScriptExhausted);
  // The window's top frame line names the columns; the lines follow.
  EXPECT_NE(console.RowText(5).find("Codi  Nom de la finca"), std::string::npos) << console.RowText(5);
  EXPECT_EQ(At(6, 21, 18), "0001  PRIMERA     ");
  EXPECT_EQ(At(7, 21, 18), "0012  CAL MASOVER ");
  EXPECT_EQ(At(8, 21, 18), "0050              ");
  EXPECT_EQ(At(9, 21, 18), "0130  LA TERCERA  ");
  EXPECT_EQ(At(10, 21, 18), "1040  MIL QUARANTA");
  EXPECT_EQ(At(11, 21, 18), "9999  LA DARRERA  ");
}

TEST_F(EstateFormTest, AThreeCharacterFieldListsOnlyTheEstatesItCanHold) {
  UseFieldWidth(3);
  console.PushKey(console::KeyF4);
  EXPECT_THROW(Enter(), platform::ScriptExhausted);
  EXPECT_EQ(At(9, 21, 16), "130  LA TERCERA ");
  EXPECT_EQ(At(10, 21, 16), std::string(16, ' ')) << "1040 and 9999 are left out";
  for (int16_t row = 1; row <= 25; ++row)
    EXPECT_EQ(console.RowText(row).find("QUARANTA"), std::string::npos) << row;
}

TEST_F(EstateFormTest, TheEditStartsBlankAndABlankValueKeepsTheLastCode) {
  // 12 Enter; then 13 on the next visit is 13, not 132 or 123.
  AddEstate(13, "LA TRETZE");
  console.PushText("12");
  console.PushKey(console::KeyEnter);
  EXPECT_EQ(Enter(), console::KeyEnter);
  EXPECT_EQ(Estate().EstateName().substr(0, 11), "CAL MASOVER");
  console.PushText("13");
  console.PushKey(console::KeyEnter);
  EXPECT_EQ(Enter(), console::KeyEnter);
  EXPECT_EQ(CodeField(), "13  ");
  EXPECT_EQ(Estate().EstateName().substr(0, 9), "LA TRETZE");
  // Enter on the blank edit keeps 13.
  Estate() = app::EstateRecord{};
  console.PushKey(console::KeyEnter);
  EXPECT_EQ(Enter(), console::KeyEnter);
  EXPECT_EQ(CodeField(), "13  ");
  EXPECT_EQ(Estate().EstateName().substr(0, 9), "LA TRETZE");
}

TEST_F(EstateFormTest, EscLeavesAtOnce) {
  Estate().SetEstateName("ABANS");
  console.PushText("77");
  console.PushKey(console::KeyEsc);
  EXPECT_EQ(Enter(), console::KeyEsc);
  EXPECT_EQ(console.Beeps(), 0);
  EXPECT_EQ(Estate().EstateName().substr(0, 5), "ABANS");
}

}  // namespace
}  // namespace apptest
