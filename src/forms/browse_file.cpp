/*
 * Keeps the browse lines in a binary work file, each stored as a header (a 4-byte link to the
 * previous line, a 4-byte record position and a 2-byte length, all least significant byte first)
 * followed by the text. A line's position is its byte offset plus one, so the first line sits at 1
 * and 0 can mean none. Append only ever writes at the end and returns the new line's position;
 * ReadAt reads and checks one line at any earlier position. Create or Open must come first, and
 * Close resets the size to 0.
 */
#include "forms/browse_file.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "config/session_settings.h"
#include "platform/system.h"

namespace forms {

namespace {

// Writes the low `bytes` bytes, least significant first: 0x0102 with 2 bytes gives 0x02, then
// 0x01.
void PutInt(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Casting through uint8_t keeps bytes above 0x7F from spreading sign bits into the higher bytes.
uint32_t GetInt(const char* in, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << (8 * i);
  return value;
}

}  // namespace

std::string BrowseFilePath() { return config::SessionSettings().TempDir + "Browse.tmp"; }

bool BrowseLineFile::Create(const std::string& path) {
  Close();
  const std::string native = platform::NativePath(path);
  // A new file renamed into place: one left by another operator's run (a
  // run that was killed), which this user may not write, is replaced, as the
  // terminal's directory allows.
  const std::string fresh = native + ".new";
  stream_.open(fresh, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  size_ = 0;
  if (!stream_.is_open()) return false;
  std::error_code ec;
  std::filesystem::rename(fresh, native, ec);
  if (ec) {
    Close();
    std::filesystem::remove(fresh, ec);
    return false;
  }
  return true;
}

bool BrowseLineFile::Open(const std::string& path) {
  Close();
  const std::string native = platform::NativePath(path);
  stream_.open(native, std::ios::in | std::ios::out | std::ios::binary);
  if (!stream_.is_open()) return false;
  stream_.seekg(0, std::ios::end);
  const std::streamoff size = stream_.tellg();
  // Positions are int32 and one-based, so a file this large could not be addressed.
  if (size < 0 || size >= std::numeric_limits<int32_t>::max()) {
    Close();
    return false;
  }
  size_ = static_cast<int32_t>(size);
  return true;
}

void BrowseLineFile::Close() {
  if (stream_.is_open()) stream_.close();
  stream_.clear();
  size_ = 0;
}

int32_t BrowseLineFile::Append(int32_t previous, int32_t recordPosition, std::string_view text) {
  if (!stream_.is_open()) return 0;
  // The length goes into 2 bytes and is read back as int16, so the text is cut to 32767
  // characters.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    text = text.substr(0, std::numeric_limits<int16_t>::max());
  }
  if (static_cast<int64_t>(size_) + LineHeaderSize + static_cast<int64_t>(text.size()) >=
      std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  std::string record;
  record.reserve(LineHeaderSize + text.size());
  PutInt(record, static_cast<uint32_t>(previous), 4);
  PutInt(record, static_cast<uint32_t>(recordPosition), 4);
  PutInt(record, static_cast<uint32_t>(text.size()), 2);
  record.append(text);
  // A failed read earlier may have left eof or fail set, which would make the seek fail.
  stream_.clear();
  stream_.seekp(size_, std::ios::beg);
  stream_.write(record.data(), static_cast<std::streamsize>(record.size()));
  stream_.flush();
  if (!stream_) {
    stream_.clear();
    return 0;
  }
  // E.g. with size_ at 0 the line goes to 1, and the next one to 1 plus this record's size.
  const int32_t position = size_ + 1;
  size_ += static_cast<int32_t>(record.size());
  return position;
}

bool BrowseLineFile::ReadAt(int32_t position, LineHeader& header, std::string& text) {
  if (!stream_.is_open() || position < 1 || position > size_) return false;
  char raw[LineHeaderSize];
  stream_.clear();
  stream_.seekg(position - 1, std::ios::beg);
  stream_.read(raw, LineHeaderSize);
  if (stream_.gcount() != LineHeaderSize) {
    stream_.clear();
    return false;
  }
  LineHeader read;
  read.Previous = static_cast<int32_t>(GetInt(raw, 4));
  read.RecordPosition = static_cast<int32_t>(GetInt(raw + 4, 4));
  // A stored length above 0x7FFF reads as negative, and the check below rejects it.
  read.Length = static_cast<int16_t>(GetInt(raw + 8, 2));
  // A record that claims more than the file holds, a negative length, or a
  // previous-line link that does not point backwards is damage.
  if (read.Length < 0 || static_cast<int64_t>(position) - 1 + LineHeaderSize + read.Length > size_ ||
      read.Previous < 0 || read.Previous >= position) {
    return false;
  }
  std::string body(static_cast<size_t>(read.Length), '\0');
  if (read.Length > 0) {
    stream_.read(body.data(), read.Length);
    if (stream_.gcount() != read.Length) {
      stream_.clear();
      return false;
    }
  }
  header = read;
  text = std::move(body);
  return true;
}

void RemoveBrowseFile(const std::string& path) {
  // A file that is already gone is not an error here.
  std::error_code ignored;
  std::filesystem::remove(platform::NativePath(path), ignored);
}

}  // namespace forms
