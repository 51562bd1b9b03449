/*
 * Runs the program's console on a POSIX terminal. Open saves the terminal's modes, describes the
 * terminal from TERM, builds the renderer and input decoder, sets raw mode and writes the enter
 * sequence. Close, Suspend and HangUp each give the terminal up in their own way, and Resume takes
 * it back. Signals arrive as bytes on a self-pipe that ProcessSignals drains. Flush draws the
 * grid, or the small-window notice while the window is too small. ReadInput feeds typed bytes to
 * the decoder, whose events PollEvent and WaitInput hand out.
 */
#include "terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cp850.h"
#include "shutdown.h"
#include "system.h"
#include "terminal_signals.h"

namespace platform {

using namespace terminal_signals;

Multiplexer MultiplexerOf(const char* tmux, const char* sty) {
  // TMUX is checked first, so inside tmux a set STY does not count.
  if (tmux != nullptr && *tmux != '\0') return Multiplexer::Tmux;
  if (sty != nullptr && *sty != '\0') return Multiplexer::Screen;
  return Multiplexer::None;
}

std::string ToOuterTerminal(Multiplexer multiplexer, const std::string& sequence) {
  // Each sequence is wrapped as a device control string for the terminal outside the multiplexer.
  // For tmux, "\x1b[?1036r" becomes "\x1bPtmux;\x1b\x1b[?1036r\x1b\\".
  if (multiplexer == Multiplexer::Screen) return "\x1bP" + sequence + "\x1b\\";
  if (multiplexer != Multiplexer::Tmux) return sequence;
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == '\x1b') out += '\x1b';  // tmux wants each Esc doubled
    out += c;
  }
  return out + "\x1b\\";
}

std::string TakeTerminalModes(bool askEscapeForAlt, const std::string& keypadOn, Multiplexer multiplexer) {
  // Keypad transmit, or normal cursor keys and keypad; bracketed paste on.
  std::string modes = keypadOn.empty() ? std::string("\x1b[?1l\x1b>") : keypadOn;
  modes += "\x1b[?2004h";
  // Alt as an Esc prefix: xterm by default sends Alt+X as an 8-bit "ø".
  // Its setting is saved first (XTSAVE) and put back on leaving (XTRESTORE).
  if (askEscapeForAlt) {
    modes += "\x1b[?1036s\x1b[?1036h";
    // The setting is sent a second time, wrapped, so that the terminal outside the multiplexer
    // gets it too.
    if (multiplexer != Multiplexer::None) modes += ToOuterTerminal(multiplexer, "\x1b[?1036s\x1b[?1036h");
  }
  return modes;
}

std::string GiveBackTerminalModes(bool askEscapeForAlt, const std::string& cursorStyle,
                                  const std::string& keypadOff, Multiplexer multiplexer) {
  // Attributes are reset and the learned cursor style and the keypad-off string are written. The
  // cursor that ShowNotice hides is shown, and the mouse and bracketed-paste modes turned on
  // elsewhere are turned off, whether or not they were used.
  std::string modes = "\x1b[0m" + cursorStyle + keypadOff;
  modes += "\x1b[?25h\x1b[?1006l\x1b[?1000l\x1b[?2004l";
  if (askEscapeForAlt) {
    modes += "\x1b[?1036r";
    if (multiplexer != Multiplexer::None) modes += ToOuterTerminal(multiplexer, "\x1b[?1036r");
  }
  return modes;
}

std::string CursorStyleFromReply(std::string_view reply) {
  // "1$r" (a valid request), the style's number, " q".
  if (reply.size() < 5 || reply.substr(0, 3) != "1$r" || reply.substr(reply.size() - 2) != " q") return {};
  const std::string_view number = reply.substr(3, reply.size() - 5);
  if (number.size() > 2) return {};
  for (char c : number)
    if (c < '0' || c > '9') return {};
  return "\x1b[" + std::string(number.empty() ? "0" : number) + " q";
}

