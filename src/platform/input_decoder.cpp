// The terminal's byte stream into PC key and mouse events (what comes in,
// from which terminals: input_decoder.h). Bytes wait in buf_ until a whole
// unit can be read from its front; ParseOne reads one and either takes it,
// appending its events, or finds it incomplete and waits, so a sequence
// split between two reads is read once whole, and Expire decides on what is
// still waiting after the Esc delay.
//
// A unit is one of: the rest of a paste in progress (up to its end marker);
// the rest of a sequence too long to be one, dropped byte by byte; a text
// byte or UTF-8 character (ParseText); an Esc sequence (ParseEscape), which
// is a CSI sequence, read by its grammar (ClassifyCsiByte) and then offered
// to each protocol in turn (SGR mouse, paste markers, character codes, keys
// with the modifier parameter, the terminal's own key strings); an SS3 key;
// an X10 mouse report; a status answer; or Alt as an Esc before a key.
// Which PC key a sequence names comes from key_tables.h. Whatever the bytes,
// a broken sequence stops at the byte that broke it, so the key typed after
// noise is never lost.
#include "input_decoder.h"

#include <algorithm>
#include <cctype>

#include "cp850.h"
#include "key_codes.h"
#include "key_tables.h"
#include "utf8.h"

namespace platform {

namespace {

constexpr char kEsc = '\x1b';
constexpr size_t kMaxSequence = 64;    // longer "sequences" are noise
constexpr size_t kMaxPaste = 1 << 20;  // bytes of one paste kept
constexpr int kPasteTimeoutMs = 2000;  // a paste whose end never comes

// The grammar of a control sequence after "Esc [": parameter bytes
// (0x30..0x3F), then intermediate bytes (0x20..0x2F), then one final byte
// (0x40..0x7E). rxvt ends some keys with "$" (Shift), an intermediate byte
// by the standard, so a "$" right after the parameters is the final byte.
// ParseCsi reads a whole sequence by it, ParseOne the rest of one too long
// to keep.
enum class CsiByte { Parameter, Intermediate, Final, Broken };

CsiByte ClassifyCsiByte(char c, bool inParameters) {
  const auto b = static_cast<uint8_t>(c);
  if (inParameters && b >= 0x30 && b <= 0x3F) return CsiByte::Parameter;
  if (b >= 0x20 && b <= 0x2F && !(b == '$' && inParameters)) return CsiByte::Intermediate;
  if ((b >= 0x40 && b <= 0x7E) || b == '$') return CsiByte::Final;
  return CsiByte::Broken;
}

}  // namespace

void InputDecoder::AddKeyString(std::string bytes, const InputEvent& key) {
  if (bytes.empty()) return;
  keyStrings_.emplace_back(std::move(bytes), key);
}

void InputDecoder::EmitKey(uint8_t ch, uint8_t scan, uint16_t mods) {
  // A terminal never reports the release of Alt, so Alt with a keypad key is
  // reported as the right Alt: it must not start an Alt+keypad character
  // code that could never be finished.
  if ((mods & ModLeftAlt) && IsCompositionKey(scan))
    mods = static_cast<uint16_t>((mods & ~ModLeftAlt) | ModRightAlt);
  DecodedInput d;
  d.Event.Type = InputEvent::Kind::KeyPress;
  d.Event.Char = ch;
  d.Event.Scan = scan;
  d.Event.Modifiers = mods;
  out_.push_back(std::move(d));
}

void InputDecoder::EmitChar(uint8_t ch, uint16_t mods) {
  if (ch >= 'A' && ch <= 'Z') mods |= ModShift;
  EmitKey(ch, ch < 0x80 ? AsciiScan(ch) : 0, mods);
}

void InputDecoder::EmitMouse(InputEvent::Kind kind, int row, int column, uint8_t button, uint16_t mods) {
  // Only the logical screen answers to the mouse.
  if (row < 1 || row > 25 || column < 1 || column > 80) return;
  DecodedInput d;
  d.Event.Type = kind;
  d.Event.Row = static_cast<int16_t>(row);
  d.Event.Column = static_cast<int16_t>(column);
  d.Event.Button = button;
  d.Event.Modifiers = mods;
  out_.push_back(std::move(d));
}

void InputDecoder::FinishPaste() {
  DecodedInput d;
  d.Event.Type = InputEvent::Kind::KeyPress;
  d.Event.Char = 22;
  d.Event.Scan = AsciiScan('v');
  d.Event.Modifiers = ModLeftCtrl;
  d.IsPaste = true;
  d.PasteText = PasteToCp850(paste_);
  out_.push_back(std::move(d));
  paste_.clear();
  inPaste_ = false;
}

size_t InputDecoder::MatchKeyString(size_t pos, uint16_t extraMods, bool& prefix) {
  std::string_view rest(buf_.data() + pos, buf_.size() - pos);
  const std::pair<std::string, InputEvent>* best = nullptr;
  prefix = false;
  for (const auto& ks : keyStrings_) {
    if (ks.first.size() <= rest.size()) {
      if (rest.compare(0, ks.first.size(), ks.first) == 0 && (!best || ks.first.size() > best->first.size()))
        best = &ks;
    } else if (ks.first.compare(0, rest.size(), rest) == 0) {
      prefix = true;
    }
  }
  if (!best) return 0;
  prefix = false;
  EmitKey(best->second.Char, best->second.Scan, static_cast<uint16_t>(best->second.Modifiers | extraMods));
  return best->first.size();
}

bool InputDecoder::EmitSecondKey(uint8_t control) {
  switch (control) {
    case 0x17:  // Ctrl+W: F1, which VTE terminals keep for their help
      EmitKey(0, ScanF1, 0);
      return true;
    case 0x0B:  // Ctrl+K: Alt+X, which tmux and screen turn into a character
      EmitKey('x', AsciiScan('x'), ModLeftAlt);
      return true;
    case 0x0C:  // Ctrl+L: Alt+C, likewise
      EmitKey('c', AsciiScan('c'), ModLeftAlt);
      return true;
    case 0x05:  // Ctrl+E: Alt+E, which opens the Edit menu of VTE terminals
      EmitKey('e', AsciiScan('e'), ModLeftAlt);
      return true;
    case 0x07:  // Ctrl+G: Esc, which GNU screen holds back
      EmitKey(27, ScanEsc, 0);
      return true;
    default:
      return false;
  }
}

size_t InputDecoder::ParseText(size_t pos, uint16_t mods, bool& incomplete) {
  uint8_t b = static_cast<uint8_t>(buf_[pos]);
  if (b < 0x80) {
    if (b == 0x7F || b == 0x08) {
      EmitKey(8, ScanBackspace, mods);
    } else if (b == '\t') {
      EmitKey(9, ScanTab, mods);
    } else if (b == '\r') {
      EmitKey(13, ScanEnter, mods);
    } else if (b == '\n') {
      EmitKey(10, AsciiScan('j'), mods | ModLeftCtrl);
    } else if (b == 0x1B) {
      EmitKey(27, ScanEsc, mods);
    } else if (b == 0) {
      EmitKey(0, AsciiScan('2'), mods | ModLeftCtrl);
    } else if (b < 27 && options_.SecondKeys && mods == 0 && EmitSecondKey(b)) {
      // done
    } else if (b < 27) {
      EmitKey(b, AsciiScan(static_cast<uint8_t>('a' + b - 1)), mods | ModLeftCtrl);
    } else if (b < 32) {
      EmitKey(b, AsciiScan(static_cast<uint8_t>('@' + b)), mods | ModLeftCtrl);
    } else {
      EmitChar(b, mods);
    }
    return 1;
  }
  if (!options_.HighBytes.empty()) return ParseHighByte(pos, mods);
  const unicode::Utf8Sequence seq = unicode::DecodeUtf8(std::string_view(buf_).substr(pos));
  if (seq.Kind == unicode::Utf8Kind::Truncated) {
    incomplete = true;
    return 0;
  }
  // A bad sequence is dropped; the byte that broke it is the next unit.
  if (seq.Kind != unicode::Utf8Kind::Char) return seq.Length;
  const uint8_t ch = UnicodeToCp850(seq.CodePoint);
  // Characters outside code page 850, and the control glyphs, cannot be typed.
  if (ch >= 0x80) EmitKey(ch, 0, mods);
  return seq.Length;
}

size_t InputDecoder::ParseHighByte(size_t pos, uint16_t mods) {
  const uint8_t b = static_cast<uint8_t>(buf_[pos]);
  const size_t index = static_cast<size_t>(b - 0x80);
  const uint8_t ch = index < options_.HighBytes.size() ? options_.HighBytes[index] : 0;
  if (ch >= 0x80) EmitKey(ch, 0, mods);
  return 1;
}

std::string InputDecoder::PasteToCp850(const std::string& bytes) const {
  if (options_.HighBytes.empty()) return Utf8ToCp850(bytes);
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      const size_t index = static_cast<size_t>(b - 0x80);
      const uint8_t ch = index < options_.HighBytes.size() ? options_.HighBytes[index] : 0;
      text.push_back(ch >= 0x80 ? static_cast<char>(ch) : '?');
    }
  }
  return text;
}

