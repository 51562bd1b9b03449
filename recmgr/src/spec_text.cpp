/*
 * Converts between a line-by-line text description of a creation specification and its serialized
 * FileSpec bytes, and annotates raw specification bytes. ParseSpecText cuts each line at '#' and
 * splits it into blank-separated words, then builds a FileSpec keyword by keyword and fills the
 * collating weights. It then serializes the result and parses the bytes back with ParseFileSpec as
 * a last check. DescribeSpec writes the words back, with EncodeName and DecodeName carrying the
 * collating name as one word. DescribeUnusedBytes reads the raw little-endian fields that the text
 * leaves out.
 */
#include "spec_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "recmgr.h"
#include "status_text.h"

namespace recmgr {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// strtol with base 0 takes decimal, 0x hex and leading-0 octal, so "0x10" and "020" both give 16.
// Trailing characters, negatives and values above max are refused. An overflowing word gives
// LONG_MAX, which max then refuses.
bool Number(const std::string& word, long max, long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  if (*end != '\0' || v < 0 || v > max) return false;
  out = v;
  return true;
}

// A collating name as the description writes it: \xHH stands for any byte,
// \\ for a backslash; everything else is itself.
bool DecodeName(const std::string& word, std::string& name) {
  name.clear();
  // Example: the word AB\x20 gives "AB " and a\\b gives a\b; a backslash followed by anything else
  // fails.
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '\\') {
      name += word[i];
    } else if (i + 1 < word.size() && word[i + 1] == '\\') {
      name += '\\';
      ++i;
    } else if (i + 3 < word.size() && (word[i + 1] == 'x' || word[i + 1] == 'X') &&
               std::isxdigit(static_cast<unsigned char>(word[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(word[i + 3]))) {
      name += static_cast<char>(std::strtol(word.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The name as one word: a printable ASCII byte as itself, a backslash as
// \\, a blank, '#' or any other byte as \xHH. Trailing blanks are left
// out: ParseSpecText pads the name with blanks to 8 bytes again.
std::string EncodeName(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // An all-blank name still needs a word, so one escaped blank stands for it and parses back to a
  // non-empty name.
  if (name.empty()) return "\\x20";
  std::string word;
  for (unsigned char c : name) {
    if (c == '\\') {
      word += "\\\\";
    } else if (c > ' ' && c < 0x7F && c != '#') {
      word += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      word += hex;
    }
  }
  return word;
}

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Keywords and attributes match without regard to case. record and page may each appear once, with
// page defaulting to 1024. A later flags or collating line replaces an earlier one, and a later
// weight for the same byte wins. Each segment starts with the duplicates, modifiable and null
// flags of the key line above it.
bool ParseSpecText(const std::string& text, std::string& specBytes, std::string& error) {
  FileSpec spec;
  spec.pageSize = 1024;
  bool haveRecord = false, havePage = false, upper = false;
  std::vector<std::pair<int, int>> weights;
  std::istringstream lines(text);
  std::string line;
  int number = 0, collatingLine = 0, weightLine = 0;
  // Errors found while reading name the line. After the loop number is 0, so errors about the
  // whole text name no line unless one is put back first.
  auto fail = [&](const std::string& what) {
    error = number > 0 ? "line " + std::to_string(number) + ": " + what : what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string what = Lower(w[0]);
    long v = 0, v2 = 0;
    if (what == "record") {
      if (haveRecord) return fail("record is given twice");
      if (w.size() != 2 || !Number(w[1], 65535, v) || v < 1 || v > 4096)
        return fail("record takes the record length, 1 to 4096");
      spec.recordLength = static_cast<uint16_t>(v);
      haveRecord = true;
    } else if (what == "page") {
      if (havePage) return fail("page is given twice");
      if (w.size() != 2 || !Number(w[1], 65535, v)) return fail("page takes the page size");
      spec.pageSize = static_cast<uint16_t>(v);
      havePage = true;
    } else if (what == "flags") {
      if (w.size() != 2 || !Number(w[1], 65535, v)) return fail("flags takes a number");
      spec.fileFlags = static_cast<uint16_t>(v);
    } else if (what == "key") {
      Key key;
      for (size_t i = 1; i < w.size(); ++i) {
        const std::string a = Lower(w[i]);
        if (a == "duplicates")
          key.duplicates = true;
        else if (a == "modifiable")
          key.modifiable = true;
        else if (a == "null")
          key.nullable = true;
        else
          return fail("unknown key attribute \"" + w[i] + "\" (duplicates, modifiable, null)");
      }
      spec.keys.push_back(key);
    } else if (what == "segment") {
      if (spec.keys.empty()) return fail("segment before any key");
      if (w.size() < 3 || !Number(w[1], 65535, v) || !Number(w[2], 65535, v2))
        return fail("segment takes a position and a length");
      Key& key = spec.keys.back();
      Segment seg;
      seg.position = static_cast<uint16_t>(v);
      seg.length = static_cast<uint16_t>(v2);
      seg.flags = (key.duplicates ? kSegDuplicates : 0) | (key.modifiable ? kSegModifiable : 0) |
                  (key.nullable ? kSegNullKey : 0);
      for (size_t i = 3; i < w.size(); ++i) {
        const std::string a = Lower(w[i]);
        if (a == "binary")
          seg.flags |= kSegBinary;
        else if (a == "alternate")
          seg.flags |= kSegAlternate;
        else if (a == "descending")
          seg.flags |= kSegDescending;
        else
          return fail("unknown segment attribute \"" + w[i] + "\" (binary, alternate, descending)");
      }
      if (seg.flags & kSegAlternate) spec.hasCollating = true;
      // Every segment but a key's last is marked continued. Example: segments 0 4 and 10 2 give a
      // key of length 6, with the first segment flagged continued.
      if (!key.segments.empty()) key.segments.back().flags |= kSegContinued;
      key.segments.push_back(seg);
      key.length += seg.length;
    } else if (what == "collating") {
      std::string name;
      if (w.size() < 2 || w.size() > 3 || !DecodeName(w[1], name) || name.empty() || name.size() > 8)
        return fail("collating takes a name of 1 to 8 bytes (\\xHH for a byte, \\\\ for a backslash)");
      spec.collatingName = name;
      collatingLine = number;
      const std::string base = w.size() == 3 ? Lower(w[2]) : "identity";
      if (base != "identity" && base != "upper") return fail("collating base is identity or upper");
      upper = base == "upper";
    } else if (what == "weight") {
      if (w.size() != 3 || !Number(w[1], 255, v) || !Number(w[2], 255, v2))
        return fail("weight takes a byte and its weight (0 to 255)");
      weights.emplace_back(static_cast<int>(v), static_cast<int>(v2));
      if (weightLine == 0) weightLine = number;
    } else {
      return fail("unknown word \"" + w[0] + "\"");
    }
  }
  number = 0;
  if (!haveRecord) return fail("no record length (record N)");
  for (size_t k = 0; k < spec.keys.size(); ++k)
    if (spec.keys[k].segments.empty()) return fail("key " + std::to_string(k) + " has no segment");
  if (spec.hasCollating && spec.collatingName.empty())
    return fail("alternate segments need a collating sequence (collating NAME [upper])");
  // The sequence is stored only for segments that sort through it.
  if (!spec.hasCollating && !spec.collatingName.empty()) {
    number = collatingLine;
    return fail(
        "collating: no segment sorts through the collating sequence (give one the alternate attribute)");
  }
  if (!weights.empty() && spec.collatingName.empty()) {
    number = weightLine;
    return fail("weight: there is no collating sequence (collating NAME [upper])");
  }
  if (!spec.collatingName.empty()) {
    spec.hasCollating = true;
    // With the upper base, 'a' to 'z' weigh as the byte less 32, the upper-case letter, and every
    // other byte weighs itself. Weight lines then override single bytes.
    for (int b = 0; b < 256; ++b)
      spec.weights[b] = static_cast<uint8_t>(upper && b >= 'a' && b <= 'z' ? b - 32 : b);
    for (auto [b, weight] : weights) spec.weights[b] = static_cast<uint8_t>(weight);
  }
  // The bytes are parsed back with ParseFileSpec, so that reader's rules are checked here too, and
  // its status becomes the message.
  specBytes = SerializeFileSpec(spec);
  FileSpec check;
  size_t used = 0;
  const int16_t status =
      ParseFileSpec(reinterpret_cast<const uint8_t*>(specBytes.data()), specBytes.size(), check, used);
  if (status != RM_OK) return fail(std::string(StatusText(status)) + " (" + std::to_string(status) + ")");
  if (specBytes.size() > 1536) return fail("the creation specification is longer than 1536 bytes");
  error.clear();
  return true;
}

std::string DescribeSpec(const FileSpec& spec) {
  std::string out;
  out += "record " + std::to_string(spec.recordLength) + "\n";
  out += "page " + std::to_string(spec.pageSize) + "\n";
  if (spec.fileFlags) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", spec.fileFlags);
    out += std::string("flags ") + hex + "\n";
  }
  for (const Key& key : spec.keys) {
    out += "key";
    if (key.duplicates) out += " duplicates";
    if (key.modifiable) out += " modifiable";
    if (key.nullable) out += " null";
    out += "\n";
    for (const Segment& seg : key.segments) {
      out += "  segment " + std::to_string(seg.position) + " " + std::to_string(seg.length);
      if (seg.flags & kSegBinary) out += " binary";
      if (seg.flags & kSegAlternate) out += " alternate";
      if (seg.flags & kSegDescending) out += " descending";
      out += "\n";
    }
  }
  if (spec.hasCollating) {
    // The base that leaves the fewer weight lines.
    int offIdentity = 0, offUpper = 0;
    for (int b = 0; b < 256; ++b) {
      offIdentity += spec.weights[b] != b;
      offUpper += spec.weights[b] != (b >= 'a' && b <= 'z' ? b - 32 : b);
    }
    const bool isUpper = offUpper < offIdentity;
    out += "collating " + EncodeName(spec.collatingName) + (isUpper ? " upper" : "") + "\n";
    for (int b = 0; b < 256; ++b) {
      const int base = isUpper && b >= 'a' && b <= 'z' ? b - 32 : b;
      if (spec.weights[b] != base) {
        char line[32];
        // Hex bytes, which Number reads back through base 0.
        std::snprintf(line, sizeof line, "weight 0x%02X 0x%02X\n", b, spec.weights[b]);
        out += line;
      }
    }
  }
  return out;
}

// The fixed header fields are read only when the whole header is present.
std::string DescribeUnusedBytes(const uint8_t* data, size_t size, const FileSpec& spec, size_t used) {
  std::string out;
  char line[160];
  if (size >= kFileSpecSize) {
    if (const uint32_t records = Get32(data + 6))
      out += "# bytes 6-9 hold a record count of " + std::to_string(records) + "; Create does not use it\n";
    if (const uint32_t reserved = Get32(data + 12)) {
      std::snprintf(line, sizeof line, "# bytes 12-15 (reserved) hold 0x%08X; Create does not use them\n",
                    reserved);
      out += line;
    }
  }
  // Segment specifications follow the header one after another across all keys, and the loop stops
  // at the first one the bytes don't fully hold. In each one, bytes 6-9 are the distinct-value
  // count and bytes 10 to the end are reserved.
  size_t at = kFileSpecSize;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    for (size_t s = 0; s < spec.keys[k].segments.size() && at + kSegmentSpecSize <= size; ++s) {
      const uint32_t distinct = Get32(data + at + 6);
      bool reserved = false;
      for (size_t i = 10; i < kSegmentSpecSize; ++i) reserved = reserved || data[at + i] != 0;
      if (distinct || reserved) {
        std::snprintf(line, sizeof line,
                      "# key %zu segment %zu: distinct-value count %u%s; Create does not use them\n", k,
                      s + 1, distinct, reserved ? " and non-zero reserved bytes" : "");
        out += line;
      }
      at += kSegmentSpecSize;
    }
  }
  // Trailing bytes are named as an unused collating block only when no segment sorts through a
  // collating sequence, enough bytes remain for a block, and the first of them is the signature.
  if (used < size) {
    out += "# " + std::to_string(size - used) + " bytes after the creation specification";
    if (!spec.hasCollating && size - used >= kCollatingBlockSize && data[used] == kCollatingSignature)
      out += " (a collating sequence block that no segment sorts through)";
    out += "; Create does not use them\n";
  }
  return out;
}

}  // namespace recmgr
