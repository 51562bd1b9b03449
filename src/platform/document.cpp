/*
 * Opens a document file in a text browser that takes over the terminal. OpenDocument builds shell
 * command lines, first from each $BROWSER entry and then from w3m, lynx, links and elinks where
 * found on PATH, each with the shell-quoted path. It suspends the active console, runs the
 * commands in order through RunAndWait until one starts, then resumes the console.
 */
#include "document.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "cp850.h"
#include "system.h"

namespace platform {

namespace {

// Single quotes keep everything literal; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool FindInPath(const std::string& program, std::string& found) {
  const std::string path = Cp850ToUtf8(GetEnv("PATH"));
  const std::string dirs = path.empty() ? "/usr/local/bin:/usr/bin:/bin" : path;
  size_t i = 0;
  // The <= lets a trailing colon yield a final empty entry, tried as the current directory:
  // "/bin:" tries /bin, then ./.
  while (i <= dirs.size()) {
    size_t colon = dirs.find(':', i);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(i, colon - i);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      found = candidate;
      return true;
    }
    i = colon + 1;
  }
  return false;
}

// Runs a command line through the shell and waits for it. The shell answers
// 127 when the command could not be found or started.
bool RunAndWait(const std::string& commandLine, bool& started) {
  started = false;
  struct sigaction ignore = {}, oldInt, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // While the browser has the terminal, Ctrl+C and Ctrl+\ are its own.
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t pid = ::fork();
  // The child resets these signals to their defaults because ignored signals stay ignored across
  // exec, and the browser needs its own Ctrl+C and Ctrl+\.
  if (pid == 0) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGTERM, SIGHUP, SIGPIPE})
      ::sigaction(sig, &dfl, nullptr);
    ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool ok = false;
  if (pid > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    ok = r == pid;
    // Exit status 127 counts as not started, so the caller moves on to the next command.
    started = ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return ok;
}

}  // namespace

bool OpenDocument(std::string_view cp850Path) {
  std::string path = NativePath(cp850Path);
  struct stat st;
  // A missing file fails before any command runs or the console is touched.
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string quoted = ShellQuote(path);

  // $BROWSER is a list of commands separated by colons; "%s" stands for the
  // document, otherwise it goes at the end.
  std::vector<std::string> commands;
  std::string browser = GetEnv("BROWSER");
  size_t i = 0;
  while (!browser.empty() && i <= browser.size()) {
    size_t colon = browser.find(':', i);
    if (colon == std::string::npos) colon = browser.size();
    std::string command = Cp850ToUtf8(browser.substr(i, colon - i));
    if (!command.empty()) {
      // Only the first "%s" is replaced.
      size_t at = command.find("%s");
      if (at != std::string::npos)
        command.replace(at, 2, quoted);
      else
        command += " " + quoted;
      // With exec the shell becomes the browser, so the waited child and its exit status are the
      // browser's own.
      commands.push_back("exec " + command);
    }
    i = colon + 1;
  }
  for (const char* textBrowser : {"w3m", "lynx", "links", "elinks"}) {
    std::string found;
    if (FindInPath(textBrowser, found)) commands.push_back("exec " + ShellQuote(found) + " " + quoted);
  }
  if (commands.empty()) return false;

  Console* console = HasActiveConsole() ? &ActiveConsole() : nullptr;
  if (console) console->Suspend();
  bool started = false;
  // The first command that starts ends the search, even if the browser then exits with an error.
  for (const auto& command : commands) {
    RunAndWait(command, started);
    if (started) break;
  }
  if (console) console->Resume();
  return started;
}

}  // namespace platform