size_t InputDecoder::ParseSs3(size_t pos, uint16_t mods, bool& incomplete) {
  size_t p = pos + 2;
  size_t q = p;
  int param = 0;
  bool hasParam = false;
  while (q < buf_.size() && buf_[q] >= '0' && buf_[q] <= '9' && q - pos < 8) {
    param = param * 10 + (buf_[q] - '0');
    hasParam = true;
    ++q;
  }
  if (q >= buf_.size()) {
    incomplete = true;
    return 0;
  }
  char final = buf_[q];
  if (final < 0x40 || final > 0x7E) {
    if (hasParam) return q - pos;  // broken: drop it, keep the byte that broke it
    // Esc O and something that is no sequence: Alt+O typed before it.
    return ParseText(pos + 1, mods | ModLeftAlt, incomplete) + 1;
  }
  size_t len = q + 1 - pos;
  uint16_t m = static_cast<uint16_t>(mods | ModsFromParam(param));
  if (final >= 'A' && final <= 'D') {
    if (!hasParam && options_.Ss3ArrowsAreCtrl) m |= ModLeftCtrl;
    EmitKey(0, LetterFinalScan(final), m);
  } else if (uint8_t scan = LetterFinalScan(final)) {
    EmitKey(0, scan, m);
  } else if (final >= 'a' && final <= 'd') {
    static const uint8_t arrows[] = {ScanUp, ScanDown, ScanRight, ScanLeft};
    EmitKey(0, arrows[final - 'a'], m | ModLeftCtrl);
  } else if (final == 'M') {
    EmitKey(13, ScanEnter, m);
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode.
    static const char keypad[] = "*+,-./0123456789";
    EmitChar(static_cast<uint8_t>(keypad[final - 'j']), m);
  } else if (final == 'X') {
    EmitChar('=', m);
  } else {
    bool prefix = false;
    if (size_t n = MatchKeyString(pos, mods, prefix)) return n;
  }
  return len;
}

