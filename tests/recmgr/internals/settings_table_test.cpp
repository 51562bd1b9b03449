// The record manager's settings table against what is read and what is
// written about it: Locate's reading of recmgr.conf and the environment
// (defaults, precedence, every setting's bad value and its message), and the
// lists a user reads (recmgr_conf.h's comment, recmgr(3), rmutil(1),
// recinqry(1), server.md, operations.md) held to the table's names,
// defaults and ranges, so that a new or changed row left out of a page fails
// here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recmgr.h"
#include "recmgr_conf.h"
#include "recmgr_settings.h"

namespace {

using recmgr::kSettingRows;
using recmgr::SettingRow;

std::string Text(const std::string& relative) {
  std::ifstream in(std::string(RECINQRY_SOURCE_DIR) + "/" + relative);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "1 to 600": a number's range as every page writes it.
std::string Range(const SettingRow& row) {
  return std::to_string(row.low) + " to " + std::to_string(row.high);
}

// `said` ("64 mb") in `text`, not as the end of a longer number ("164 mb").
bool HasQuantity(const std::string& text, const std::string& said) {
  for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1))
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) return true;
  return false;
}

// The table's names and variables found in `text` (a page's sentence).
std::set<std::string> NamedIn(const std::string& text) {
  std::set<std::string> named;
  for (const SettingRow& row : kSettingRows) {
    for (const char* word : {row.name, row.variable}) {
      if (!word) continue;
      for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + std::string(word).size();
        auto part = [&](size_t i) {
          return std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_';
        };
        if ((at == 0 || !part(at - 1)) && (end == text.size() || !part(end))) named.insert(word);
      }
    }
  }
  return named;
}

// ---- roff, read the way man shows it ---------------------------------------

// One line of a page as text: a font macro's arguments joined (.BR a ", " b
// is "a, b"), the escapes for hyphens, quotes and fonts undone.
std::string RoffLine(const std::string& line) {
  std::string out;
  if (line.size() > 1 && line[0] == '.') {
    std::istringstream args(line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ')));
    const std::string macro = line.substr(1, line.find(' ') - 1);
    const bool spaced = macro == "B" || macro == "I";
    args >> std::ws;
    while (args.peek() != EOF) {
      std::string arg;
      if (args.peek() == '"') {
        args.get();
        std::getline(args, arg, '"');
      } else {
        args >> arg;
      }
      if (spaced && !out.empty()) out += ' ';
      out += arg;
      args >> std::ws;
    }
  } else {
    out = line;
  }
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (out.compare(i, 2, "\\&") == 0) {
      ++i;
    } else if (out.compare(i, 3, "\\fR") == 0 || out.compare(i, 3, "\\fB") == 0 ||
               out.compare(i, 3, "\\fI") == 0) {
      i += 2;
    } else if (out.compare(i, 4, "\\(lq") == 0 || out.compare(i, 4, "\\(rq") == 0) {
      plain += '"';
      i += 3;
    } else {
      plain += out[i];
    }
  }
  return plain;
}

// A .TP entry of a page: its tag and its text.
struct Entry {
  std::string tag, text;
};

// The .TP entries of a page's section (.SH or .SS `title`), in order.
std::vector<Entry> Entries(const std::string& page, const std::string& title) {
  std::vector<Entry> entries;
  std::istringstream in(page);
  std::string line;
  bool inside = false, tag = false, open = false;
  while (std::getline(in, line)) {
    const bool heading = line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0;
    if (heading) {
      inside = line.substr(4) == title;
      open = false;
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      entries.push_back({});
      tag = open = true;
    } else if (line == ".PP" || line == ".P" || line == ".LP") {
      open = false;
    } else if (open && tag) {
      entries.back().tag = RoffLine(line);
      tag = false;
    } else if (open && !line.empty() && line.rfind(".\\\"", 0) != 0) {
      std::string& text = entries.back().text;
      text += (text.empty() ? "" : " ") + RoffLine(line);
    }
  }
  return entries;
}

// The whole of a page's text, one line after another.
std::string RoffText(const std::string& page) {
  std::istringstream in(page);
  std::string line, text;
  while (std::getline(in, line)) text += RoffLine(line) + " ";
  return text;
}

// ---- the pages ---------------------------------------------------------------

