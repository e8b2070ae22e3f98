// Inputs and header helpers for the end-to-end tests of the program: generated
// data with a known shape, the SPARC library used as real code, and access to
// the thirteen masked header bytes of a compressed file.
#pragma once

#include <cstdint>
#include <string>

#include "codec/header_mask.h"

namespace korvane_test {

constexpr size_t kHeaderSize = 13;
constexpr char kSparcLibrary[] = "/usr/sparc64-linux-gnu/lib/libc.so.6";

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

// Words drawn from a small vocabulary: compresses well, has long matches.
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

// XORs the first thirteen bytes with the header mask: masks a plain .lzma
// header, unmasks one of ours.
inline std::string ToggleHeaderMask(std::string file) {
  for (size_t i = 0; i < kHeaderSize && i < file.size(); ++i) file[i] = static_cast<char>(file[i] ^ kHeaderMask);
  return file;
}

// The stored length field of a compressed file, unmasked.
inline uint64_t StoredLength(const std::string& file) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    value |= static_cast<uint64_t>(static_cast<uint8_t>(file.at(5 + i) ^ kHeaderMask)) << (8 * i);
  }
  return value;
}

// The unmasked property byte: (pb * 5 + lp) * 9 + lc.
inline int PropertyByte(const std::string& file) { return static_cast<uint8_t>(file.at(0) ^ kHeaderMask); }

}  // namespace korvane_test
