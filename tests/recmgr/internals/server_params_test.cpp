// A statement's parameters as libpq takes them: each value's bytes and
// length (a null is a null pointer), every one binary, and the same arrays
// again when the object is cleared and filled anew, as an insert does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_link.h"

namespace {

using recmgr::pg::Params;

// What a value is made of: bytes, a 64-bit integer or a null.
struct Value {
  enum Kind { Bytes, Int, Null } kind;
  std::string bytes;
  int64_t number = 0;
};

void Fill(Params& p, const std::vector<Value>& values) {
  for (const Value& v : values) {
    if (v.kind == Value::Bytes) p.Bytes(v.bytes);
    if (v.kind == Value::Int) p.Int(v.number);
    if (v.kind == Value::Null) p.Null();
  }
}

// The arrays read back: each value's bytes, or "<null>".
std::vector<std::string> Sent(const Params& p) {
  std::vector<std::string> out;
  const char* const* values = p.Values();
  for (int i = 0; i < p.Count(); ++i) {
    EXPECT_EQ(p.Formats()[i], 1) << "parameter " << i << " not binary";
    if (!values[i]) {
      EXPECT_EQ(p.Lengths()[i], 0);
      out.push_back("<null>");
    } else {
      out.emplace_back(values[i], static_cast<size_t>(p.Lengths()[i]));
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::vector<Value> values;
  std::vector<std::string> sent;
};

std::vector<Case> Cases() {
  using namespace std::string_literals;
  return {
      {"nothing", {}, {}},
      {"an integer, big-endian",
       {{Value::Int, "", 0x0102030405060708}},
       {"\x01\x02\x03\x04\x05\x06\x07\x08"s}},
      {"a negative integer", {{Value::Int, "", -2}}, {"\xff\xff\xff\xff\xff\xff\xff\xfe"s}},
      {"bytes with NULs, empty bytes and a null",
       {{Value::Bytes, "a\0b"s}, {Value::Bytes, ""}, {Value::Null, ""}, {Value::Bytes, "key"}},
       {"a\0b"s, "", "<null>", "key"}},
      {"an insert's row: position, record and two key forms",
       {{Value::Int, "", 7},
        {Value::Bytes, std::string(36, 'r')},
        {Value::Bytes, "\x00\x07"s},
        {Value::Null, ""}},
       {"\0\0\0\0\0\0\0\x07"s, std::string(36, 'r'), "\x00\x07"s, "<null>"}},
  };
}

TEST(ServerParams, EachValueIsSentAsItWasGiven) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Params p;
    Fill(p, c.values);
    EXPECT_EQ(p.Count(), static_cast<int>(c.sent.size()));
    EXPECT_EQ(Sent(p), c.sent);
  }
}

// One object cleared and filled with each case in turn, after a longer one
// than any: nothing of an earlier statement is left in what is sent.
TEST(ServerParams, ClearedAndFilledAgainSendsOnlyTheNewValues) {
  Params p;
  Fill(p, {{Value::Bytes, std::string(4000, 'x')},
           {Value::Int, "", 1},
           {Value::Null, ""},
           {Value::Bytes, "y"},
           {Value::Bytes, "z"}});
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    p.Clear();
    Fill(p, c.values);
    EXPECT_EQ(Sent(p), c.sent);
  }
}

}  // namespace