struct InputDecoder::CsiParams {
  char Lead = 0;  // the first byte after CSI: '<' for an SGR mouse report
  char Final = 0;
  // A private marker (< = > ?), leading or out of place: a report, not a key.
  bool Private = false;
  bool Intermediates = false;
  size_t Count = 0;              // parameters given, empty ones too
  int Values[3] = {-1, -1, -1};  // the first ones; -1 when empty
  int Get(size_t i, int def) const { return i < Count && i < 3 && Values[i] >= 0 ? Values[i] : def; }

  // Digits separated by ';' (the digits of a ':' sub-parameter run on into
  // its parameter), each value kept below 100001, after a leading private
  // marker if any.
  void Read(std::string_view text) {
    if (!text.empty() && text[0] >= 0x3C) {
      Private = true;
      text.remove_prefix(1);
    }
    int value = -1;
    for (char ch : text) {
      if (ch >= '0' && ch <= '9') {
        value = std::min((value < 0 ? 0 : value) * 10 + (ch - '0'), 100000);
      } else if (ch == ';') {
        Add(value);
        value = -1;
      } else if (ch != ':') {
        Private = true;
      }
    }
    Add(value);
  }

 private:
  void Add(int value) {
    if (Count < 3) Values[Count] = value;
    ++Count;
  }
};

