// Byte comparisons of the match finders' inner loops: unaligned loads through
// memcpy (one instruction on the targets we build for) and the extension of a
// match eight bytes at a time, the first differing byte found by counting the
// trailing zero bits of the difference.
#pragma once

#include <cstdint>
#include <cstring>

namespace encoder {

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The length of the common prefix of a and b, given that the first len bytes
// agree, counted up to limit.
inline uint32_t ExtendMatch(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t limit) {
  while (len + 8 <= limit) {
    const uint64_t diff = Load64(a + len) ^ Load64(b + len);
    if (diff != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      return len + static_cast<uint32_t>(__builtin_clzll(diff)) / 8;
#else
      return len + static_cast<uint32_t>(__builtin_ctzll(diff)) / 8;
#endif
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace encoder
