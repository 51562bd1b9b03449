// The built inquiry in the terminals an office uses, each as it comes, on a
// virtual X display of its own (Xvfb), keys and clicks through the X server
// (xdotool): xterm, rxvt-unicode, st, PuTTY's pterm, a VTE terminal
// (sakura), kitty (software rendering) and tmux inside xterm; each in UTF-8
// and in Debian's Latin locales ca_ES (ISO-8859-1) and ca_ES@euro
// (ISO-8859-15), built for the terminals with localedef. One program start per
// terminal and locale walks the estate form, the estates list and a pick,
// Home/End/Del and a click in the field, a receipts page with PgDn/PgUp, the
// help, the calculator, the calendar, the euro sign, a resize and the exit.
//
// What the program sends is logged on its way to the terminal (script(1)),
// and the screens are read back from that log with the test emulator; the
// terminal's answers are logged too. The colours' contrast is measured from
// screenshots of the terminal's window (xwd).
//
// Needs Xvfb, xdotool, xwd and the terminals (scripts/install-deps.sh
// installs them); without them the test is skipped, except under CI, where
// it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "demo_copy_fixture.h"
#include "platform/screen_renderer.h"
#include "pty_session.h"
#include "vt_screen.h"
#include "x_processes.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An X window's image (xwd's file format, 24 or 32 bits a pixel) as RGB.
struct Image {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }
};

bool ReadXwd(const std::string& data, Image& image) {
  auto field = [&](size_t i) -> uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  if (data.size() < 100) return false;
  const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) return false;
  const size_t start = headerSize + 12 * static_cast<size_t>(colours);
  if (data.size() < start + static_cast<size_t>(bytesPerLine) * height) return false;
  auto channel = [](uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0u;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return ((pixel & mask) >> shift) & 255u;
  };
  image.Width = static_cast<int>(width);
  image.Height = static_cast<int>(height);
  image.Pixels.resize(static_cast<size_t>(width) * height);
  const size_t bytes = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * bytes;
      uint32_t pixel = 0;
      for (size_t k = 0; k < bytes; ++k)
        pixel |= static_cast<uint32_t>(p[k]) << (8 * (byteOrder == 0 ? k : bytes - 1 - k));
      image.Pixels[y * width + x] =
          channel(pixel, redMask) << 16 | channel(pixel, greenMask) << 8 | channel(pixel, blueMask);
    }
  return true;
}

// The text of each background colour in an image, and its contrast. Along
// each pixel row, a run of one colour at least 8 pixels long is background;
// the pixels of other colours between it and the next run of that colour,
// less than 13 pixels on, are its text.
struct Area {
  uint32_t Background, Text;
  long Pixels;  // of background
  double Contrast;
};
std::vector<Area> TextAreas(const Image& img) {
  std::map<uint32_t, long> background;
  std::map<uint32_t, std::map<uint32_t, long>> text;
  for (int y = 0; y < img.Height; ++y) {
    struct Run {
      uint32_t Colour;
      int Length;
    };
    std::vector<Run> runs;
    for (int x = 0; x < img.Width; ++x) {
      if (!runs.empty() && runs.back().Colour == img.At(x, y))
        ++runs.back().Length;
      else
        runs.push_back({img.At(x, y), 1});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].Length < 8) continue;
      const uint32_t bg = runs[i].Colour;
      background[bg] += runs[i].Length;
      std::map<uint32_t, long> between;
      int gap = 0;
      for (size_t j = i + 1; j < runs.size(); ++j) {
        if (runs[j].Colour == bg) {
          for (const auto& [colour, n] : between) text[bg][colour] += n;
          break;
        }
        gap += runs[j].Length;
        if (gap > 12) break;
        between[runs[j].Colour] += runs[j].Length;
      }
    }
  }
  std::vector<Area> areas;
  for (const auto& [bg, n] : background) {
    if (n < 2000 || text[bg].empty()) continue;
    long total = 0;
    for (const auto& [colour, k] : text[bg]) total += k;
    if (total < 30) continue;
    // Smoothed glyphs blend into their background at the edges: the text's
    // own colour is the one furthest from it that is more than a trace.
    uint32_t best = 0;
    double contrast = 0;
    for (const auto& [colour, k] : text[bg]) {
      if (k < std::max<long>(5, total / 50)) continue;
      const double c = platform::ContrastRatio(colour, bg);
      if (c > contrast) {
        best = colour;
        contrast = c;
      }
    }
    if (contrast > 0) areas.push_back({bg, best, n, contrast});
  }
  return areas;
}