// recmgr_conf.h's list of settings, as the table makes it: recmgr.conf's
// names, then the variables of the environment only, each block's meanings
// two spaces after its longest "name = VALUE".
std::string ConfCommentFromTable() {
  auto block = [](bool named) {
    auto head = [named](const SettingRow& row) {
      return std::string(named ? row.name : row.variable) + " = " + row.value;
    };
    size_t width = 0;
    for (const SettingRow& row : kSettingRows)
      if (!row.name != named) width = std::max(width, head(row).size() + 2);
    std::string text;
    for (const SettingRow& row : kSettingRows) {
      if (!row.name == named) continue;
      std::string line = head(row);
      line.resize(width, ' ');
      line += row.meaning;
      if (row.IsNumber())
        line += " (" + Range(row) + ", default " + std::to_string(row.fallback) + ")";
      else if (*row.textFallback)
        line += std::string(" (default ") + row.textFallback + ")";
      text += "//   " + line + "\n";
    }
    return text;
  };
  return block(true) + "// and in the environment only, for every file of the process:\n" + block(false);
}

TEST(SettingsTable, RecmgrConfHeaderListsEveryRow) {
  const std::string header = Text("recmgr/src/recmgr_conf.h");
  ASSERT_FALSE(header.empty());
  const std::string expected = ConfCommentFromTable();
  // The list runs from its first line to the last of the environment's.
  const size_t from = header.find("//   ");
  const size_t last = header.rfind("//   ");
  ASSERT_NE(from, std::string::npos);
  const std::string listed = header.substr(from, header.find('\n', last) + 1 - from);
  EXPECT_EQ(listed, expected) << "recmgr_conf.h's comment should read:\n" << expected;
}

// recmgr(3)'s list under "Data files on a server": an entry per name of
// recmgr.conf, in the table's order, with its value, range and default.
TEST(SettingsTable, ManualListsEveryRecmgrConfSetting) {
  const std::string page = Text("packaging/man/recmgr.3");
  ASSERT_FALSE(page.empty());
  const std::vector<Entry> entries = Entries(page, "Data files on a server");
  std::vector<std::string> tags, expected;
  for (const Entry& e : entries) tags.push_back(e.tag);
  for (const SettingRow& row : kSettingRows)
    if (row.name) expected.push_back(std::string(row.name) + " " + row.value);
  EXPECT_EQ(tags, expected);
  for (const Entry& e : entries) {
    const std::string name = e.tag.substr(0, e.tag.find(' '));
    const auto row = std::find_if(std::begin(kSettingRows), std::end(kSettingRows),
                                  [&](const SettingRow& r) { return r.name && name == r.name; });
    if (row == std::end(kSettingRows)) continue;
    SCOPED_TRACE(name + ": " + e.text);
    if (row->IsNumber()) {
      EXPECT_TRUE(Has(e.text, Range(*row)));
      EXPECT_TRUE(Has(e.text, "default " + std::to_string(row->fallback)));
    } else if (*row->textFallback) {
      EXPECT_TRUE(Has(e.text, std::string("(default ") + row->textFallback + ")"));
    }
  }
  // Which files a fault refuses, as the table's rows say.
  const std::string text = RoffText(page);
  const size_t a = text.find("a fault of "), b = text.find("counts only where a server is named", a),
               c = text.find("only where none is", b);
  const size_t one = text.find("and one of ", b);
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && one < c);
  std::set<std::string> server, local;
  for (const SettingRow& row : kSettingRows) {
    if (row.counts == SettingRow::For::ServerFiles) server.insert(row.name ? row.name : row.variable);
    if (row.counts == SettingRow::For::LocalFiles) local.insert(row.name ? row.name : row.variable);
  }
  EXPECT_EQ(NamedIn(text.substr(a, b - a)), server);
  EXPECT_EQ(NamedIn(text.substr(one, c - one)), local);
}

// Each page's ENVIRONMENT: every variable of the table in an entry's tag, no
// other; an entry of one number's variable gives its range and default, and
// with `names`, an entry of several names the recmgr.conf setting of each.
void CheckEnvironment(const std::string& relative, bool names) {
  SCOPED_TRACE(relative);
  const std::string page = Text(relative);
  ASSERT_FALSE(page.empty());
  std::set<std::string> tagged, expected;
  size_t variables = 0;
  for (const Entry& e : Entries(page, "ENVIRONMENT")) {
    std::vector<std::string> in;
    for (size_t at = e.tag.find("RECMGR_"); at != std::string::npos; at = e.tag.find("RECMGR_", at + 1)) {
      size_t end = at;
      while (end < e.tag.size() &&
             (std::isupper(static_cast<unsigned char>(e.tag[end])) || e.tag[end] == '_'))
        ++end;
      in.push_back(e.tag.substr(at, end - at));
    }
    variables += in.size();
    tagged.insert(in.begin(), in.end());
    for (const SettingRow& row : kSettingRows) {
      if (std::find(in.begin(), in.end(), row.variable) == in.end()) continue;
      SCOPED_TRACE(e.tag + ": " + e.text);
      if (in.size() == 1 && row.IsNumber()) {
        EXPECT_TRUE(Has(e.text, Range(row)));
        EXPECT_TRUE(Has(e.text, "default " + std::to_string(row.fallback)));
      }
      if (in.size() > 1 && names && row.name) {
        EXPECT_TRUE(NamedIn(e.text).count(row.name)) << row.name;
      }
    }
  }
  for (const SettingRow& row : kSettingRows) expected.insert(row.variable);
  EXPECT_EQ(tagged, expected);
  EXPECT_EQ(variables, expected.size()) << "each variable in one entry";
}

