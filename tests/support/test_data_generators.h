// Generated test inputs with a known shape: incompressible pseudo-random bytes,
// compressible text of words from a small vocabulary, and letters with runs and
// repeats for the match finders, all fixed by a seed, as text (std::string) or
// as bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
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

// Bytes from an alphabet of `symbols` letters, with runs and repeated stretches
// (some longer than the longest match) at random distances, the far ones up to
// farthestRepeat back.
inline std::vector<uint8_t> MakeStructuredBytes(size_t size, uint32_t symbols, uint32_t seed,
                                                size_t farthestRepeat = size_t{1} << 16) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data;
  while (data.size() < size) {
    const uint32_t kind = rng() % 4;
    if (kind == 0 || data.size() < 8) {
      data.push_back(static_cast<uint8_t>('a' + rng() % symbols));
    } else if (kind == 1) {
      data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>('a' + rng() % symbols));
    } else {
      const size_t distance = 1 + rng() % std::min<size_t>(data.size(), kind == 2 ? 64 : farthestRepeat);
      const size_t length = 2 + rng() % (kind == 2 ? 20 : 600);
      for (size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
    }
  }
  data.resize(size);
  return data;
}

}  // namespace korvane_test
