// What the fuzz targets share: a scratch directory of the process, whole-file
// reads and writes, and a check that stops the run with the input in hex.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fuzzsupport {

// The input of the current run, printed when a check fails.
inline std::string_view& CurrentInput() {
  static std::string_view input;
  return input;
}

inline void PrintHex(std::string_view bytes) {
  std::fprintf(stderr, "input (%zu bytes):", bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", static_cast<unsigned char>(bytes[i]));
  std::fprintf(stderr, "\n");
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
  PrintHex(CurrentInput());
  std::abort();
}

// A scratch directory of this process, made once, removed at exit.
inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "recinqry-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::path made = pattern;
    static std::filesystem::path removeAtExit = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return made;
  }();
  return dir;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzzsupport

#define FUZZ_CHECK(cond, detail)                                           \
  do {                                                                     \
    if (!(cond)) ::fuzzsupport::Fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// Marks the start of a run: the input is kept for the message of a failed check.
#define FUZZ_BEGIN(data, size) \
  ::fuzzsupport::CurrentInput() = std::string_view(reinterpret_cast<const char*>(data), size)
