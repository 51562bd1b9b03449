// Makes the seed inputs of the fuzz targets from the demo installation's
// files:
//   fuzz_seed copy IN OUT [--prefix BYTE] [--records N] [--max BYTES]
//     IN's bytes, after an optional first byte; --records keeps the first N
//     records of an unload file, --max the first BYTES bytes;
//   fuzz_seed tapes DIR
//     calculator tapes: a fresh one and one in use.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "numbers/calculator_tape.h"

namespace {

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_seed: cannot read %s\n", path);
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) {
    std::fprintf(stderr, "fuzz_seed: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// The length of the first `records` records of an unload text.
size_t UnloadPrefix(const std::string& text, long records) {
  size_t at = 0;
  for (long r = 0; r < records && at < text.size(); ++r) {
    const size_t comma = text.find(',', at);
    if (comma == std::string::npos) break;
    at = comma + 1 + std::strtoul(text.substr(at, comma - at).c_str(), nullptr, 10) + 2;
  }
  return std::min(at, text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "copy") == 0) {
    std::string bytes = Read(argv[2]);
    std::string prefix;
    for (int i = 4; i + 1 < argc; i += 2) {
      const long v = std::strtol(argv[i + 1], nullptr, 10);
      if (std::strcmp(argv[i], "--prefix") == 0) prefix = std::string(1, static_cast<char>(v));
      if (std::strcmp(argv[i], "--records") == 0) bytes.resize(UnloadPrefix(bytes, v));
      if (std::strcmp(argv[i], "--max") == 0 && bytes.size() > static_cast<size_t>(v)) bytes.resize(v);
    }
    Write(argv[3], prefix + bytes);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "tapes") == 0) {
    numbers::CalculatorRecord record;
    Write(std::string(argv[2]) + "/fresh.tape", numbers::WriteCalculatorTape(record));
    record.WindowColumn = 40;
    record.DisplayValue = 12.5;
    record.Accumulator = -3;
    record.Point = 1;
    record.Decimals = 1;
    record.Cleared = 0;
    record.LastKey = "+";
    record.PendingOperation = "+";
    record.FirstVisibleSlot = 20;
    record.Tape[19] = {7, 0, 0, '+'};
    record.Tape[20] = {5.5, 1, 1, '+'};
    record.Tape[21] = {12.5, 1, 1, '='};
    Write(std::string(argv[2]) + "/in-use.tape", numbers::WriteCalculatorTape(record));
    return 0;
  }
  std::fprintf(stderr,
               "usage: fuzz_seed copy IN OUT [--prefix BYTE] [--records N] [--max BYTES] | tapes DIR\n");
  return 2;
}
