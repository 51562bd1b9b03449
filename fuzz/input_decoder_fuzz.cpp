// The terminal input decoder over any byte stream, split at any points: the
// pieces decode to the same events as the whole stream when they arrive
// together, and to sound events whatever the time between them.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "fuzz_support.h"
#include "platform/input_decoder.h"

namespace {

using platform::DecodedInput;
using platform::InputDecoder;
using platform::InputEvent;

std::string Show(const std::vector<DecodedInput>& events) {
  std::string out;
  char line[96];
  for (const DecodedInput& d : events) {
    const InputEvent& e = d.Event;
    std::snprintf(line, sizeof line, "[%d c%d s%d m%X r%d c%d b%d%s] ", static_cast<int>(e.Type), e.Char,
                  e.Scan, e.Modifiers, e.Row, e.Column, e.Button, d.IsPaste ? " paste" : "");
    out += line;
    if (d.IsPaste) out += "<" + d.PasteText + "> ";
  }
  return out;
}

bool Same(const DecodedInput& a, const DecodedInput& b) {
  const InputEvent &x = a.Event, &y = b.Event;
  return x.Type == y.Type && x.Char == y.Char && x.Scan == y.Scan && x.Modifiers == y.Modifiers &&
         x.Row == y.Row && x.Column == y.Column && x.Button == y.Button && a.IsPaste == b.IsPaste &&
         a.PasteText == b.PasteText;
}

InputDecoder MakeDecoder(const InputDecoder::Options& options) {
  InputDecoder d(options);
  // Key strings as a terminal's description gives them.
  InputEvent f1;
  f1.Scan = platform::ScanF1;
  d.AddKeyString("\x1b[11~", f1);
  InputEvent home;
  home.Scan = platform::ScanHome;
  d.AddKeyString("\x1b[1~", home);
  InputEvent del;
  del.Scan = platform::ScanDel;
  d.AddKeyString("\x7f", del);
  return d;
}

void CheckEvent(const DecodedInput& d, const std::string& all) {
  const InputEvent& e = d.Event;
  if (e.Type == InputEvent::Kind::MouseMove || e.Type == InputEvent::Kind::MouseRelease) {
    FUZZ_CHECK(e.Row >= 1 && e.Row <= 25 && e.Column >= 1 && e.Column <= 80,
               "mouse outside the screen: " + all);
  } else {
    FUZZ_CHECK(e.Type == InputEvent::Kind::KeyPress, "decoder reports only key presses: " + all);
    FUZZ_CHECK(e.Char != 0 || e.Scan != 0, "a key with neither character nor scan code: " + all);
  }
  FUZZ_CHECK(!d.IsPaste || e.Char == 22, "a paste arrives as Ctrl+V: " + all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  FuzzedDataProvider in(data, size);
  InputDecoder::Options options;
  options.ShiftedFunctionKeys = in.ConsumeBool();
  options.Ss3ArrowsAreCtrl = in.ConsumeBool();
  options.EscDelayMs = in.ConsumeIntegralInRange<int>(1, 200);
  uint32_t seed = in.ConsumeIntegral<uint32_t>();
  const std::string stream = in.ConsumeRemainingBytesAsString();
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return n == 0 ? 0u : (seed >> 8) % n;
  };

  // The whole stream at once.
  InputDecoder whole = MakeDecoder(options);
  const std::vector<DecodedInput> expected = whole.DecodeAll(stream);
  const std::string shown = Show(expected);
  for (const DecodedInput& d : expected) CheckEvent(d, shown);

  // The same bytes in pieces that arrive together.
  InputDecoder pieces = MakeDecoder(options);
  std::vector<DecodedInput> got;
  DecodedInput d;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = 1 + next(static_cast<uint32_t>(std::min<size_t>(stream.size() - at, 16)));
    pieces.Feed(std::string_view(stream).substr(at, n), 1);
    at += n;
    while (pieces.Next(d)) got.push_back(d);
  }
  pieces.Expire(1000000);
  while (pieces.Next(d)) got.push_back(d);
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], expected[i]);
  FUZZ_CHECK(same, "whole: " + shown + "\npieces: " + Show(got));

  // Pieces at any times, with the waits a console makes between them.
  InputDecoder timed = MakeDecoder(options);
  int64_t now = 0;
  got.clear();
  for (size_t at = 0; at < stream.size();) {
    const size_t n = 1 + next(static_cast<uint32_t>(std::min<size_t>(stream.size() - at, 16)));
    now += next(4) == 0 ? next(3000) : next(5);
    const int pending = timed.PendingTimeout(now);
    FUZZ_CHECK(pending >= -1 && pending <= 2000, "pending timeout " + std::to_string(pending));
    timed.Expire(now);
    timed.Feed(std::string_view(stream).substr(at, n), now);
    at += n;
    while (timed.Next(d)) got.push_back(d);
  }
  // A paste may start while incomplete input is taken as it stands: it ends
  // with its own wait.
  for (int waits = 0; waits < 4; ++waits) {
    now += 1000000;
    timed.Expire(now);
  }
  FUZZ_CHECK(timed.PendingTimeout(now) == -1, "input left incomplete after the last waits");
  while (timed.Next(d)) got.push_back(d);
  const std::string timedShown = Show(got);
  for (const DecodedInput& e : got) CheckEvent(e, timedShown);
  return 0;
}
