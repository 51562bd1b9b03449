// The inquiry on a server reached through a relay that counts round trips
// (each time the program speaks after the server has): its start-up, an
// estate lookup and a page down each cost a few, so that a branch office far
// from the server waits a few link delays for each, not dozens. Counts, not
// times: the same on a busy machine. Rows read ahead are kept for a minute
// here, so that how fast this machine draws a page cannot change a count;
// with no writer, nothing drops them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "demo_copy_fixture.h"
#include "link_proxy.h"
#include "pty_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The goals, in round trips: a distant office (20 ms a round trip) sees its
// inquiry start within 120 ms (the connection's two round trips, then its
// three files opened together in one), a page within 45 ms of Enter and the
// next one within 25 ms of PgDn.
constexpr long kStartUp = 4, kLookup = 2, kPageDown = 1;

// The test server over TCP (the CTest fixture writes it beside the build's).
std::map<std::string, std::string> TestServerOverTcp() {
  std::map<std::string, std::string> out;
  const char* f = std::getenv("RECMGR_TEST_SERVER_FILE");
  if (!f || !*f) return out;
  std::ifstream in(std::string(f).replace(std::string(f).rfind(".conninfo"), 9, ".tcp-conninfo"));
  std::string word;
  while (in >> word)
    if (const size_t eq = word.find('='); eq != std::string::npos)
      out[word.substr(0, eq)] = word.substr(eq + 1);
  return out;
}

class ServerRoundTrips : public DemoCopyTest {
 protected:
  ServerRoundTrips() : DemoCopyTest("e2e-trips-") {}

  void SetUp() override {
    server_ = TestServerOverTcp();
    if (server_.empty() || !server_.count("port")) {
      if (const char* ci = std::getenv("CI"); ci && *ci) FAIL() << "no test server in CI";
      GTEST_SKIP() << "no test server: run through ctest (its fixture starts one)";
    }
    DemoCopyTest::SetUp();
    if (HasFatalFailure()) return;
    schema_ = "trips" + std::to_string(::getpid());
    // The demo's data files moved onto the server, in a schema of this test.
    fs::rename(root / "DADES", root / "DADES.sqlite");
    fs::create_directories(root / "DADES");
    WriteSetting(std::stoi(server_["port"]));
    for (const char* file : {"FinquesH", "PropietH", "CobramH"}) {
      const std::string cmd = std::string(RECINQRY_BUILD_DIR) + "/rmutil copy '" +
                              (root / "DADES.sqlite" / file).string() + ".dat' '" +
                              (root / "DADES" / file).string() + ".dat' >/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // From here on the program reaches the server through the relay.
    proxy_ = std::make_unique<rmtest::LinkProxy>(std::stoi(server_["port"]));
    WriteSetting(proxy_->port());
  }
  void TearDown() override {
    proxy_.reset();
    WriteSetting(std::stoi(server_["port"]));
    const std::string drop = "psql -q -h 127.0.0.1 -p " + server_["port"] + " -U " + server_["user"] +
                             " -d " + server_["dbname"] + " -c 'DROP SCHEMA IF EXISTS " + schema_ +
                             " CASCADE' >/dev/null";
    EXPECT_EQ(std::system(drop.c_str()), 0) << drop;
    DemoCopyTest::TearDown();
  }

  void WriteSetting(int port) {
    std::ofstream(root / "DADES" / "recmgr.conf")
        << "server = host=127.0.0.1 port=" << port << " user=" << server_["user"]
        << " dbname=" << server_["dbname"] << "\nschema = " << schema_ << "\nreadahead_ms = 60000\n";
  }

  // The round trips since the last call.
  long Trips() {
    const long now = proxy_->RoundTrips();
    const long out = now - seen_;
    seen_ = now;
    return out;
  }

  // The receipts screen's page `page`, its rows drawn.
  static bool ShowsPage(const PtySession& session, int page) {
    const std::string label = "PANTALLA " + std::string(page < 10 ? 3 : 2, ' ') + std::to_string(page);
    std::string text;
    for (int c = 67; c < 67 + 13; ++c) {
      const char32_t ch = session.Screen().At(1, c).Ch;
      text += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return text == label && session.Screen().RowText(23).find("/") != std::string::npos;
  }

  std::map<std::string, std::string> server_;
  std::string schema_;
  std::unique_ptr<rmtest::LinkProxy> proxy_;
  long seen_ = 0;

  // Start-up, a lookup of estate 20 (900 receipts, 24 pages) and a page
  // down: their round trips, checked against the goals.
  void CountTheInquirysRoundTrips(const char* beside) {
    SCOPED_TRACE(beside);
    PtySession session;
    ASSERT_TRUE(Start(session, "TERM01"));
    ASSERT_TRUE(session.WaitForText("Codi de finca:")) << session.Dump();
    session.Pump(300);  // anything the program does after drawing counts too
    const long startUp = Trips();

    session.Type("20");
    session.Type(keys::Enter);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, 1); })) << session.Dump();
    session.Pump(300);
    const long lookup = Trips();

    session.Type(keys::PgDn);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsPage(session, 2); })) << session.Dump();
    session.Pump(300);
    const long pageDown = Trips();

    RecordProperty("start_up", static_cast<int>(startUp));
    RecordProperty("lookup", static_cast<int>(lookup));
    RecordProperty("page_down", static_cast<int>(pageDown));
    std::cout << "round trips " << beside << ": start-up " << startUp << ", lookup " << lookup
              << ", page down " << pageDown << "\n";
    EXPECT_LE(startUp, kStartUp);
    EXPECT_LE(lookup, kLookup);
    EXPECT_LE(pageDown, kPageDown);

    session.Type(keys::Esc);
    session.Type(keys::Esc);
    ASSERT_TRUE(session.WaitForExit(5000)) << session.Dump();
    Trips();
  }
};

TEST_F(ServerRoundTrips, StartUpLookupAndPageDownEachCostAFewRoundTrips) {
  CountTheInquirysRoundTrips("alone");
}

// Another process commits receipts of an estate far from the one paged, 50 a
// second, straight to the server: its commits' notifications reach the
// inquiry and cost it no round trip (the rows it read ahead lie elsewhere
// along the key, and what it needs of the file's layout it read at the open).
TEST_F(ServerRoundTrips, AWriterOfOtherEstatesCostsTheInquiryNoRoundTrip) {
  const std::string direct =
      "host=127.0.0.1 port=" + server_["port"] + " user=" + server_["user"] + " dbname=" + server_["dbname"];
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string writer = BuiltProgram("steady_writer"), file = (root / "DADES" / "CobramH.dat").string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("RECMGR_SERVER", direct.c_str(), 1);
    ::execl(writer.c_str(), "steady_writer", file.c_str(), "0xFF", "0xF0", "50", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  EXPECT_EQ(said, "writing\n") << "the writer commits";
  CountTheInquirysRoundTrips("beside a writer of other estates at 50 commits/s");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(out[0]);
}

}  // namespace
}  // namespace e2e