std::string ClipboardSequence(std::string_view text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The text goes out as base64 in an OSC 52 clipboard sequence, ended by BEL.
  std::string out = "\x1b]52;c;";
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(text[i]) << 16) | (static_cast<uint8_t>(text[i + 1]) << 8) |
                       static_cast<uint8_t>(text[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
  }
  // A last one or two bytes are padded with '=': "ab" ends as "YWI=", and "a" as "YQ==".
  if (i < text.size()) {
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<uint8_t>(text[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  out += '\a';
  return out;
}

// The grid starts at 80 by 25 cells.
TerminalConsole::TerminalConsole() : GridConsole(80, 25) {}

void TerminalConsole::UseLocaleCharset() {
  charset_ = MakeTerminalCharset(
      LocaleCodeset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")),
      description_.LineDrawingPairs, description_.LineDrawingOn, description_.LineDrawingOff);
  // For UTF-8, the renderer and decoder that Open built are kept. Otherwise both are rebuilt: the
  // renderer with the codeset's glyphs and line-drawing strings, the decoder with the typed-byte
  // table.
  if (charset_.Utf8) return;
  // rendering refers into description_, so the tables stay in the description for any renderer
  // later built from it.
  RendererOptions& rendering = description_.Rendering;
  rendering.Glyphs.assign(charset_.Glyphs.begin(), charset_.Glyphs.end());
  rendering.LineDrawing.assign(charset_.LineDrawing.begin(), charset_.LineDrawing.end());
  rendering.LineDrawingOn = charset_.LineDrawingOn;
  rendering.LineDrawingOff = charset_.LineDrawingOff;
  renderer_ = ScreenRenderer(rendering);
  decoder_ =
      MakeInputDecoder(description_, std::vector<uint8_t>(charset_.Typed.begin(), charset_.Typed.end()));
}

InputDecoder MakeInputDecoder(const TerminalDescription& description, std::vector<uint8_t> highBytes) {
  // The description's input options are copied, so each decoder gets its own high-byte table.
  // Every key string of the description is then registered.
  InputDecoder::Options input = description.Input;
  input.HighBytes = std::move(highBytes);
  InputDecoder decoder(input);
  for (const auto& ks : description.KeyStrings) decoder.AddKeyString(ks.first, ks.second);
  return decoder;
}

void TerminalConsole::SetClipboardText(std::string_view cp850) {
  // The console's own clipboard always takes the text; the terminal's clipboard takes it only
  // while the console is open and not suspended, and the terminal supports it.
  GridConsole::SetClipboardText(cp850);
  if (!open_ || suspended_ || !description_.TerminalClipboard) return;
  // The text goes from code page 850 to UTF-8, then to the terminal's codeset, before base64.
  Send(ClipboardSequence(charset_.Encode(Cp850ToUtf8(cp850))));
}

TerminalConsole::~TerminalConsole() { Close(); }

bool TerminalConsole::Open(std::string& error) {
  // Opening a console that is already open does nothing and succeeds.
  if (open_) return true;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "recinqry: standard input and output must be a terminal";
    return false;
  }
  if (::tcgetattr(STDIN_FILENO, &gSavedModes) != 0) {
    error = std::string("recinqry: cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  const char* term = std::getenv("TERM");
  multiplexer_ = MultiplexerOf(std::getenv("TMUX"), std::getenv("STY"));
  description_ = DescribeTerminal(term ? term : "");
  // GNU screen anywhere between the program and the terminal holds a lone
  // Esc while the mouse is reported.
  if (const char* sty = std::getenv("STY"); sty != nullptr && *sty != '\0') description_.ReportMouse = false;
  renderer_ = ScreenRenderer(description_.Rendering);
  decoder_ = MakeInputDecoder(description_);

  // Raw input: every key as it is typed, Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+Q
  // as characters, no translation of CR; output without post-processing.
  gRawModes = gSavedModes;
  gRawModes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  gRawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  gRawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  gRawModes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  gRawModes.c_cflag |= CS8;
  // read returns as soon as one byte has arrived, with no timer between bytes.
  gRawModes.c_cc[VMIN] = 1;
  gRawModes.c_cc[VTIME] = 0;

  // The cursor keeps its style until the terminal has said what it is.
  const bool canShapeCursor = description_.Rendering.CursorShape;
  // Cursor shaping stays off, in the renderer and in the description, until TakeReplies learns the
  // current style and can restore it on leaving.
  description_.Rendering.CursorShape = false;
  renderer_ = ScreenRenderer(description_.Rendering);
  cursorStyle_.clear();
  // UseLocaleCharset comes after this, so the renderer it rebuilds also has shaping off.
  UseLocaleCharset();
  // The enter bytes are the description's enter string, then the modes, then the line-drawing
  // ready string, but only when the line-drawing set is in use.
  SetBytes(gEnterBytes, gEnterLength,
           description_.EnterScreen +
               TakeTerminalModes(description_.AskEscapeForAlt, description_.KeypadOn, multiplexer_) +
               (charset_.LineDrawingOn.empty() ? std::string() : description_.LineDrawingReady));
  SetLeaveBytes();

  // The self-pipe is created once and kept for later opens.
  if (gSelfPipe[0] < 0 && ::pipe2(gSelfPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("recinqry: cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  InstallHandlers();
  // TCSADRAIN switches to raw mode only after output already written has gone out.
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawModes) != 0) {
    error = std::string("recinqry: cannot set the terminal modes: ") + std::strerror(errno);
    return false;
  }
  WriteAll(gEnterBytes, gEnterLength);
  // The style is asked for only from a terminal that can shape the cursor; the answer arrives as
  // input and TakeReplies reads it.
  if (canShapeCursor) Send(kCursorStyleRequest);
  gTerminalState = kRaw;
  open_ = true;
  renderer_.Invalidate();
  // The window's real size decides whether the grid or the notice is drawn first.
  CheckSize();
  return true;
}

void TerminalConsole::SetLeaveBytes() {
  // Leaving turns off the line-drawing set first, then the modes along with the saved cursor
  // style, then leaves the screen. This is rebuilt once the cursor style becomes known.
  SetBytes(gLeaveBytes, gLeaveLength,
           charset_.LineDrawingOff +
               GiveBackTerminalModes(description_.AskEscapeForAlt, cursorStyle_, description_.KeypadOff,
                                     multiplexer_) +
               description_.LeaveScreen);
}

void TerminalConsole::TakeReplies() {
  std::string reply;
  while (decoder_.NextReply(reply)) {
    std::string style = CursorStyleFromReply(reply);
    // Only the first valid cursor-style reply counts; later ones and any other reply are dropped.
    if (style.empty() || !cursorStyle_.empty()) continue;
    // Known now: the program may shape the cursor, and gives the style back.
    cursorStyle_ = style;
    renderer_.SetCursorShape(true);
    SetLeaveBytes();
  }
}

void TerminalConsole::Close() {
  if (!open_) return;
  // A suspended console was already flushed and handed back, so only one still in raw mode is
  // handed back here.
  if (!suspended_) Flush();
  if (gTerminalState == kRaw) HandBack();
  gTerminalState = kClosed;
  open_ = false;
  suspended_ = false;
}

void TerminalConsole::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  WriteAll(bytes.data(), bytes.size());
  bytesWritten_ += bytes.size();
}

void TerminalConsole::CheckSize() {
  struct winsize ws = {};
  // A failed query or a zero size falls back to 80 by 25.
  int rows = 25, columns = 80;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
  // An unchanged size does nothing, so the notice is not redrawn on every check.
  if (rows == windowRows_ && columns == windowColumns_) return;
  windowRows_ = rows;
  windowColumns_ = columns;
  // One short dimension is enough: with an 80 by 25 grid, a 79 by 40 window is too small.
  tooSmall_ = rows < height_ || columns < width_;
  noticeShown_ = false;
  // A resize may leave anything on the terminal's screen: draw it all again.
  renderer_.Invalidate();
}

void TerminalConsole::ShowNotice() {
  if (noticeShown_) return;
  // The notice is written once per size, on a cleared screen with the cursor hidden, and encoded
  // from UTF-8 into the terminal's codeset. Invalidating makes the grid redraw in full once the
  // window fits.
  Send("\x1b[0m\x1b[?25l\x1b[H\x1b[2J" + charset_.Encode(SmallWindowNotice(windowColumns_, windowRows_)));
  noticeShown_ = true;
  renderer_.Invalidate();
}

void TerminalConsole::Flush() {
  if (!open_ || suspended_) return;
  // Signals come first so that a resize is known before anything is drawn.
  ProcessSignals();
  if (tooSmall_) {
    ShowNotice();
    // While the notice shows, a pending bell waits for the next full draw.
    return;
  }
  std::string out = renderer_.Render(Cells(), row_, column_, cursorSize_);
  if (bell_) out += '\a';
  bell_ = false;
  Send(out);
}

void TerminalConsole::Beep() {
  GridConsole::Beep();
  bell_ = true;
}

void TerminalConsole::HangUp() {
  // The terminal is gone: nothing can be shown or restored on it any more.
  gTerminalState = kClosed;
  open_ = false;
  EndProcess(0);
}

void TerminalConsole::ProcessSignals() {
  if (gSelfPipe[0] < 0) return;
  unsigned char buf[64];
  for (;;) {
    ssize_t n = ::read(gSelfPipe[0], buf, sizeof buf);
    // The pipe is non-blocking, so read returns -1 or 0 once it is drained. Each byte read is the
    // number of a signal.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGWINCH) {
        CheckSize();
      } else if (buf[i] == SIGCONT) {
        // After a stop, the terminal's screen can hold anything, so the grid and the notice are
        // both drawn again.
        renderer_.Invalidate();
        noticeShown_ = false;
        CheckSize();
      }
    }
  }
  // A terminating signal ends the process only after the pipe is drained.
  if (gTerminateSignal != 0) EndProcess(0);
}

bool TerminalConsole::ReadInput(int timeoutMs) {
  // The self-pipe is polled too, so a signal wakes a wait; its bytes are left for ProcessSignals.
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gSelfPipe[0], POLLIN, 0}};
  int r = ::poll(fds, 2, timeoutMs);
  if (r < 0) return false;  // interrupted: the caller looks at the signals
  if (fds[0].revents & POLLIN) {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      // Replies such as the cursor style arrive mixed in with keys, so they are taken after every
      // feed.
      decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), NowMs());
      TakeReplies();
      return true;
    }
    // End of file, or a read error other than an interruption or no data, means the terminal is
    // gone.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) HangUp();
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    HangUp();
  }
  // The result is also false when only the signal pipe or the timeout ended the poll.
  return false;
}

