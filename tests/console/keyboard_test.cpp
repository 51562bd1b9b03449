/*
 * Tests console key input over a scripted MemoryConsole. ReadKey turns console events into 16-bit
 * key codes: characters, scan codes adjusted for Alt, Ctrl and Shift, left-Alt keypad composition
 * and mouse state. It returns 0 when nothing yields a key. WaitKey blocks between polls and also
 * encodes mouse clicks as codes. Type-ahead text is served before the console, and the Alt+C and
 * Alt+X hot keys run the calendar and calculator pop-ups, whose text is queued as type-ahead.
 * KeySetTest covers SetKeySet's exit-key set, held as two parallel byte strings with a one-slot
 * save and a mask character, and FindExitKey lookup.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "console/console_state.h"
#include "console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using platform::InputEvent;
using platform::MemoryConsole;
using platform::ModLeftAlt;
using platform::ModLeftCtrl;
using platform::ModRightAlt;
using platform::ModRightCtrl;
using platform::ModShift;

class KeyboardTest : public ConsoleTest {
 protected:
  // Builds a modifier-press event carrying the given modifier flags and queues it on the scripted
  // console.
  void PushModifierPress(uint16_t mods) {
    InputEvent e;
    e.Type = InputEvent::Kind::ModifierPress;
    e.Scan = 0x38;
    e.Modifiers = mods;
    console.PushEvent(e);
  }
  void PushAltRelease() {
    // Builds a key release with no modifiers, an event that ReadKey turns into no key.
    InputEvent e;
    e.Type = InputEvent::Kind::KeyRelease;
    e.Scan = 0x38;
    e.Modifiers = 0;
    console.PushEvent(e);
  }
  // Every key ReadKey yields until the script is used up.
  std::vector<int> DrainKeys() {
    std::vector<int> keys;
    // ReadKey never waits, so the loop ends when the script is used up. Events that yield 0, such
    // as modifier presses, releases and composition digits, are dropped from the result.
    while (console.PendingEvents() > 0) {
      int16_t key = console::ReadKey();
      if (key != 0) keys.push_back(key);
    }
    return keys;
  }
};

struct TranslationCase {
  const char* name;
  std::function<void(MemoryConsole&)> script;
  std::vector<int> keys;
};

TEST_F(KeyboardTest, EventTranslation) {
  // Each case lists only the keys that are yielded. In the composition cases each keypad digit
  // makes the value value*10 + digit mod 256, for example 3, 0, 0 gives 3, 30, 300 mod 256 = 44.
  // The key that ends the composition yields the composed character but no key of its own.
  const TranslationCase cases[] = {
      {"plain character", [](MemoryConsole& c) { c.PushChar('a'); }, {'a'}},
      {"accented character", [](MemoryConsole& c) { c.PushChar(0x87); }, {0x87}},
      {"Enter and Esc",
       [](MemoryConsole& c) {
         c.PushChar(13);
         c.PushChar(27);
       },
       {13, 27}},
      {"Ctrl+C is a key", [](MemoryConsole& c) { c.PushChar(3, ModLeftCtrl, 0x2E); }, {3}},
      {"Alt+letter gives its scan code", [](MemoryConsole& c) { c.PushChar('a', ModLeftAlt); }, {0x1E00}},
      {"Alt+F is 2100", [](MemoryConsole& c) { c.PushChar('f', ModRightAlt); }, {0x2100}},
      {"Alt+E gives 213", [](MemoryConsole& c) { c.PushChar('e', ModLeftAlt); }, {213}},
      {"AltGr+E gives 213",
       [](MemoryConsole& c) { c.PushChar(0xD5, ModRightAlt | ModLeftCtrl, 0x12); },
       {213}},
      {"AltGr on a digit key keeps the character",
       [](MemoryConsole& c) { c.PushChar('@', ModRightAlt | ModLeftCtrl, 0x03); },
       {'@'}},
      {"Alt on the [ key keeps the character",
       [](MemoryConsole& c) { c.PushChar('[', ModRightAlt, 0x1A); },
       {'['}},
      {"F1", [](MemoryConsole& c) { c.PushScan(0x3B); }, {0x3B00}},
      {"Shift+F1 is 5400", [](MemoryConsole& c) { c.PushScan(0x3B, ModShift); }, {0x5400}},
      {"Shift+F10", [](MemoryConsole& c) { c.PushScan(0x44, ModShift); }, {0x5D00}},
      {"Ctrl+F4 is 6100", [](MemoryConsole& c) { c.PushScan(0x3E, ModRightCtrl); }, {0x6100}},
      {"Alt+F4 is 6B00", [](MemoryConsole& c) { c.PushScan(0x3E, ModRightAlt); }, {0x6B00}},
      {"Alt wins over Ctrl and Shift",
       [](MemoryConsole& c) { c.PushScan(0x3B, ModRightAlt | ModLeftCtrl | ModShift); },
       {0x6800}},
      {"Ctrl wins over Shift", [](MemoryConsole& c) { c.PushScan(0x3B, ModLeftCtrl | ModShift); }, {0x5E00}},
      {"Ctrl+Right is 7400", [](MemoryConsole& c) { c.PushScan(0x4D, ModLeftCtrl); }, {0x7400}},
      {"Ctrl+Left is 7300", [](MemoryConsole& c) { c.PushScan(0x4B, ModLeftCtrl); }, {0x7300}},
      {"Ctrl+Home is 7700", [](MemoryConsole& c) { c.PushScan(0x47, ModLeftCtrl); }, {0x7700}},
      {"Ctrl+End stays 4F00", [](MemoryConsole& c) { c.PushScan(0x4F, ModLeftCtrl); }, {0x4F00}},
      {"Shift+Right stays 4D00", [](MemoryConsole& c) { c.PushScan(0x4D, ModShift); }, {0x4D00}},
      {"F11 is not remapped",
       [](MemoryConsole& c) { c.PushScan(0x85, ModShift); },
       {static_cast<int16_t>(0x8500)}},
      {"lone modifier press skipped",
       [](MemoryConsole& c) {
         InputEvent e;
         e.Type = InputEvent::Kind::ModifierPress;
         e.Modifiers = ModShift;
         c.PushEvent(e);
         c.PushChar('b');
       },
       {'b'}},
      {"left Alt with keypad 6 and 5, released, then a key: A",
       [](MemoryConsole& c) {
         c.PushScan(0x4D, ModLeftAlt);
         c.PushScan(0x4C, ModLeftAlt);
         InputEvent release;
         release.Type = InputEvent::Kind::KeyRelease;
         release.Scan = 0x38;
         c.PushEvent(release);
         c.PushChar('z');  // ends the composition and is taken in
       },
       {65}},
      {"keypad 3 0 0 gives 300 mod 256, a comma",
       [](MemoryConsole& c) {
         c.PushScan(0x51, ModLeftAlt);
         c.PushScan(0x52, ModLeftAlt);
         c.PushScan(0x52, ModLeftAlt);
         c.PushChar('q');
       },
       {44}},
      {"keypad 1 2 9 9: digits kept modulo 256 as they come",
       [](MemoryConsole& c) {
         // 1, 12, 129, then 1299, which is 19 modulo 256.
         for (uint8_t scan : {0x4F, 0x50, 0x49, 0x49}) c.PushScan(scan, ModLeftAlt);
         c.PushChar('q');
       },
       {1299 % 256}},
      {"right Alt does not compose",
       [](MemoryConsole& c) {
         c.PushScan(0x4D, ModRightAlt);
         c.PushScan(0x4C, ModRightAlt);
       },
       {0x4D00, 0x4C00}},
      {"left Alt with a non-keypad key is that key",
       [](MemoryConsole& c) { c.PushScan(0x3B, ModLeftAlt); },
       {0x6800}},
  };
  for (const auto& c : cases) {
    // Composition and mouse state live in the global console state, so each case starts from a
    // reset.
    console::ResetState();
    c.script(console);
    EXPECT_EQ(DrainKeys(), c.keys) << c.name;
  }
}

TEST_F(KeyboardTest, NothingPendingReadsAsZero) {
  // With nothing pending ReadKey returns 0 at once, and calling it again changes nothing.
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), 0);
  // A release alone is nothing either.
  PushAltRelease();
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console.WaitCalls(), 0);  // ReadKey never waits
}

TEST_F(KeyboardTest, WaitKeyCodes) {
  struct Case {
    const char* name;
    std::function<void(MemoryConsole&)> script;
    int code;
  };
  // The three click codes fit column*256 + button*64 + row, for example 70*256 + 64 + 3 = 17987.
  // Key cases are the ReadKey codes in decimal, such as 24832 = 0x6100 for Ctrl+F4.
  const Case cases[] = {
      {"left click at row 3 column 70", [](MemoryConsole& c) { c.PushClick(3, 70, 1); }, 17987},
      {"right click at row 3 column 70", [](MemoryConsole& c) { c.PushClick(3, 70, 2); }, 18051},
      {"left click at row 5 column 10", [](MemoryConsole& c) { c.PushClick(5, 10, 1); }, 2629},
      {"mouse moves alone do not end the wait",
       [](MemoryConsole& c) {
         c.PushMouseMove(2, 2);
         c.PushMouseMove(9, 9);
         c.PushChar('k');
       },
       'k'},
      {"Ctrl+F4", [](MemoryConsole& c) { c.PushScan(0x3E, ModLeftCtrl); }, 24832},
      {"Shift+F1", [](MemoryConsole& c) { c.PushScan(0x3B, ModShift); }, 21504},
      {"Ctrl+Right", [](MemoryConsole& c) { c.PushScan(0x4D, ModLeftCtrl); }, 29696},
      {"PgDn", [](MemoryConsole& c) { c.PushScan(0x51); }, 20736},
  };
  for (const auto& c : cases) {
    console::ResetState();
    c.script(console);
    EXPECT_EQ(console::WaitKey(), c.code) << c.name;
  }
}

TEST_F(KeyboardTest, WaitKeyBlocksOnTheConsoleBetweenPolls) {
  // The move yields no key, so WaitKey waits once on the console before the 'x' is read.
  console.PushMouseMove(4, 4);
  console.PushChar('x');
  EXPECT_EQ(console::WaitKey(), 'x');
  EXPECT_EQ(console.WaitCalls(), 1);  // one wait after the move, none while keys were pending

  // With nothing scripted the wait reaches the console (which, being a
  // script, reports that it ran dry) instead of spinning.
  EXPECT_THROW(console::WaitKey(), platform::ScriptExhausted);
}

TEST_F(KeyboardTest, MouseReportingIsOnOnlyWhileWaiting) {
  // Mouse reporting starts off. A read that finds no key sets MouseState 1 and turns it on.
  EXPECT_FALSE(console.MouseReporting());
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::State().MouseState, 1);
  EXPECT_TRUE(console.MouseReporting());

  console.PushMouseMove(6, 20);
  int16_t key = -1, button = -1, row = -1, column = -1;
  console::ReadKey(key, button, row, column);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(button, 0);
  EXPECT_EQ(row, 6);  // a move updates the position but is no key
  EXPECT_EQ(column, 20);
  EXPECT_TRUE(console.MouseReporting());

  // A read that returns a key sets MouseState 2 and turns reporting off, while keeping the last
  // mouse position.
  console.PushChar('a');
  console::ReadKey(key, button, row, column);
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(row, 6);  // the position of the last mouse event
  EXPECT_EQ(column, 20);
  EXPECT_EQ(console::State().MouseState, 2);
  EXPECT_FALSE(console.MouseReporting());

  // A scripted click arrives as a move and then a release, and the release reports the button but
  // no key.
  console.PushClick(10, 30, 2);
  console::ReadKey(key, button, row, column);  // the move
  console::ReadKey(key, button, row, column);  // the release
  EXPECT_EQ(key, 0);
  EXPECT_EQ(button, 2);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(column, 30);
  EXPECT_FALSE(console.MouseReporting());
}

TEST_F(KeyboardTest, WithoutAMouseClicksNeverArrive) {
  // With no mouse, click events are never delivered. MouseState becomes 3 and the position outputs
  // are left untouched.
  console.SetHasMouse(false);
  console.PushClick(3, 3, 1);
  console.PushChar('y');
  int16_t key = 0, button = 0, row = 0, column = 0;
  console::ReadKey(key, button, row, column);
  EXPECT_EQ(key, 'y');
  EXPECT_EQ(button, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(console::State().MouseState, 3);
  EXPECT_FALSE(console.MouseReporting());
}

TEST_F(KeyboardTest, TypeAheadComesFirstAndFlushKeepsIt) {
  console.PushChar('z');
  console::State().TypeAhead = "12";
  // FlushKeys drops the console's pending events but keeps the type-ahead queue.
  console::FlushKeys();  // drops the console's 'z', keeps the queue
  int16_t key = 0, button = 7, row = 7, column = 7;
  console::ReadKey(key, button, row, column);
  EXPECT_EQ(key, '1');
  EXPECT_EQ(button, 7);  // only the key is written on this path
  EXPECT_EQ(console::ReadKey(), '2');
  EXPECT_EQ(console::ReadKey(), 0);
  // The third read is the first to reach the console, and that is when the mouse is set up.
  EXPECT_EQ(console::State().MouseState, 1);  // mouse set up on the first console read
}

TEST_F(KeyboardTest, HotKeysWithoutPopupsArePlainKeys) {
  // With no pop-ups installed, Alt+X and Alt+C come back as plain key codes and nothing is queued.
  console.PushChar('x', ModLeftAlt);
  console.PushChar('c', ModLeftAlt);
  EXPECT_EQ(console::ReadKey(), console::KeyAltX);
  EXPECT_EQ(console::ReadKey(), console::KeyAltC);
  EXPECT_TRUE(console::State().TypeAhead.empty());
  EXPECT_EQ(console::ReadKey(), 0);
}

TEST_F(KeyboardTest, CalculatorResultIsTypedAfterTheHotKey) {
  int calls = 0;
  // While the pop-up runs, InCalculator is set and a second Alt+X is an ordinary key. The pop-up
  // consumes that Alt+X and the Enter.
  console::State().CalculatorPopup = [&] {
    ++calls;
    EXPECT_TRUE(console::State().InCalculator);
    // Alt+X inside the calculator is an ordinary key.
    EXPECT_EQ(console::WaitKey(), console::KeyAltX);
    EXPECT_EQ(console::WaitKey(), console::KeyEnter);
    return std::string("12,50");
  };
  console.PushChar('x', ModLeftAlt);
  console.PushChar('x', ModLeftAlt);
  console.PushChar(13);
  console.PushChar('!');
  std::vector<int> keys;
  // The caller sees the hot key, then the pop-up's "12,50" typed one character at a time from
  // type-ahead, then the console's '!'.
  for (int i = 0; i < 7; ++i) keys.push_back(console::WaitKey());
  EXPECT_EQ(keys, (std::vector<int>{console::KeyAltX, '1', '2', ',', '5', '0', '!'}));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(console::State().InCalculator);
}

TEST_F(KeyboardTest, CalendarHotKeyAndNesting) {
  int calendarCalls = 0, calculatorCalls = 0;
  // The calculator, opened from inside the calendar, returns "7", which is queued and read by the
  // calendar.
  console::State().CalculatorPopup = [&] {
    ++calculatorCalls;
    return std::string("7");
  };
  // Inside the calendar, InCalendar is set and its own Alt+C is plain, but Alt+X still opens the
  // calculator.
  console::State().CalendarPopup = [&] {
    ++calendarCalls;
    EXPECT_TRUE(console::State().InCalendar);
    EXPECT_EQ(console::WaitKey(), console::KeyAltC);  // its own hot key: plain
    // The calculator opens from inside the calendar; its text is queued.
    EXPECT_EQ(console::WaitKey(), console::KeyAltX);
    EXPECT_EQ(console::WaitKey(), '7');
    return std::string("01/02/2026");
  };
  console.PushChar('c', ModLeftAlt);
  console.PushChar('c', ModLeftAlt);
  console.PushChar('x', ModLeftAlt);
  EXPECT_EQ(console::WaitKey(), console::KeyAltC);
  // The caller has read only the hot key, so the calendar's whole result is still waiting in
  // type-ahead.
  EXPECT_EQ(console::State().TypeAhead, "01/02/2026");
  EXPECT_EQ(calendarCalls, 1);
  EXPECT_EQ(calculatorCalls, 1);
  EXPECT_FALSE(console::State().InCalendar);
}

// A pop-up changes the exit-key set as it likes (its own "+", "-", a new set,
// masking); when it ends, the interrupted caller's whole set comes back: the
// keys, the save slot it may hold, and the mask. Both hot keys, each caller.
TEST_F(KeyboardTest, ThePopupsCallerGetsItsExitKeySetBack) {
  struct Caller {
    const char* name;
    std::vector<std::pair<const char*, const char*>> commands;  // SetKeySet calls before the hot key
  } callers[] = {
      {"a plain set", {{"a", "d,1b"}}},
      {"a form holding the save slot", {{"a", "1b"}, {"+ea", "d,1b,3e00"}}},
      {"an empty set, masking", {{"eh", ""}}},
  };
  // The pop-up saves and appends, restores, replaces, and changes the mask, touching every part of
  // the set.
  auto popup = [] {
    console::SetKeySet("+ea", "4900,5100");
    console::SetKeySet("-", "");
    console::SetKeySet("ea", "3d00=1b");
    console::SetKeySet("+v", "");
    return std::string("12");
  };
  for (const Caller& caller : callers) {
    for (char hotKey : {'c', 'x'}) {
      SCOPED_TRACE(std::string(caller.name) + ", Alt+" + hotKey);
      console::ResetState();
      for (const auto& [commands, keys] : caller.commands) console::SetKeySet(commands, keys);
      console::State().CalendarPopup = popup;
      console::State().CalculatorPopup = popup;
      // A full copy of the state, so every exit-key field can be compared after the pop-up
      // returns.
      const console::ConsoleState before = console::State();
      console.PushChar(static_cast<uint8_t>(hotKey), ModLeftAlt);
      EXPECT_EQ(console::ReadKey(), hotKey == 'c' ? console::KeyAltC : console::KeyAltX);
      const console::ConsoleState& after = console::State();
      EXPECT_EQ(after.TypeAhead, "12");
      EXPECT_EQ(after.ExitKeys, before.ExitKeys);
      EXPECT_EQ(after.ExitKeyResults, before.ExitKeyResults);
      EXPECT_EQ(after.SavedExitKeys, before.SavedExitKeys);
      EXPECT_EQ(after.SavedExitKeyResults, before.SavedExitKeyResults);
      EXPECT_EQ(after.SavedExitKeyDepth, before.SavedExitKeyDepth);
      EXPECT_EQ(after.MaskChar, before.MaskChar);
    }
  }
  // The form's own restore still finds the set it saved before the pop-up.
  console::ResetState();
  console::SetKeySet("a", "1b");
  console::SetKeySet("+ea", "d,1b,3e00");
  console::State().CalendarPopup = popup;
  console.PushChar('c', ModLeftAlt);
  EXPECT_EQ(console::ReadKey(), console::KeyAltC);
  // The form's own restore brings back its saved {1b}, so Esc is an exit key and Enter is not.
  console::SetKeySet("-", "");
  int16_t result = 0;
  EXPECT_TRUE(console::FindExitKey(console::KeyEsc, result));
  EXPECT_FALSE(console::FindExitKey(console::KeyEnter, result));
}

TEST_F(KeyboardTest, ReadConsoleKeySkipsTypeAheadAndHotKeys) {
  int calls = 0;
  // ReadConsoleKey reads the console directly. It leaves type-ahead unread and treats Alt+X as a
  // plain key without running the pop-up.
  console::State().CalculatorPopup = [&] {
    ++calls;
    return std::string("9");
  };
  console::State().TypeAhead = "q";
  console.PushChar('x', ModLeftAlt);
  EXPECT_EQ(console::ReadConsoleKey(), console::KeyAltX);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(console::State().TypeAhead, "q");
}

class KeySetTest : public KeyboardTest {
 protected:
  // The exit-key set as a list of (key, result) codes.
  static std::vector<std::pair<int, int>> Set() {
    const auto& s = console::State();
    std::vector<std::pair<int, int>> out;
    // Entries are two bytes, low byte first, so bytes 00 48 read as 0x4800. ExitKeyResults holds
    // the result at the same offsets, and an odd trailing byte is ignored.
    for (size_t i = 0; i + 1 < s.ExitKeys.size(); i += 2) {
      int key = static_cast<uint8_t>(s.ExitKeys[i]) | (static_cast<uint8_t>(s.ExitKeys[i + 1]) << 8);
      int result =
          static_cast<uint8_t>(s.ExitKeyResults[i]) | (static_cast<uint8_t>(s.ExitKeyResults[i + 1]) << 8);
      out.emplace_back(key, result);
    }
    return out;
  }
  using Set_t = std::vector<std::pair<int, int>>;
};

TEST_F(KeySetTest, AppendStoresLittleEndianEntries) {
  // 'e' empties the set, 'a' appends, and a leading '+' saves the old set first. Here that saved
  // set is empty.
  console::SetKeySet("+ea", "d,1b,4800,5000");
  EXPECT_EQ(console::State().ExitKeys, std::string("\x0d\x00\x1b\x00\x00\x48\x00\x50", 8));
  EXPECT_EQ(console::State().ExitKeyResults, console::State().ExitKeys);
  console::SetKeySet("A", "3e00");  // commands in either case, no duplicate check
  console::SetKeySet("a", "3E00");
  EXPECT_EQ(
      Set(),
      (Set_t{{13, 13}, {27, 27}, {0x4800, 0x4800}, {0x5000, 0x5000}, {0x3E00, 0x3E00}, {0x3E00, 0x3E00}}));
}

TEST_F(KeySetTest, ItemParsing) {
  struct Case {
    const char* list;
    Set_t set;
  };
  const Case cases[] = {
      {"", {}},
      {"1b,", {{27, 27}}},                                  // a comma at the end adds no item
      {",1b", {{0, 0}, {27, 27}}},                          // an empty item is 0
      {"zz,1g,3b00x", {{0, 0}, {1, 1}, {0x3B00, 0x3B00}}},  // leading hex digits
      {"12345", {{0x2345, 0x2345}}},                        // cut to 16 bits
      {"4800=4b00,d=1b,=5", {{0x4800, 0x4B00}, {13, 27}, {0, 5}}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty set, so only that case's list is parsed in.
    console::SetKeySet("e", "");
    console::SetKeySet("a", c.list);
    EXPECT_EQ(Set(), c.set) << c.list;
  }
}

TEST_F(KeySetTest, RemappedKeyAndItsRemoval) {
  // "4800=4b00" stores key Up with result Left. Lookup matches on keys only, which is why Left is
  // not found.
  console::SetKeySet("ea", "d,4800=4b00,1b");
  int16_t result = 0;
  ASSERT_TRUE(console::FindExitKey(console::KeyUp, result));
  EXPECT_EQ(result, console::KeyLeft);
  ASSERT_TRUE(console::FindExitKey(console::KeyEnter, result));
  EXPECT_EQ(result, console::KeyEnter);
  EXPECT_FALSE(console::FindExitKey(console::KeyLeft, result));
  // 'd' removes the entry for key 4800 together with its result.
  console::SetKeySet("d", "4800");
  EXPECT_FALSE(console::FindExitKey(console::KeyUp, result));
  EXPECT_EQ(Set(), (Set_t{{13, 13}, {27, 27}}));
}

TEST_F(KeySetTest, RemoveMatchesWholeEntriesOnly) {
  // Entries 0100 and 0002 hold the bytes 00 01 02 00: the bytes 01 02 in the
  // middle read as 0201 but are no entry.
  console::SetKeySet("ea", "100,2");
  console::SetKeySet("d", "201");
  EXPECT_EQ(Set(), (Set_t{{0x100, 0x100}, {2, 2}}));
  // Only the first of two equal entries goes, with its result.
  console::SetKeySet("ea", "d=1,d=2");
  console::SetKeySet("d", "d");
  EXPECT_EQ(Set(), (Set_t{{13, 2}}));
}

TEST_F(KeySetTest, NestedSavesKeepTheOlderSet) {
  console::SetKeySet("ea", "1b");
  // The '+' fills the single save slot with {1b} before the set is replaced.
  console::SetKeySet("+ea", "d,3b00");  // saves {1b}
  EXPECT_EQ(Set(), (Set_t{{13, 13}, {0x3B00, 0x3B00}}));
  console::SetKeySet("+ea", "4800");  // the slot is taken: {d,3b00} is not saved
  EXPECT_EQ(Set(), (Set_t{{0x4800, 0x4800}}));
  console::SetKeySet("-", "");
  EXPECT_EQ(Set(), (Set_t{{27, 27}}));  // the set saved by the first "+ea"
  // The restore frees the slot, so a later '+' could save again.
  EXPECT_EQ(console::State().SavedExitKeyDepth, 0);
  console::SetKeySet("-", "");
  EXPECT_EQ(Set(), (Set_t{{27, 27}}));  // nothing left to restore
}

TEST_F(KeySetTest, MaskCharacter) {
  // 'h' sets the mask to 'X' and 'v' clears it to 0, in either case.
  console::SetKeySet("h", "");
  EXPECT_EQ(console::State().MaskChar, 'X');
  console::SetKeySet("V", "");
  EXPECT_EQ(console::State().MaskChar, 0);
  console::SetKeySet("H?!", "");  // other characters are ignored
  EXPECT_EQ(console::State().MaskChar, 'X');
}

}  // namespace
