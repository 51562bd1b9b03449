// The console on a Linux terminal (xterm and its kin, tmux, screen, the
// Linux console). The framework draws into the cell grid; before every wait
// for input the changed cells go to the terminal. Input is read in raw mode
// and decoded into PC console events.
//
// The logical screen is always 80 x 25, drawn at the window's top-left. A
// smaller window shows a notice asking for a larger one instead; input is
// held back until the window fits again, then the screen comes back whole.
//
// The terminal is restored on every way out: Close, the destructor, std::exit,
// the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT,
// SIGINT), SIGTERM and SIGHUP. SIGTSTP gives the terminal back and stops;
// SIGCONT takes it again and redraws; SIGWINCH re-checks the window size.
//
// The Insert toggle is a process-wide flag that the program flips when it
// reads the Insert key (the line editor does); the console does not flip it
// itself, as a terminal has no keyboard state to follow, and flipping it
// here as well would undo every press.
//
// SIGTERM, SIGHUP, a hang-up of the terminal and the end of its input end
// the program in order the next time it waits for input or sleeps:
// platform::EndProcess(0) runs the program's shut-down hook, and the exit
// handler restores the terminal. A second SIGTERM or SIGHUP before that ends
// the process at once (terminal restored, killed by the signal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grid_console.h"
#include "input_decoder.h"
#include "screen_renderer.h"
#include "small_window_notice.h"
#include "terminal_charset.h"

namespace platform {

// What the terminal type's description (terminfo) says about it.
struct TerminalDescription {
  bool Known = false;  // the description was found
  RendererOptions Rendering;
  InputDecoder::Options Input;
  std::vector<std::pair<std::string, InputEvent>> KeyStrings;
  std::string EnterScreen = "\x1b[?1049h";  // the alternate screen
  std::string LeaveScreen = "\x1b[?1049l";
  // Keypad transmit (terminfo smkx and rmkx), in which the terminal sends
  // the key strings of its description; empty: normal cursor keys and
  // keypad are asked for.
  std::string KeypadOn, KeypadOff;
  // The line-drawing set: terminfo acsc, smacs and rmacs; enacs, sent
  // before the set is first used, makes it ready (tmux, screen: G1).
  std::string LineDrawingPairs, LineDrawingOn, LineDrawingOff, LineDrawingReady;
  // xterm's Alt as an Esc prefix (metaSendsEscape) is asked for while the
  // program runs; not of the Linux console, which sends it so anyway.
  bool AskEscapeForAlt = true;
  // The clipboard is also given to the terminal (OSC 52); not to the Linux
  // console, which may print what it does not know.
  bool TerminalClipboard = true;
  // The mouse is asked for; not inside GNU screen (STY set), which holds a
  // lone Esc until the next key while a program has mouse reporting on: Esc
  // would do nothing, and a second one would count twice.
  bool ReportMouse = true;
};
// termType is the value of TERM, possibly empty. Reads the description of
// the terminal on standard output.
TerminalDescription DescribeTerminal(const std::string& termType);

// The decoder of what that terminal sends: the built-in forms, with the key
// strings of its description beside them.
InputDecoder MakeInputDecoder(const TerminalDescription& description, std::vector<uint8_t> highBytes = {});

// The bytes that give the terminal's clipboard a text (OSC 52, base64), the
// text being in the terminal's character set.
std::string ClipboardSequence(std::string_view terminalText);

// What the terminal console sends on taking the terminal and on giving it
// back, besides the alternate screen: keypad transmit (keypadOn and
// keypadOff; when empty, normal cursor keys and keypad), bracketed paste,
// and (askEscapeForAlt) xterm's Alt as an Esc prefix, its setting saved
// first and restored after. cursorStyle is the DECSCUSR that gives the
// terminal its cursor style back; empty: the style was never changed.
//
// Inside tmux or GNU screen the Alt request reaches the multiplexer, not the
// terminal around it: it is also sent through the multiplexer's pass-through
// (screen passes a DCS string on; tmux only with allow-passthrough on).
enum class Multiplexer { None, Tmux, Screen };
std::string TakeTerminalModes(bool askEscapeForAlt, const std::string& keypadOn = {},
                              Multiplexer multiplexer = Multiplexer::None);
std::string GiveBackTerminalModes(bool askEscapeForAlt, const std::string& cursorStyle = {},
                                  const std::string& keypadOff = {},
                                  Multiplexer multiplexer = Multiplexer::None);
// The multiplexer the program runs in, by its environment (TMUX, STY).
Multiplexer MultiplexerOf(const char* tmux, const char* sty);
// A sequence for the terminal around a multiplexer, in its pass-through.
std::string ToOuterTerminal(Multiplexer multiplexer, const std::string& sequence);

// The request for the terminal's cursor style (DECRQSS of DECSCUSR), and
// the DECSCUSR that sets the style again from the terminal's answer as the
// input decoder gives it ("1$r2 q"); empty when the answer is not a style.
inline constexpr const char* kCursorStyleRequest = "\x1bP$q q\x1b\\";
std::string CursorStyleFromReply(std::string_view reply);

class TerminalConsole : public GridConsole {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes the terminal of standard input and output: raw mode, the alternate
  // screen, signal handling. False with a one-line message when standard
  // input or output is not a terminal or cannot be set up.
  bool Open(std::string& error);
  // Gives the terminal back as it was found. Also done on every exit.
  void Close();
  bool IsOpen() const { return open_; }

  void Flush() override;
  void Beep() override;
  bool PollEvent(InputEvent& event) override;
  bool WaitInput(int timeoutMs) override;
  void DiscardInput() override;
  bool HasMouse() const override { return true; }
  void SetMouseReporting(bool on) override;
  bool MouseReporting() const override { return mouseReporting_; }
  void Suspend() override;
  void Resume() override;
  // Also gives the text to the terminal's clipboard (OSC 52), so that it can
  // be pasted into other programs of the desktop.
  void SetClipboardText(std::string_view cp850) override;

  // For measurement: bytes sent to the terminal so far.
  uint64_t BytesWritten() const { return bytesWritten_; }
  const RendererOptions& Rendering() const { return renderer_.Options(); }

 private:
  void Send(const std::string& bytes);
  // The character set of the locale's environment, for output and input.
  void UseLocaleCharset();
  void ProcessSignals();
  bool ReadInput(int timeoutMs);
  void CheckSize();
  // The terminal's answers to the program's requests: its cursor style.
  void TakeReplies();
  // The bytes that give the terminal back, kept for the signal handlers.
  void SetLeaveBytes();
  void ShowNotice();
  bool Deliverable();
  [[noreturn]] void HangUp();

  TerminalDescription description_;
  TerminalCharset charset_;
  bool open_ = false;
  bool suspended_ = false;
  ScreenRenderer renderer_;
  InputDecoder decoder_;
  bool mouseReporting_ = false;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  int windowRows_ = 0, windowColumns_ = 0;
  bool bell_ = false;
  Multiplexer multiplexer_ = Multiplexer::None;
  // The DECSCUSR that gives the terminal's own cursor style back; until the
  // terminal has told it, the program leaves the cursor's style alone.
  std::string cursorStyle_;
  uint64_t bytesWritten_ = 0;
};

}  // namespace platform
