// Decoder of the byte stream a terminal sends: the xterm family of key
// sequences (CSI and SS3 keys with the modifier parameter, and the older
// forms of rxvt, the Linux console and PuTTY), Alt as an Esc prefix, SGR and
// X10 mouse reports, bracketed paste and UTF-8 text. Each key becomes an
// InputEvent as a PC console reports it: the code page 850 character (0 for
// a key without one), the set-1 scan code and the modifiers.
//
// Answers the terminal gives to the program's requests (DECRQSS, "ESC P
// digit $ r ... ST") are kept apart from the keys.
//
// The decoder is pure: bytes and the time go in, events come out. The
// terminal console feeds it what it reads and asks it how long to wait
// before an incomplete sequence (a lone Esc) is taken as it stands.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "key_codes.h"

namespace platform {

struct DecodedInput {
  InputEvent Event;
  bool IsPaste = false;   // Event is Ctrl+V; PasteText is the pasted text
  std::string PasteText;  // code page 850
};

class InputDecoder {
 public:
  struct Options {
    // rxvt and the Linux console send Shift+F1..F10 as the codes 23..34 of
    // "CSI n ~" (xterm's F11, F12 and F13..F20); with this set they decode
    // as Shift+F1..F10, otherwise 23 and 24 are F11 and F12.
    bool ShiftedFunctionKeys = false;
    // rxvt sends Alt with a key that has a sequence as Esc before that
    // sequence: "Esc Esc [ A" is Alt+Up. Elsewhere it is Esc and then Up:
    // tmux and screen hand on an Esc and the key typed after it in one read.
    bool EscBeforeSequenceIsAlt = false;
    // With the cursor keys in normal mode (the console resets them so),
    // "SS3 A..D" comes only from terminals that send Ctrl+arrow that way.
    bool Ss3ArrowsAreCtrl = true;
    // Second keys for the keys some terminals keep for themselves: Ctrl+W
    // is F1, Ctrl+K Alt+X, Ctrl+L Alt+C, Ctrl+E Alt+E and Ctrl+G Esc.
    bool SecondKeys = false;
    // How long an Esc waits for the rest of a sequence.
    int EscDelayMs = 25;
    // A terminal in an 8-bit character set: the code page 850 byte that each
    // byte 0x80..0xFF stands for (128 entries; 0 for none). Empty: UTF-8.
    std::vector<uint8_t> HighBytes;
  };

  InputDecoder() = default;
  explicit InputDecoder(const Options& options) : options_(options) {}

  // A key string of the terminal's own description (terminfo), used for
  // sequences the built-in forms do not know.
  void AddKeyString(std::string bytes, const InputEvent& key);

  // Bytes as read from the terminal at time nowMs.
  void Feed(std::string_view bytes, int64_t nowMs);
  // Takes incomplete input as it stands once it has waited long enough: a
  // lone Esc becomes the Esc key, Esc [ and Esc O become Alt+[ and Alt+O, the
  // rest of a broken sequence is dropped.
  void Expire(int64_t nowMs);
  // Milliseconds until Expire would act; -1 when nothing is incomplete.
  int PendingTimeout(int64_t nowMs) const;

  bool HasEvent() const { return !out_.empty(); }
  bool Next(DecodedInput& out);
  bool Peek(DecodedInput& out) const;
  // The next answer of the terminal to a status request (DECRQSS), without
  // its "ESC P" and its terminator: "1$r2 q". False when none came.
  bool NextReply(std::string& reply);

  // Drops decoded events (not the incomplete bytes of a sequence).
  void DiscardEvents() { out_.clear(); }
  void Clear();

  // Convenience for tests: feeds the bytes, expires what stays incomplete
  // and returns every event.
  std::vector<DecodedInput> DecodeAll(std::string_view bytes);

 private:
  enum class Result { Done, Incomplete };
  Result ParseOne();
  // Parses from buf_[pos]; on success appends events and returns the length.
  size_t ParseEscape(size_t pos, uint16_t extraMods, bool& incomplete);
  size_t ParseCsi(size_t pos, uint16_t extraMods, bool& incomplete);
  // One CSI sequence's parameters, read once; each protocol decodes from them
  // and says whether the sequence was its own.
  struct CsiParams;
  size_t ParseX10Mouse(size_t pos, bool& incomplete);
  void DecodeSgrMouse(const CsiParams& csi);
  bool DecodePasteMarker(const CsiParams& csi);
  bool DecodeCharacterKey(const CsiParams& csi, uint16_t extraMods);
  bool DecodeKeyWithModifiers(const CsiParams& csi, uint16_t extraMods);
  // A character code with modifiers, as "CSI 27 ; mod ; code ~" and
  // "CSI code ; mod u" send it; codes beyond ASCII only when beyondAscii.
  void EmitCharacterCode(int code, uint16_t mods, bool beyondAscii);
  size_t ParseSs3(size_t pos, uint16_t extraMods, bool& incomplete);
  // A DECRQSS answer at pos; 0 when the bytes are not one (Alt+P typed).
  size_t ParseStatusReply(size_t pos, bool& incomplete);
  size_t MatchKeyString(size_t pos, uint16_t extraMods, bool& prefix);
  size_t ParseText(size_t pos, uint16_t extraMods, bool& incomplete);
  // Text bytes of an 8-bit character set (HighBytes set).
  size_t ParseHighByte(size_t pos, uint16_t extraMods);
  std::string PasteToCp850(const std::string& bytes) const;
  void EmitKey(uint8_t ch, uint8_t scan, uint16_t mods);
  // The key a control character stands in for (Options::SecondKeys); false
  // when it stands for none.
  bool EmitSecondKey(uint8_t control);
  void EmitChar(uint8_t ch, uint16_t mods);
  void EmitMouse(InputEvent::Kind kind, int row, int column, uint8_t button, uint16_t mods);
  void FinishPaste();

  Options options_;
  std::string buf_;
  int64_t lastFeedMs_ = 0;
  bool inPaste_ = false;
  // Dropping the rest of a sequence too long to be one, byte by byte as it
  // arrives: still in its parameter bytes, or past them.
  enum class Skip { None, Parameters, Intermediates } skip_ = Skip::None;
  std::string paste_;  // UTF-8 bytes of a paste in progress
  uint8_t x10Button_ = 0;
  std::vector<std::pair<std::string, InputEvent>> keyStrings_;
  std::deque<DecodedInput> out_;
  std::deque<std::string> replies_;
};

}  // namespace platform