bool TerminalConsole::Deliverable() {
  if (tooSmall_) {
    // Keys typed at the notice are not kept for the screen that follows.
    decoder_.DiscardEvents();
    return false;
  }
  DecodedInput d;
  // Mouse events count only while mouse input is on.
  while (decoder_.HasEvent()) {
    if (!decoder_.Peek(d)) break;
    // Only mouse moves and releases are dropped while reporting is off. They are taken off the
    // front until another event is at the head.
    bool mouse =
        d.Event.Type == InputEvent::Kind::MouseMove || d.Event.Type == InputEvent::Kind::MouseRelease;
    if (!mouse || mouseReporting_) return true;
    decoder_.Next(d);
  }
  return false;
}

bool TerminalConsole::PollEvent(InputEvent& event) {
  if (!open_) return false;
  ProcessSignals();
  // Everything already waiting is read without blocking before the events are looked at.
  while (ReadInput(0)) {
  }
  decoder_.Expire(NowMs());
  if (!Deliverable()) return false;
  DecodedInput d;
  decoder_.Next(d);
  // The pasted text came from the terminal's clipboard: it is not sent back.
  if (d.IsPaste) GridConsole::SetClipboardText(d.PasteText);
  event = d.Event;
  return true;
}

bool TerminalConsole::WaitInput(int timeoutMs) {
  if (!open_) return false;
  // A negative timeout waits with no deadline.
  int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  for (;;) {
    // The screen is flushed on every round, so it is up to date before each wait.
    Flush();
    decoder_.Expire(NowMs());
    if (Deliverable()) return true;
    int64_t now = NowMs();
    int wait = -1;
    if (deadline >= 0) {
      if (now >= deadline) return false;
      wait = static_cast<int>(deadline - now);
    }
    int pending = decoder_.PendingTimeout(now);
    // The poll waits for the nearer of the deadline and the decoder's pending timeout. With 500 ms
    // left and 30 ms pending, it waits 30 ms and then Expire runs.
    if (pending >= 0 && (wait < 0 || pending < wait)) wait = pending;
    ReadInput(wait);
  }
}