TEST(SettingsTable, ManualsNameEveryVariable) {
  CheckEnvironment("packaging/man/recmgr.3", true);
  CheckEnvironment("packaging/man/rmutil.1", false);
  CheckEnvironment("packaging/man/recinqry.1", false);
}

// server.md's example recmgr.conf shows every name of the table, in its
// order, with its range or default; its list of variables names each.
TEST(SettingsTable, ServerPageShowsEveryRecmgrConfSetting) {
  const std::string page = Text("recmgr/docs/server.md");
  const size_t at = page.find("## The setting");
  ASSERT_NE(at, std::string::npos);
  std::istringstream in(page.substr(at));
  std::string line;
  std::vector<std::string> shown, expected;
  bool example = false;
  while (std::getline(in, line)) {
    if (line.rfind("    ", 0) != 0) {
      if (example) break;
      continue;
    }
    example = true;
    const std::string body = line.substr(0, line.find('#'));
    if (body.find_first_not_of(' ') == std::string::npos) continue;
    const std::string name = body.substr(4, body.find(" = ") - 4);
    shown.push_back(name);
    for (const SettingRow& row : kSettingRows) {
      if (!row.name || name != row.name) continue;
      SCOPED_TRACE(line);
      if (row.IsNumber()) {
        EXPECT_TRUE(Has(line, Range(row)));
      } else if (*row.textFallback) {
        EXPECT_TRUE(Has(line, std::string("(default ") + row.textFallback + ")"));
      }
    }
  }
  std::set<std::string> variables;
  for (const SettingRow& row : kSettingRows) {
    if (!row.name) continue;
    expected.push_back(row.name);
    variables.insert(row.variable);
  }
  EXPECT_EQ(shown, expected);
  const size_t list = page.find("- `RECMGR_", at);
  ASSERT_NE(list, std::string::npos);
  EXPECT_EQ(NamedIn(page.substr(list, page.find("\n- ", list + 1) - list)), variables);
}

// operations.md tells each process-wide setting's default (with its unit:
// "2000 ms", "64 MB") and range where it names it.
TEST(SettingsTable, OperationsPageGivesEachProcessSettingsDefaultAndRange) {
  const std::string page = Text("recmgr/docs/operations.md");
  ASSERT_FALSE(page.empty());
  for (const SettingRow& row : kSettingRows) {
    if (row.name) continue;
    SCOPED_TRACE(row.variable);
    const size_t at = page.find(std::string("`") + row.variable + "`");
    ASSERT_NE(at, std::string::npos);
    const size_t from = page.rfind("\n\n", at), to = page.find("\n\n", at);
    const std::string paragraph = page.substr(from, to - from);
    EXPECT_TRUE(Has(paragraph, Range(row))) << paragraph;
    std::string said = std::to_string(row.fallback) + " " + row.value, lower = paragraph;
    for (std::string* t : {&said, &lower})
      std::transform(t->begin(), t->end(), t->begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(HasQuantity(lower, said)) << said << " in " << paragraph;
  }
}

// ---- the reading -------------------------------------------------------------

// The range check of every numeric row: its bounds taken, one past them
// refused with a message that names the setting, what it takes and the text.
TEST(SettingsTable, RangesAndMessages) {
  for (const SettingRow& row : kSettingRows) {
    if (!row.IsNumber()) continue;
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
      EXPECT_EQ(fault.rfind(std::string(row.variable) + " takes " + Range(row), 0), 0u) << fault;
      EXPECT_NE(fault.find("\"" + bad + "\""), std::string::npos) << fault;
    }
    EXPECT_GE(row.fallback, row.low);
    EXPECT_LE(row.fallback, row.high);
  }
}