size_t InputDecoder::ParseX10Mouse(size_t pos, bool& incomplete) {
  // Button, column and row as bytes offset by 32.
  size_t p = pos + 2;
  if (p + 3 >= buf_.size()) {
    incomplete = true;
    return 0;
  }
  int b = static_cast<uint8_t>(buf_[p + 1]) - 32;
  int x = static_cast<uint8_t>(buf_[p + 2]) - 32;
  int y = static_cast<uint8_t>(buf_[p + 3]) - 32;
  if (b & 64) {
    // wheel: nothing
  } else if (b & 32) {
    EmitMouse(InputEvent::Kind::MouseMove, y, x, 0, 0);
  } else if ((b & 3) == 3) {
    if (x10Button_) EmitMouse(InputEvent::Kind::MouseRelease, y, x, x10Button_, 0);
    x10Button_ = 0;
  } else {
    x10Button_ = (b & 3) == 0 ? 1 : (b & 3) == 2 ? 2 : 0;
  }
  return 6;
}

void InputDecoder::DecodeSgrMouse(const CsiParams& csi) {
  // button;column;row, M for a press or move, m for a release.
  int b = csi.Get(0, 0);
  int column = csi.Get(1, 0);
  int row = csi.Get(2, 0);
  uint16_t mm = 0;
  if (b & 4) mm |= ModShift;
  if (b & 8) mm |= ModLeftAlt;
  if (b & 16) mm |= ModLeftCtrl;
  if (b & 64) return;  // wheel
  if (csi.Final == 'm') {
    uint8_t button = (b & 3) == 0 ? 1 : (b & 3) == 2 ? 2 : 0;
    if (button) EmitMouse(InputEvent::Kind::MouseRelease, row, column, button, mm);
  } else if (b & 32) {
    EmitMouse(InputEvent::Kind::MouseMove, row, column, 0, mm);
  }
}

bool InputDecoder::DecodePasteMarker(const CsiParams& csi) {
  if (csi.Final != '~') return false;
  if (csi.Get(0, 0) == 200) {
    inPaste_ = true;
    return true;
  }
  return csi.Get(0, 0) == 201;  // the end of a paste that had no start
}

void InputDecoder::EmitCharacterCode(int code, uint16_t mods, bool beyondAscii) {
  if (code == 27) {
    EmitKey(27, ScanEsc, mods);
  } else if (code == 13) {
    EmitKey(13, ScanEnter, mods);
  } else if (code == 9) {
    EmitKey((mods & ModShift) ? 0 : 9, ScanTab, mods);
  } else if (code == 127 || code == 8) {
    EmitKey(8, ScanBackspace, mods);
  } else if (code >= 32 && code < 0x80) {
    uint8_t ch = static_cast<uint8_t>(code);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    EmitKey((mods & ModLeftCtrl) && letter ? static_cast<uint8_t>(ch & 0x1F) : ch, AsciiScan(ch), mods);
  } else if (beyondAscii && code >= 0x80 && code < 0x110000) {
    uint8_t ch = UnicodeToCp850(static_cast<char32_t>(code));
    if (ch >= 0x80) EmitKey(ch, 0, mods);
  }
}

bool InputDecoder::DecodeCharacterKey(const CsiParams& csi, uint16_t mods) {
  uint16_t m = static_cast<uint16_t>(mods | ModsFromParam(csi.Get(1, 1)));
  if (csi.Final == '~' && csi.Get(0, 0) == 27 && csi.Count >= 3) {
    // modifyOtherKeys: CSI 27 ; mod ; code ~
    EmitCharacterCode(csi.Get(2, 0), m, false);
    return true;
  }
  if (csi.Final == 'u') {
    // CSI code ; mod u
    EmitCharacterCode(csi.Get(0, 0), m, true);
    return true;
  }
  return false;
}