void TerminalConsole::DiscardInput() {
  if (!open_) return;
  ProcessSignals();
  while (ReadInput(0)) {
  }
  // Incomplete bytes stay: they are the start of a key still arriving.
  decoder_.DiscardEvents();
}

void TerminalConsole::SetMouseReporting(bool on) {
  // The terminal reports the mouse from the first time it is asked for;
  // while reporting is off its events are dropped here, so switching it on
  // and off around every key sends nothing.
  if (on && !mouseReporting_ && open_ && description_.ReportMouse && gEnterLength < 400 &&
      std::string_view(gEnterBytes, gEnterLength).find("\x1b[?1000h") == std::string_view::npos) {
    std::string enter(gEnterBytes, gEnterLength);
    enter += "\x1b[?1000h\x1b[?1006h";
    SetBytes(gEnterBytes, gEnterLength, enter);
    Send("\x1b[?1000h\x1b[?1006h");
  }
  // Switching off changes only this flag.
  mouseReporting_ = on;
}

void TerminalConsole::Suspend() {
  if (!open_ || suspended_) return;
  // The screen is flushed before handing back, so the last frame reaches it.
  Flush();
  if (gTerminalState == kRaw) HandBack();
  gTerminalState = kHandedBack;
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!open_ || !suspended_) return;
  TakeAgain();
  gTerminalState = kRaw;
  suspended_ = false;
  renderer_.Invalidate();
  noticeShown_ = false;
  // Zero sizes make CheckSize treat the window's size as new, so it recomputes tooSmall_ and
  // invalidates even when the size did not change.
  windowRows_ = windowColumns_ = 0;
  CheckSize();
  Flush();
}

}  // namespace platform
