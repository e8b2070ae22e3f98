// The thirteen masked header bytes of a compressed file, for the tests: the
// property byte, the dictionary size and the stored length, unmasked, and the
// toggle between a plain .lzma header and one of the program's. Works on the
// file as text (std::string) or as bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/header_mask.h"

namespace korvane_test {

constexpr size_t kHeaderSize = 13;
constexpr uint64_t kAllOnes = ~static_cast<uint64_t>(0);

// XORs the first thirteen bytes with the header mask: masks a plain .lzma
// header, unmasks one of ours.
template <class Bytes>
Bytes ToggleHeaderMask(Bytes file) {
  for (size_t i = 0; i < kHeaderSize && i < file.size(); ++i) file[i] = static_cast<typename Bytes::value_type>(file[i] ^ kHeaderMask);
  return file;
}

// The unmasked little-endian field of count bytes at offset.
template <class Bytes>
uint64_t UnmaskedField(const Bytes& file, size_t offset, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<uint64_t>(static_cast<uint8_t>(file.at(offset + i) ^ kHeaderMask)) << (8 * i);
  }
  return value;
}

// The stored length field, unmasked.
template <class Bytes>
uint64_t StoredLength(const Bytes& file) {
  return UnmaskedField(file, 5, 8);
}

template <class Bytes>
uint32_t StoredDictionarySize(const Bytes& file) {
  return static_cast<uint32_t>(UnmaskedField(file, 1, 4));
}

// The unmasked property byte: (pb * 5 + lp) * 9 + lc.
template <class Bytes>
int PropertyByte(const Bytes& file) {
  return static_cast<int>(UnmaskedField(file, 0, 1));
}

}  // namespace korvane_test