// Whether the bytes hold a DECSCUSR ("ESC [ digits SP q").
bool SetsCursorStyle(const std::string& bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t q = at + 2;
    while (q < bytes.size() && bytes[q] >= '0' && bytes[q] <= '9') ++q;
    if (bytes.compare(q, 2, " q") == 0) return true;
  }
  return false;
}

std::string Hex(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", rgb);
  return buf;
}

struct Terminal {
  std::string Name;
  // Which keys the walk uses: the ones the terminal keeps for itself are
  // typed as their second keys.
  bool SecondHelp = false, SecondEuro = false, SecondHotKeys = false;
};

std::ostream& operator<<(std::ostream& os, const Terminal& t) { return os << t.Name; }

class TerminalTable : public DemoCopyTest, public ::testing::WithParamInterface<Terminal> {
 protected:
  TerminalTable() : DemoCopyTest("terminals-") {}

  static const char* ProgramOf(const std::string& terminal) {
    if (terminal == "rxvt-unicode") return "urxvt";
    if (terminal == "st") return "stterm";
    if (terminal == "tmux") return "xterm";
    return terminal.c_str();
  }

  void SetUp() override {
    DemoCopyTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<std::string> needed = {"Xvfb",   "xdotool",   "xwd",
                                       "script", "localedef", ProgramOf(GetParam().Name)};
    if (GetParam().Name == "tmux") needed.push_back("tmux");
    for (const std::string& tool : needed) {
      const std::string path = FindProgram(tool);
      if (path.empty()) {
        if (std::getenv("CI") != nullptr)
          FAIL() << tool << " is missing: scripts/install-deps.sh installs it";
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
      }
      tools_[tool] = path;
    }
    // The Latin locales, built for the test: the terminals need them too.
    locales_ = root / "locales";
    fs::create_directories(locales_);
    for (const auto& [name, input, charmap] : {std::tuple{"ca_ES", "ca_ES", "ISO-8859-1"},
                                               std::tuple{"ca_ES@euro", "ca_ES@euro", "ISO-8859-15"}}) {
      const std::string command = tools_["localedef"] + " -i " + input + " -f " + charmap + " '" +
                                  (locales_ / name).string() + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    SetWorkDate("TERM01", "20261211");
    ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
  }
  void TearDown() override {
    Stop(terminal_);
    Stop(xvfb_);
    DemoCopyTest::TearDown();
  }

  bool StartDisplay() {
    display_ = StartXvfb(tools_["Xvfb"], "1280x800x24", {"+extension", "GLX", "-noreset"}, xvfb_);
    return !display_.empty();
  }

  // The inquiry in the terminal, in the locale, its output and the
  // terminal's answers logged; its exit code written to rc_ (whole once it
  // is there: written beside it, then renamed).
  bool StartTerminal(const std::string& lang) {
    const std::string name = GetParam().Name;
    // Each walk's calculator starts without the tape of the walk before.
    std::error_code ignored;
    fs::remove(root / "TERM01" / "WRKCALC.TMP", ignored);
    out_ = root / ("out-" + std::to_string(run_));
    in_ = root / ("in-" + std::to_string(run_));
    rc_ = root / ("rc-" + std::to_string(run_));
    ++run_;
    // The locales are the terminal's; for the program they are not
    // installed, and their names say the codeset as Debian names it. (With
    // LOCPATH set, a library the program loads, p11-kit, leaks the C
    // library's copy of it.)
    const std::string inner = "env -u LOCPATH '" + tools_["script"] + "' -q -f -e --log-out '" +
                              out_.string() + "' --log-in '" + in_.string() + "' -c '" +
                              BuiltProgram("recinqry") + "'; echo $? > '" + rc_.string() + ".part' && mv '" +
                              rc_.string() + ".part' '" + rc_.string() + "'";
    std::vector<std::string> command;
    const std::string program = tools_[ProgramOf(name)];
    const bool utf8 = lang.find("UTF-8") != std::string::npos;
    if (name == "xterm" || name == "tmux") {
      command = {program,
                 "-geometry",
                 "80x25",
                 "-fn",
                 "fixed",
                 "-xrm",
                 "XTerm*metaSendsEscape: false",
                 "-xrm",
                 "XTerm*eightBitInput: true"};
      if (utf8) command.push_back("-u8");
      command.push_back("-e");
      if (name == "tmux") {
        const fs::path conf = root / "tmux.conf";
        std::ofstream(conf)
            << "set -g default-terminal tmux-256color\nset -s escape-time 10\nset -g status off\n";
        command.insert(command.end(), {tools_["tmux"], "-L", "table-" + std::to_string(::getpid()), "-f",
                                       conf.string(), "new-session", inner});
      } else {
        command.insert(command.end(), {"/bin/sh", "-c", inner});
      }
    } else if (name == "rxvt-unicode") {
      command = {program, "-geometry", "80x25", "-e", "/bin/sh", "-c", inner};
    } else if (name == "st") {
      command = {program, "-g", "80x25", "-e", "/bin/sh", "-c", inner};
    } else if (name == "pterm") {
      command = {program, "-geometry", "80x25", "-e", "/bin/sh", "-c", inner};
    } else if (name == "sakura") {
      command = {program, "-c", "80", "-r", "25", "-e", "/bin/sh -c \"" + inner + "\""};
    } else if (name == "kitty") {
      command = {program,
                 "-o",
                 "initial_window_width=80c",
                 "-o",
                 "initial_window_height=25c",
                 "-o",
                 "remember_window_size=no",
                 "/bin/sh",
                 "-c",
                 inner};
    }
    terminal_ = Spawn(command,
                      {"DISPLAY=" + display_, "LANG=" + lang, "LC_ALL", "LC_CTYPE",
                       utf8 ? std::string("LOCPATH") : "LOCPATH=" + locales_.string(),
                       "LIBGL_ALWAYS_SOFTWARE=1", "XDG_CONFIG_HOME=" + (root / "config").string(),
                       "XDG_CACHE_HOME=" + (root.parent_path() / "terminal-cache").string(),
                       "HOME=" + root.string(), "WRKROOT=" + root.string() + "/",
                       "WRKTMP=" + (root / "TERM01").string() + "/", "TMUX", "STY", "COLORTERM"},
                      root);
    const int64_t end = NowMs() + 30000;
    while (NowMs() < end) {
      const std::string ids = Xdotool({"search", "--onlyvisible", "--name", "."});
      if (!ids.empty() && fs::exists(out_)) {
        window_ = ids.substr(0, ids.find('\n'));
        Xdotool({"mousemove", "--window", window_, "20", "20"});
        Xdotool({"windowfocus", window_});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string Run(const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), tools_[tool]);
    return RunOnDisplay(args, display_, 10000);
  }
  std::string Xdotool(std::vector<std::string> args) { return Run("xdotool", std::move(args)); }
  void Key(const std::string& key) { Xdotool({"key", "--delay", "40", key}); }
  void Type(const std::string& text) { Xdotool({"type", "--delay", "40", text}); }

  // The screen as the program has drawn it so far.
  VtScreen Screen(const std::string& lang) const {
    VtScreen screen;
    screen.SetLatin1(lang.find("UTF-8") == std::string::npos);
    screen.Feed(ReadFile(out_));
    return screen;
  }
  bool WaitFor(const std::string& lang, const std::function<bool(const VtScreen&)>& ready,
               int timeoutMs = 8000) const {
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
      if (ready(Screen(lang))) return true;
      if (NowMs() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The receipt rows are blank again: the estate form is back.
  static bool ReceiptsCleared(const VtScreen& s) {
    for (int row = 5; row <= 24; ++row)
      if (s.RowText(row).find_first_not_of(' ') != std::string::npos) return false;
    return true;
  }
  static bool RowStarts(const VtScreen& s, int row, const std::string& utf8) {
    return s.RowText(row).rfind(utf8, 0) == 0;
  }

  // Clicks the middle of a cell, the window's cells taken as even.
  void Click(int row, int column) {
    const std::string geometry = Xdotool({"getwindowgeometry", "--shell", window_});
    auto value = [&](const std::string& key) {
      const size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    const int width = value("WIDTH"), height = value("HEIGHT");
    const int x = static_cast<int>(width * (column - 0.5) / 80),
              y = static_cast<int>(height * (row - 0.5) / 25);
    Xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    Xdotool({"click", "1"});
  }

  // The contrast of every area of text in the window, from its pixels.
  std::vector<Area> Contrasts() {
    const std::string data = Run("xwd", {"-silent", "-id", window_});
    Image image;
    if (!ReadXwd(data, image)) return {};
    return TextAreas(image);
  }

  // Every screen of the walk, in one program start.
  void Walk(const std::string& lang) {
    const Terminal& t = GetParam();
    const bool utf8 = lang.find("UTF-8") != std::string::npos;
    SCOPED_TRACE(lang);
    ASSERT_TRUE(StartTerminal(lang)) << "no window";
    auto dump = [&] { return Screen(lang).Text(); };
    ASSERT_TRUE(WaitFor(
        lang, [](const VtScreen& s) { return s.Contains("Codi de finca:"); }, 15000))
        << dump();
    EXPECT_TRUE(
        Screen(lang).Contains(utf8 ? "Gestió de finques - Consultes" : "Gestió de finques - Consultes"))
        << dump();

    // The colours as the terminal shows them (its own palette, 8 colours
    // where TERM says so): the list's bar here, the form and the help below.
    std::map<uint32_t, Area> measured;
    auto measure = [&] {
      if (!utf8) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const Area& a : Contrasts()) measured.emplace(a.Background, a);
    };

    // F4, two rows down, Enter: estate 3's receipts.
    Key("F4");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("0003  "); })) << dump();
    measure();
    Key("Down");
    Key("Down");
    Key("Return");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: 0003"); }))
        << dump();
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("PANTALLA    1"); })) << dump();
    Key("Escape");
    ASSERT_TRUE(WaitFor(lang, ReceiptsCleared)) << dump();
    // Estate 20's pages: PgDn and PgUp.
    Key("ctrl+y");
    Type("20");
    Key("Return");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("PANTALLA    1"); })) << dump();
    Key("Next");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("PANTALLA    2"); })) << dump();
    Key("Prior");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("PANTALLA    1"); })) << dump();
    Key("Escape");
    ASSERT_TRUE(WaitFor(lang, ReceiptsCleared)) << dump();

    // Home, Del and End in the field, then a click on its second cell.
    Key("ctrl+y");
    Type("912");
    Key("Home");
    Key("Delete");
    Key("End");
    Type("0");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: 120 "); }))
        << dump();
    // A click on the field's second cell (the window's cells taken as even,
    // its border unknown: the first three cells count).
    Click(2, 18);
    ASSERT_TRUE(WaitFor(lang,
                        [](const VtScreen& s) {
                          return s.CursorRow() == 2 && s.CursorColumn() >= 17 && s.CursorColumn() <= 19;
                        }))
        << "the click put the cursor on the field: " << Screen(lang).CursorRow() << ","
        << Screen(lang).CursorColumn();

    measure();

    // The help.
    Key(t.SecondHelp ? "ctrl+w" : "F1");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) {
      return s.Contains("CONSULTA DE L'ESTAT DELS REBUTS");
    })) << dump();
    measure();
    if (utf8) {
      // The title, the labels and the help's text, at least.
      EXPECT_GE(measured.size(), 2u) << "backgrounds with text in the screenshots";
      for (const auto& [bg, a] : measured) {
        EXPECT_GE(a.Contrast, 4.5) << Hex(a.Text) << " on " << Hex(a.Background);
        std::printf("%s: %s on %s, %.1f:1\n", t.Name.c_str(), Hex(a.Text).c_str(), Hex(a.Background).c_str(),
                    a.Contrast);
      }
    }
    Key("Escape");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return !s.Contains("CONSULTA DE L'ESTAT"); }))
        << dump();

    // The calculator, a figure, F: the figure in hundredths in the field.
    Key("ctrl+y");
    Key(t.SecondHotKeys ? "ctrl+k" : "alt+x");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return RowStarts(s, 25, "└────"); })) << dump();
    Type("12");
    Key("shift+f");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: 1200"); }))
        << dump();
    // The calendar.
    Key(t.SecondHotKeys ? "ctrl+l" : "alt+c");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return s.Contains("DESEMBRE"); })) << dump();
    Key("Escape");
    ASSERT_TRUE(WaitFor(lang, [](const VtScreen& s) { return !s.Contains("DESEMBRE"); })) << dump();
    // The euro sign: in ISO-8859-1, which lacks it, its plain letter.
    Key("ctrl+y");
    Key(t.SecondEuro ? "ctrl+e" : "alt+e");
    const std::string euro = utf8 ? "€" : lang == "ca_ES" ? "E" : "¤";  // 0xA4, read as Latin-1
    ASSERT_TRUE(WaitFor(lang, [&](const VtScreen& s) { return RowStarts(s, 2, " Codi de finca: " + euro); }))
        << dump();
    Key("ctrl+y");

    // A resize: the screen comes back whole.
    const size_t before = ReadFile(out_).size();
    Xdotool({"windowsize", window_, "900", "600"});
    ASSERT_TRUE(WaitFor(lang, [&](const VtScreen& s) {
      return ReadFile(out_).size() > before + 500 && s.Contains("Codi de finca:");
    })) << dump();

    // Esc ends the program, and the terminal with it.
    Key("Escape");
    const int64_t end = NowMs() + 10000;
    while (NowMs() < end && !fs::exists(rc_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(rc_)) << dump();
    EXPECT_EQ(ReadFile(rc_), "0\n");
    Reap(terminal_, 5000);
    Stop(terminal_);

    // The terminal's modes, cursor style and screen as before.
    // (script's own last line is not the program's.)
    std::string sent = ReadFile(out_);
    sent = sent.substr(0, sent.rfind("Script done on"));
    VtScreen after;
    after.SetLatin1(!utf8);
    after.Feed(sent);
    VtScreen start;
    start.SetLatin1(!utf8);
    start.Feed(sent.substr(0, sent.find("\x1b[?1049h")));
    EXPECT_FALSE(after.AlternateScreen());
    EXPECT_EQ(after.Text(), start.Text()) << "the screen before the program";
    EXPECT_TRUE(after.CursorVisible());
    EXPECT_FALSE(after.MouseReporting());
    EXPECT_FALSE(after.BracketedPaste());
    EXPECT_FALSE(after.ApplicationCursorKeys());
    EXPECT_FALSE(after.ApplicationKeypad());
    EXPECT_EQ(after.MetaSendsEscape(), start.MetaSendsEscape());
    // The cursor style: given back as the terminal told it, or never set.
    const std::string answers = ReadFile(in_);
    const size_t reply = answers.find("\x1bP1$r");
    if (reply != std::string::npos) {
      const int style = std::atoi(answers.c_str() + reply + 5);
      EXPECT_EQ(after.CursorShape(), style) << "the style the terminal answered";
      std::printf("%s: cursor style %d asked for and given back\n", t.Name.c_str(), style);
    } else {
      EXPECT_FALSE(SetsCursorStyle(sent)) << "no style set where the terminal did not tell its own";
      std::printf("%s: no answer on the cursor style; left alone\n", t.Name.c_str());
    }
  }

  std::map<std::string, std::string> tools_;
  pid_t xvfb_ = -1, terminal_ = -1;
  std::string display_, window_;
  fs::path locales_, out_, in_, rc_;
  int run_ = 0;
};

TEST_P(TerminalTable, EveryScreenKeyAndModeInEachLocale) {
  for (const char* lang : {"C.UTF-8", "ca_ES", "ca_ES@euro"}) {
    Walk(lang);
    if (HasFatalFailure()) return;
    Stop(terminal_);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTable,
                         ::testing::Values(Terminal{"xterm"}, Terminal{"rxvt-unicode"}, Terminal{"st"},
                                           Terminal{"pterm"}, Terminal{"sakura", true, true, false},
                                           Terminal{"kitty"}, Terminal{"tmux", false, true, true}),
                         [](const ::testing::TestParamInfo<Terminal>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace e2e