// A directory with a recmgr.conf of its own and the environment's settings
// cleared, for Locate.
class Locating : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/recmgr-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    for (const SettingRow& row : kSettingRows) ::unsetenv(row.variable);
  }
  void TearDown() override {
    for (const SettingRow& row : kSettingRows) ::unsetenv(row.variable);
    std::filesystem::remove_all(dir_);
  }
  // Locate of a file in the directory with `conf` as its recmgr.conf
  // (nullptr: none) and `env` ("NAME=value", separated by '\n') set.
  recmgr::Where Locate(const char* conf, const std::string& env) {
    std::filesystem::remove(dir_ + "/recmgr.conf");
    if (conf) std::ofstream(dir_ + "/recmgr.conf") << conf;
    for (const SettingRow& row : kSettingRows) ::unsetenv(row.variable);
    std::istringstream lines(env);
    std::string line;
    while (std::getline(lines, line))
      if (const size_t eq = line.find('='); eq != std::string::npos)
        ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    return recmgr::Locate(dir_ + "/CobramH");
  }
  std::string dir_;
};

TEST_F(Locating, NothingSetGivesTheTablesDefaults) {
  for (const char* conf : {static_cast<const char*>(nullptr), "", "# comments only\n\n"}) {
    const recmgr::Where w = Locate(conf, "");
    EXPECT_EQ(w.status, 0) << w.fault;
    EXPECT_FALSE(w.server);
    EXPECT_EQ(w.conninfo, "");
    EXPECT_EQ(w.schema, "recmgr");
    EXPECT_EQ(w.timeoutSeconds, 10);
    EXPECT_EQ(w.readAheadMs, 5);
    EXPECT_EQ(w.name, "CobramH");
  }
}

