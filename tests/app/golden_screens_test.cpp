// The program's screens compared whole with their pictures in tests/golden:
// one run through the estate form, help, the estates list, the calendar, the
// calculator and three pages of receipts.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "golden_screen.h"
#include "inquiry_fixture.h"

namespace apptest {
namespace {

using namespace console;

// Staged keys, with a picture of the screen taken at each wait that delivers
// the next stage (and at the last wait, when the script has run out).
class PictureConsole : public StagedConsole {
 public:
  bool WaitInput(int timeoutMs) override {
    if (PendingEvents() == 0) pictures.push_back(cells_);
    return StagedConsole::WaitInput(timeoutMs);
  }
  // Shows picture i on the screen, for comparing it.
  void Show(size_t i) { cells_ = pictures.at(i); }
  std::vector<std::vector<platform::Cell>> pictures;
};

class GoldenScreensTest : public InquiryTest {
 protected:
  void SetUp() override {
    InquiryTest::SetUp();
    // A fixed working date, so that the calendar shows the same months every day.
    std::ofstream(root / "TERM01" / "DorvTerm.ini", std::ios::app) << "Data=20261211\r\n";
    StartInquiry();
    AddEstate(12, "CAL MASOVER");
    AddEstate(20, "CASA GRAN DEL CARRER MAJOR");
    AddEstate(30, "MAS DE LA RIERA");
    AddReceipts(12, 3);
    AddReceipts(20, 90);
    records::ResetDataFiles();
    ResetAll();
    records::State().EndProcess = [this](int code) { exitCodes.push_back(code); };
  }
};

TEST_F(GoldenScreensTest, EveryScreenOfOneRunMatchesItsPicture) {
  PictureConsole screen;
  platform::SetActiveConsole(&screen);
  // The picture taken before each stage is named in the same row.
  const std::vector<std::pair<const char*, std::vector<int>>> stages = {
      {"estate_form", {KeyF1}},
      {"help", {KeyEsc}},
      {nullptr, {KeyF4}},
      {"estates_list", {KeyEsc}},
      {nullptr, {KeyAltC}},
      {"calendar", {KeyEsc}},
      {nullptr, {KeyAltX}},
      {"calculator", {KeyEsc}},
      {nullptr, {'2', '0', KeyEnter}},
      {"receipts_first_page", {KeyPgDn}},
      {"receipts_middle_page", {KeyPgDn}},
      {"receipts_last_page", {KeyEsc}},
      {nullptr, {KeyEsc}},
  };
  for (const auto& stage : stages) screen.Stage(stage.second);
  EXPECT_EQ(app::RunProgram(), 0);
  platform::SetActiveConsole(&console);
  ASSERT_EQ(screen.pictures.size(), stages.size());
  for (size_t i = 0; i < stages.size(); ++i) {
    if (stages[i].first == nullptr) continue;
    screen.Show(i);
    EXPECT_TRUE(testsupport::MatchesGolden(screen, stages[i].first));
  }
}

}  // namespace
}  // namespace apptest
