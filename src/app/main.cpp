// Entry point of the receipts inquiry: takes the terminal (on Windows, the
// console) and runs the program on it. --help and --version answer on
// standard output without taking the terminal; any other argument is refused.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/program.h"
#include "platform/system_console.h"

namespace {

constexpr const char* kUsage =
    "Usage: recinqry\n"
    "       recinqry --help | --version\n"
    "\n"
    "The receipts status inquiry, for a terminal of 80 by 25: type or pick an\n"
    "estate and page through its receipts with their total. It takes no other\n"
    "arguments; the environment says where it works:\n"
    "  WRKROOT   the installation's root directory, with its trailing slash\n"
    "  WRKTMP    the terminal's work directory, with its trailing slash\n"
    "  TERM, LC_ALL, LC_CTYPE, LANG, COLORTERM, ESCDELAY  the terminal\n"
    "  BROWSER   the document viewer for F1\n"
    "  RECMGR_*  the record manager's settings (recmgr(3))\n"
    "\n"
    "recinqry-demo runs it on the demo installation. See recinqry(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 && argc == 2) {
      std::printf("recinqry %s\n", RECINQRY_VERSION);
      return 0;
    }
    std::fprintf(stderr, "recinqry: unknown argument '%s'\nTry 'recinqry --help'.\n", argv[1]);
    return 2;
  }
  std::string error;
  std::unique_ptr<platform::Console> console = platform::OpenSystemConsole(error);
  if (!console) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  platform::SetActiveConsole(console.get());
  int code = app::RunProgram();
  console.reset();
  platform::SetActiveConsole(nullptr);
  return code;
}
