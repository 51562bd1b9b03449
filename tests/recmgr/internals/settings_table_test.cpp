// Every setting of the record manager's table is named where a user looks
// for it: recmgr(3) names each variable and each recmgr.conf name, server.md
// the names of recmgr.conf, and recmgr_conf.h's comment each name, so that a
// new row left out of a page fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "recmgr_settings.h"

namespace {

std::string Text(const std::string& relative) {
  std::ifstream in(std::string(RECINQRY_SOURCE_DIR) + "/" + relative);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// roff's hyphens and escapes, as a reader sees them.
std::string Plain(std::string roff) {
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff.compare(i, 2, "\\-") == 0 || roff.compare(i, 2, "\\&") == 0) {
      if (roff[i + 1] == '-') out += '-';
      ++i;
      continue;
    }
    out += roff[i];
  }
  return out;
}

TEST(SettingsTable, EveryRowIsNamedInTheManualAndThePages) {
  const std::string manual = Plain(Text("packaging/man/recmgr.3"));
  const std::string server = Text("recmgr/docs/server.md");
  const std::string header = Text("recmgr/src/recmgr_conf.h");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(server.empty());
  for (const recmgr::SettingRow& row : recmgr::SettingRows()) {
    SCOPED_TRACE(row.variable);
    EXPECT_NE(manual.find(row.variable), std::string::npos) << "recmgr(3) names the variable";
    if (!row.name) continue;
    EXPECT_NE(manual.find(row.name), std::string::npos) << "recmgr(3) names the setting";
    EXPECT_NE(server.find(std::string(row.name) + " = "), std::string::npos)
        << "server.md's setting shows it";
    EXPECT_NE(header.find("//   " + std::string(row.name) + " = "), std::string::npos)
        << "recmgr_conf.h's comment lists it";
    if (row.number) {
      const std::string range = std::to_string(row.low) + " to " + std::to_string(row.high);
      EXPECT_NE(manual.find(range), std::string::npos) << "recmgr(3) gives its range " << range;
    }
  }
}

// The range check of every numeric row: its bounds taken, one past them
// refused with a message that names the setting, what it takes and the text.
TEST(SettingsTable, RangesAndMessages) {
  for (const recmgr::SettingRow& row : recmgr::SettingRows()) {
    if (!row.number) continue;
    SCOPED_TRACE(row.variable);
    int value = -7;
    std::string fault;
    EXPECT_TRUE(recmgr::ParseSetting(row, std::to_string(row.low), row.variable, value, fault));
    EXPECT_EQ(value, row.low);
    EXPECT_TRUE(recmgr::ParseSetting(row, std::to_string(row.high), row.variable, value, fault));
    EXPECT_EQ(value, row.high);
    for (const std::string& bad : {std::to_string(row.low - 1), std::to_string(row.high + 1),
                                   std::string("2x"), std::string(""), std::string(" 5")}) {
      value = -7;
      EXPECT_FALSE(recmgr::ParseSetting(row, bad, row.variable, value, fault)) << bad;
      EXPECT_EQ(value, -7) << "a refused value changes nothing";
      EXPECT_EQ(fault.rfind(std::string(row.variable) + " takes " + std::to_string(row.low) + " to " +
                                std::to_string(row.high),
                            0),
                0u)
          << fault;
      EXPECT_NE(fault.find("\"" + bad + "\""), std::string::npos) << fault;
    }
    EXPECT_GE(row.fallback, row.low);
    EXPECT_LE(row.fallback, row.high);
  }
}

}  // namespace
