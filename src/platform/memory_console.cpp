/*
 * Feeds the program a scripted queue of input events in place of a real console. Each key push
 * appends a press and its matching release, and a click appends a move and a release with no
 * press. PollEvent takes events from the front and drops mouse events while reporting is off;
 * WaitInput throws once the queue is empty unless idling is allowed. Barriers count events from
 * the front, so that DiscardInput drops only those pushed before the oldest barrier.
 */
#include "memory_console.h"

#include "key_codes.h"

namespace platform {

void MemoryConsole::PushChar(uint8_t ch, uint16_t modifiers, uint8_t scan) {
  InputEvent press;
  press.Type = InputEvent::Kind::KeyPress;
  press.Char = ch;
  // A scan given by the caller wins; otherwise letters get theirs from LetterScan and every other
  // character carries 0.
  press.Scan = scan ? scan : LetterScan(ch);
  press.Modifiers = modifiers;
  events_.push_back(press);
  // The release copies the press, character, scan and modifiers included.
  InputEvent release = press;
  release.Type = InputEvent::Kind::KeyRelease;
  events_.push_back(release);
}

void MemoryConsole::PushText(std::string_view cp850) {
  for (char c : cp850) PushChar(static_cast<uint8_t>(c));
}

void MemoryConsole::PushScan(uint8_t scan, uint16_t modifiers) {
  InputEvent press;
  press.Type = InputEvent::Kind::KeyPress;
  press.Scan = scan;
  press.Modifiers = modifiers;
  events_.push_back(press);
  InputEvent release = press;
  release.Type = InputEvent::Kind::KeyRelease;
  events_.push_back(release);
}

void MemoryConsole::PushKey(int code, uint16_t modifiers) {
  // 1..255 are characters; anything else is taken as scan x 256 and only its high byte is pushed:
  // KeyF1 0x3B00 gives scan 0x3B, and 0 pushes scan 0.
  if (code > 0 && code < 256)
    PushChar(static_cast<uint8_t>(code), modifiers);
  else
    PushScan(static_cast<uint8_t>((code >> 8) & 0xFF), modifiers);
}

void MemoryConsole::PushMouseMove(int16_t row, int16_t column) {
  InputEvent move;
  move.Type = InputEvent::Kind::MouseMove;
  move.Row = row;
  move.Column = column;
  events_.push_back(move);
}

void MemoryConsole::PushClick(int16_t row, int16_t column, uint8_t button) {
  PushMouseMove(row, column);
  InputEvent release;
  release.Type = InputEvent::Kind::MouseRelease;
  release.Row = row;
  release.Column = column;
  release.Button = button;
  events_.push_back(release);
}

// A barrier records the queue's length, so it counts the events pushed before it.
void MemoryConsole::PushDiscardBarrier() { barriers_.push_back(events_.size()); }

bool MemoryConsole::PollEvent(InputEvent& event) {
  if (events_.empty()) return false;
  // Mouse events arrive only while reporting is on, as on a real console.
  while (!events_.empty()) {
    event = events_.front();
    events_.pop_front();
    // Every pop moves each barrier one nearer the front, stopping at 0, so that each still counts
    // the events ahead of it.
    for (auto& b : barriers_) b = b ? b - 1 : 0;
    bool mouse = event.Type == InputEvent::Kind::MouseMove || event.Type == InputEvent::Kind::MouseRelease;
    // A mouse event with reporting off is dropped and the loop goes on to the next event, so false
    // comes back only when all the rest were such events.
    if (!mouse || mouseReporting_) return true;
  }
  return false;
}

bool MemoryConsole::WaitInput(int timeoutMs) {
  // Counted on every call, whether or not events wait.
  ++waitCalls_;
  if (!events_.empty()) return true;
  (void)timeoutMs;
  // With idling allowed an empty queue reads as a timeout rather than an error.
  if (idleAllowed_) return false;
  throw ScriptExhausted("memory console: the input script ran dry while the program waits for a key\n" +
                        Dump());
}

void MemoryConsole::DiscardInput() {
  // Drop events up to the first barrier (all of them when none is set).
  size_t keep = 0;
  if (!barriers_.empty()) {
    size_t upto = barriers_.front();
    barriers_.pop_front();
    // With 10 queued and a barrier at 4, keep is 6 and four events go; later barriers move down by
    // those 4.
    keep = events_.size() - std::min(upto, events_.size());
    for (auto& b : barriers_) b = b > upto ? b - upto : 0;
  }
  while (events_.size() > keep) events_.pop_front();
}

}  // namespace platform
