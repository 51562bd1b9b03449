// Receipts for the record manager's benchmarks and long tests: 36-byte
// records whose key 0 is estate (2 bytes), then department and issue date
// (7 bytes), packed as the suite packs codes, with an amount and a state
// after the key.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace rmsample {

constexpr int kReceiptLength = 36;

// A code below 10,000 as the suite's two packed digit pairs.
inline void PackCode(char* out, int code) {
  out[0] = static_cast<char>(128 + code / 100);
  out[1] = static_cast<char>(128 + code % 100);
}

// Receipt r of estate e: estate, department, date, then amount and state.
inline std::string Receipt(int e, int r) {
  std::string rec(kReceiptLength, ' ');
  PackCode(&rec[0], e);
  PackCode(&rec[2], r % 7);
  PackCode(&rec[4], 20);
  PackCode(&rec[6], 10 + r / 10);
  rec[8] = static_cast<char>(128 + r % 10 * 3);
  rec[9] = static_cast<char>(128 + r);
  const int32_t amount = (e * 37 + r * 101) % 100000 - 5000;
  std::memcpy(&rec[13], &amount, 4);
  rec[21] = r % 5 == 0 ? 'D' : 'P';
  return rec;
}

// Key 0 of estate e with the rest zero: a Get Greater or Equal with it finds
// the estate's first receipt.
inline std::string EstateKey(int e) {
  std::string k(9, '\0');
  PackCode(&k[0], e);
  return k;
}

}  // namespace rmsample