bool InputDecoder::DecodeKeyWithModifiers(const CsiParams& csi, uint16_t mods) {
  const char final = csi.Final;
  uint16_t m = static_cast<uint16_t>(mods | ModsFromParam(csi.Get(1, 1)));
  if (uint8_t scan = LetterFinalScan(final)) {
    EmitKey(0, scan, m);
    return true;
  }
  if (final == 'Z') {
    EmitKey(0, ScanTab, m | ModShift);
    return true;
  }
  if (final >= 'a' && final <= 'd') {
    static const uint8_t arrows[] = {ScanUp, ScanDown, ScanRight, ScanLeft};
    EmitKey(0, arrows[final - 'a'], m | ModShift);
    return true;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    TildeKey key = TildeKeyFor(csi.Get(0, 0), options_.ShiftedFunctionKeys);
    if (!key.Scan) return false;
    if (key.Shifted) m |= ModShift;
    if (final == '^' || final == '@') m |= ModLeftCtrl;
    if (final == '$' || final == '@') m |= ModShift;
    EmitKey(0, key.Scan, m);
    return true;
  }
  return false;
}

size_t InputDecoder::ParseCsi(size_t pos, uint16_t mods, bool& incomplete) {
  size_t p = pos + 2;
  if (p >= buf_.size()) {
    incomplete = true;
    return 0;
  }
  char c = buf_[p];
  if (c == '[') {
    // The Linux console's F1..F5.
    if (p + 1 >= buf_.size()) {
      incomplete = true;
      return 0;
    }
    char f = buf_[p + 1];
    if (f >= 'A' && f <= 'E') {
      EmitKey(0, static_cast<uint8_t>(ScanF1 + (f - 'A')), mods);
      return 4;
    }
    return 3;
  }
  if (c == 'M') return ParseX10Mouse(pos, incomplete);
  if (c < 0x20 || c > 0x7E) {
    // Esc [ and something that is no sequence: Alt+[ typed before it.
    return ParseText(pos + 1, mods | ModLeftAlt, incomplete) + 1;
  }

  size_t q = p;
  size_t paramEnd = p;
  CsiByte kind = CsiByte::Parameter;
  for (; q < buf_.size(); ++q) {
    kind = ClassifyCsiByte(buf_[q], q == paramEnd);
    if (kind == CsiByte::Parameter) paramEnd = q + 1;
    if (kind == CsiByte::Final || kind == CsiByte::Broken) break;
  }
  if (q >= buf_.size()) {
    if (q - pos > kMaxSequence) {
      // Noise: drop it, and the rest of it as it arrives, up to its final byte.
      skip_ = q == paramEnd ? Skip::Parameters : Skip::Intermediates;
      return q - pos;
    }
    incomplete = true;
    return 0;
  }
  if (kind == CsiByte::Broken) return q - pos;  // broken: keep the byte
  char final = buf_[q];
  size_t len = q + 1 - pos;
  if (len > kMaxSequence) return len;  // noise, however it arrived

  CsiParams csi;
  csi.Lead = c;
  csi.Final = final;
  csi.Intermediates = q != paramEnd && final != '$';
  csi.Read(std::string_view(buf_.data() + p, paramEnd - p));

  if (csi.Lead == '<' && (final == 'M' || final == 'm') && !csi.Intermediates) {
    DecodeSgrMouse(csi);
    return len;
  }
  bool known = !csi.Private && !csi.Intermediates &&
               (DecodePasteMarker(csi) || DecodeCharacterKey(csi, mods) || DecodeKeyWithModifiers(csi, mods));
  if (!known) {
    bool prefix = false;
    if (size_t n = MatchKeyString(pos, mods, prefix)) return n;
  }
  return len;
}