// What each source gives, which wins, and which fault is answered: the
// environment overrides recmgr.conf, a later line an earlier one; a bad
// number keeps the value before it and is a fault wherever it was written
// (even when the environment sets the setting well); the schema is checked
// once, as it ends up.
TEST_F(Locating, SourcesPrecedenceAndFaults) {
  const struct {
    const char* conf;
    const char* env;
    const char* conninfo;
    const char* schema;
    int timeout, readAhead;
    const char* fault;  // "": none (status 0); else status 46 and this text
  } cases[] = {
      {"server = host=a\nschema = finques\ntimeout = 30\nreadahead_ms = 0\n", "", "host=a", "finques", 30, 0,
       ""},
      {"timeout = 30\ntimeout = 40\n", "", "", "recmgr", 40, 5, ""},
      {"server = host=a\ntimeout = 30\n", "RECMGR_TIMEOUT=40", "host=a", "recmgr", 40, 5, ""},
      {"server = host=a\n", "RECMGR_SERVER=host=b\nRECMGR_SCHEMA=other", "host=b", "other", 10, 5, ""},
      {"server = host=a\n", "RECMGR_SERVER=", "host=a", "recmgr", 10, 5, ""},
      {"server = host=a\nserver =\n", "", "", "recmgr", 10, 5, ""},
      {nullptr, "RECMGR_SERVER=host=b\nRECMGR_READAHEAD_MS=60000", "host=b", "recmgr", 10, 60000, ""},
      // Bad numbers: the value before them stays.
      {"server = host=a\ntimeout = 30\n", "RECMGR_TIMEOUT=0", "host=a", "recmgr", 30, 5,
       "RECMGR_TIMEOUT takes 1 to 600 seconds, not \"0\""},
      {"server = host=a\ntimeout = 601\n", "RECMGR_TIMEOUT=40", "host=a", "recmgr", 40, 5,
       "recmgr.conf line 2: timeout takes 1 to 600 seconds, not \"601\""},
      {"server = host=a\nreadahead_ms = 5ms\n", "", "host=a", "recmgr", 10, 5,
       "recmgr.conf line 2: readahead_ms takes 0 to 60000, not \"5ms\""},
      {"server = host=a\n", "RECMGR_READAHEAD_MS=-1", "host=a", "recmgr", 10, 5,
       "RECMGR_READAHEAD_MS takes 0 to 60000, not \"-1\""},
      // The first fault is answered: recmgr.conf's lines, then the variables.
      {"server = host=a\ntimeout = x\nreadahead_ms = y\n", "RECMGR_TIMEOUT=z", "host=a", "recmgr", 10, 5,
       "recmgr.conf line 2: timeout takes 1 to 600 seconds, not \"x\""},
      {"server = host=a\n", "RECMGR_TIMEOUT=0\nRECMGR_BUSY_TIMEOUT_MS=-5", "host=a", "recmgr", 10, 5,
       "RECMGR_TIMEOUT takes 1 to 600 seconds, not \"0\""},
      // A server's settings count only where a server is named.
      {"timeout = 0\nreadahead_ms = x\n", "RECMGR_SCHEMA=Capitals", "", "Capitals", 10, 5, ""},
      // The schema as it ends up: the environment's good one over a bad one.
      {"server = host=a\nschema = Bad\n", "RECMGR_SCHEMA=good", "host=a", "good", 10, 5, ""},
      {"server = host=a\nschema = Bad\n", "", "host=a", "Bad", 10, 5,
       "the schema \"Bad\" has capital letters, which the server takes as small ones: write it in small "
       "letters"},
      {"server = host=a\nschema = 9lives\n", "", "host=a", "9lives", 10, 5,
       "the schema \"9lives\" is not a name of letters, digits and _ (at most 40)"},
      // A process-wide setting: the busy timeout counts for every file, the
      // log's bound only where no server is named.
      {nullptr, "RECMGR_BUSY_TIMEOUT_MS=600001", "", "recmgr", 10, 5,
       "RECMGR_BUSY_TIMEOUT_MS takes 0 to 600000, not \"600001\""},
      {"server = host=a\n", "RECMGR_BUSY_TIMEOUT_MS=soon", "host=a", "recmgr", 10, 5,
       "RECMGR_BUSY_TIMEOUT_MS takes 0 to 600000, not \"soon\""},
      {nullptr, "RECMGR_LOG_BOUND_MB=4097", "", "recmgr", 10, 5,
       "RECMGR_LOG_BOUND_MB takes 1 to 4096, not \"4097\""},
      {"server = host=a\n", "RECMGR_LOG_BOUND_MB=0", "host=a", "recmgr", 10, 5, ""},
      {nullptr, "RECMGR_BUSY_TIMEOUT_MS=0\nRECMGR_LOG_BOUND_MB=4096", "", "recmgr", 10, 5, ""},
      // Only the table's names in recmgr.conf, not its variables.
      {"RECMGR_TIMEOUT = 5\n", "", "", "recmgr", 10, 5,
       "recmgr.conf line 1: unknown setting \"RECMGR_TIMEOUT\""},
      {"log_bound_mb = 5\n", "", "", "recmgr", 10, 5, "recmgr.conf line 1: unknown setting \"log_bound_mb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conf ? c.conf : "(no recmgr.conf)\n") + c.env);
    const recmgr::Where w = Locate(c.conf, c.env);
    EXPECT_EQ(w.conninfo, c.conninfo);
    EXPECT_EQ(w.server, *c.conninfo != '\0');
    EXPECT_EQ(w.schema, c.schema);
    EXPECT_EQ(w.timeoutSeconds, c.timeout);
    EXPECT_EQ(w.readAheadMs, c.readAhead);
    EXPECT_EQ(w.fault, c.fault);
    EXPECT_EQ(w.status, *c.fault ? RM_ACCESS_DENIED : 0);
  }
}

// Every row is read from where the table says: a number of recmgr.conf
// from its line and its variable, a process-wide one from its variable
// only, each bad value answered with the row's own message.
TEST_F(Locating, EveryRowIsReadFromItsNameAndItsVariable) {
  for (const SettingRow& row : kSettingRows) {
    if (!row.IsNumber()) continue;
    SCOPED_TRACE(row.variable);
    const std::string server = row.counts == SettingRow::For::LocalFiles ? "" : "server = host=a\n";
    const std::string unit = *row.unit ? std::string(" ") + row.unit : "";
    const std::string takes = " takes " + Range(row) + unit + ", not \"bad\"";
    recmgr::Where w = Locate(server.c_str(), std::string(row.variable) + "=bad");
    EXPECT_EQ(w.fault, row.variable + takes);
    EXPECT_EQ(Locate(server.c_str(), std::string(row.variable) + "=" + std::to_string(row.high)).status, 0);
    if (!row.name) continue;
    w = Locate((server + row.name + " = bad\n").c_str(), "");
    EXPECT_EQ(w.fault, (server.empty() ? "recmgr.conf line 1: " : "recmgr.conf line 2: ") +
                           std::string(row.name) + takes);
    w = Locate((server + row.name + " = " + std::to_string(row.high) + "\n").c_str(), "");
    EXPECT_EQ(w.status, 0) << w.fault;
    EXPECT_EQ(w.*row.number, row.high);
    EXPECT_EQ(Locate(server.c_str(), "").*row.number, row.fallback);
    w = Locate((server + row.name + " = " + std::to_string(row.low) + "\n").c_str(),
               std::string(row.variable) + "=" + std::to_string(row.high));
    EXPECT_EQ(w.*row.number, row.high) << "the environment overrides recmgr.conf";
  }
}

}  // namespace
