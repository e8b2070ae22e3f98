// Generated test inputs with a known shape: incompressible pseudo-random bytes
// and compressible text of words from a small vocabulary, both fixed by a seed,
// as text (std::string) or as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane_test {

// Deterministic xorshift bytes: incompressible.
inline std::string MakeRandomData(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return data;
}

// Words drawn from a small vocabulary: compresses well, has long matches at many
// distances, and is plain ASCII (no x86 call or jump opcode among its bytes).
inline std::string MakeTextData(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"firmware ", "image ", "block ", "boot ", "loader ", "kernel\n",
                                       "0x4000 ",   "sector ", "flash ", "crc ",  "page ",   "header\n"};
  const std::string noise = MakeRandomData(size, seed);
  std::string data;
  data.reserve(size + 16);
  for (size_t i = 0; data.size() < size; ++i) data += kWords[static_cast<uint8_t>(noise[i % noise.size()]) % 12];
  data.resize(size);
  return data;
}

inline std::vector<uint8_t> MakeRandomBytes(size_t size, uint32_t seed) {
  const std::string data = MakeRandomData(size, seed);
  return std::vector<uint8_t>(data.begin(), data.end());
}

inline std::vector<uint8_t> MakeTextBytes(size_t size, uint32_t seed) {
  const std::string data = MakeTextData(size, seed);
  return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace korvane_test