size_t InputDecoder::ParseStatusReply(size_t pos, bool& incomplete) {
  // ESC P, one digit, "$", the answer, then ST (ESC \) or BEL. A longer
  // answer than any the program asks for is dropped whole once its end
  // comes; one whose end never comes, when the wait ends (Expire).
  static const size_t kMaxReply = 64, kMaxNoise = 4096;
  const size_t have = buf_.size() - pos;
  if (have < 4) {
    incomplete = have < 3 || std::isdigit(static_cast<unsigned char>(buf_[pos + 2]));
    return 0;
  }
  if (!std::isdigit(static_cast<unsigned char>(buf_[pos + 2])) || buf_[pos + 3] != '$') return 0;
  for (size_t q = pos + 4; q < buf_.size(); ++q) {
    const bool st = buf_[q] == kEsc && q + 1 < buf_.size() && buf_[q + 1] == '\\';
    if (st || buf_[q] == '\a') {
      if (q - pos <= kMaxReply) replies_.emplace_back(buf_.substr(pos + 2, q - pos - 2));
      return q - pos + (st ? 2 : 1);
    }
  }
  if (have > kMaxNoise) return have;
  incomplete = true;
  return 0;
}

size_t InputDecoder::ParseEscape(size_t pos, uint16_t mods, bool& incomplete) {
  if (pos + 1 >= buf_.size()) {
    incomplete = true;
    return 0;
  }
  char b1 = buf_[pos + 1];
  if (b1 == 'P' && !(mods & ModAnyAlt)) {
    if (size_t n = ParseStatusReply(pos, incomplete)) return n;
    if (incomplete) return 0;
  }
  if (b1 == '[') return ParseCsi(pos, mods, incomplete);
  if (b1 == 'O') return ParseSs3(pos, mods, incomplete);
  if (b1 == kEsc) {
    // Esc Esc [ ... is Alt with a sequence where the terminal sends it so
    // (rxvt); otherwise the Esc key, and the rest is the next key.
    if ((mods & ModAnyAlt) || !options_.EscBeforeSequenceIsAlt) {
      EmitKey(27, ScanEsc, mods);
      return 1;
    }
    if (pos + 2 >= buf_.size()) {
      incomplete = true;
      return 0;
    }
    char b2 = buf_[pos + 2];
    if (b2 == '[' || b2 == 'O') {
      size_t n = ParseEscape(pos + 1, static_cast<uint16_t>(mods | ModLeftAlt), incomplete);
      return incomplete ? 0 : n + 1;
    }
    EmitKey(27, ScanEsc, mods);
    return 1;
  }
  bool prefix = false;
  if (size_t n = MatchKeyString(pos, mods, prefix)) return n;
  if (prefix) {
    incomplete = true;
    return 0;
  }
  // Alt as an Esc prefix.
  size_t n = ParseText(pos + 1, static_cast<uint16_t>(mods | ModLeftAlt), incomplete);
  return incomplete ? 0 : n + 1;
}

InputDecoder::Result InputDecoder::ParseOne() {
  if (inPaste_) {
    static const std::string_view kEnd = "\x1b[201~";
    size_t end = buf_.find(kEnd);
    // Esc Esc before the end marker: the operator getting out of a paste
    // whose end never came. Terminals keep Esc out of pasted text, so a real
    // paste, however slow or long, never holds it; the broken paste is
    // dropped along with the two Esc.
    const size_t escEsc = buf_.find("\x1b\x1b");
    if (escEsc != std::string::npos && (end == std::string::npos || escEsc < end)) {
      buf_.erase(0, escEsc + 2);
      paste_.clear();
      inPaste_ = false;
      return Result::Done;
    }
    if (end != std::string::npos) {
      if (paste_.size() < kMaxPaste) paste_.append(buf_, 0, std::min(end, kMaxPaste - paste_.size()));
      buf_.erase(0, end + kEnd.size());
      FinishPaste();
      return Result::Done;
    }
    // Keep a tail that may be the start of the end marker.
    if (buf_.size() > kEnd.size()) {
      size_t take = buf_.size() - (kEnd.size() - 1);
      if (paste_.size() < kMaxPaste) paste_.append(buf_, 0, std::min(take, kMaxPaste - paste_.size()));
      buf_.erase(0, take);
    }
    return Result::Incomplete;
  }
  if (buf_.empty()) return Result::Incomplete;
  if (skip_ != Skip::None) {
    // The rest of an over-long sequence, as ParseCsi would have read it whole.
    const CsiByte kind = ClassifyCsiByte(buf_[0], skip_ == Skip::Parameters);
    if (kind == CsiByte::Intermediate) skip_ = Skip::Intermediates;
    if (kind == CsiByte::Final || kind == CsiByte::Broken) skip_ = Skip::None;
    if (kind != CsiByte::Broken) buf_.erase(0, 1);  // a broken one is the next key's
    return Result::Done;
  }
  bool incomplete = false;
  size_t n = buf_[0] == kEsc ? ParseEscape(0, 0, incomplete) : ParseText(0, 0, incomplete);
  if (incomplete) return Result::Incomplete;
  buf_.erase(0, std::max<size_t>(n, 1));
  return Result::Done;
}

void InputDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  lastFeedMs_ = nowMs;
  while (ParseOne() == Result::Done) {
  }
}

int InputDecoder::PendingTimeout(int64_t nowMs) const {
  if (!inPaste_ && buf_.empty() && skip_ == Skip::None) return -1;
  int delay = inPaste_           ? kPasteTimeoutMs
              : buf_.size() <= 2 ? options_.EscDelayMs
                                 : std::max(100, 4 * options_.EscDelayMs);
  int64_t left = lastFeedMs_ + delay - nowMs;
  return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, delay));
}

void InputDecoder::Expire(int64_t nowMs) {
  if (PendingTimeout(nowMs) != 0) return;
  skip_ = Skip::None;  // the end of that noise is not coming
  if (inPaste_) {
    if (paste_.size() < kMaxPaste) paste_.append(buf_, 0, kMaxPaste - paste_.size());
    buf_.clear();
    FinishPaste();
    return;
  }
  while (!buf_.empty()) {
    if (ParseOne() == Result::Done) continue;
    if (inPaste_) return;
    if (buf_[0] == kEsc) {
      if (buf_.size() == 1 || buf_[1] == kEsc) {
        EmitKey(27, ScanEsc, 0);
        buf_.erase(0, 1);
      } else if (buf_.size() == 2 && (buf_[1] == '[' || buf_[1] == 'O')) {
        EmitChar(static_cast<uint8_t>(buf_[1]), ModLeftAlt);
        buf_.clear();
      } else if (buf_[1] == 'P' && buf_.size() <= 3) {
        // No answer ends so: Alt+P, and what was typed after it.
        EmitChar('P', ModLeftAlt);
        buf_.erase(0, 2);
      } else {
        buf_.clear();  // the rest of a sequence that never ended
      }
    } else {
      buf_.erase(0, 1);  // an unfinished UTF-8 character
    }
  }
  skip_ = Skip::None;
}

bool InputDecoder::Next(DecodedInput& out) {
  if (out_.empty()) return false;
  out = std::move(out_.front());
  out_.pop_front();
  return true;
}

bool InputDecoder::NextReply(std::string& reply) {
  if (replies_.empty()) return false;
  reply = std::move(replies_.front());
  replies_.pop_front();
  return true;
}

bool InputDecoder::Peek(DecodedInput& out) const {
  if (out_.empty()) return false;
  out = out_.front();
  return true;
}

void InputDecoder::Clear() {
  buf_.clear();
  paste_.clear();
  inPaste_ = false;
  skip_ = Skip::None;
  out_.clear();
  replies_.clear();
}

std::vector<DecodedInput> InputDecoder::DecodeAll(std::string_view bytes) {
  Feed(bytes, lastFeedMs_ + 1);
  Expire(lastFeedMs_ + 1000000);
  std::vector<DecodedInput> all;
  DecodedInput d;
  while (Next(d)) all.push_back(d);
  return all;
}

}  // namespace platform
