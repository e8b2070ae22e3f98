// The smallest window either coder sizes its buffers for: the encoder's match
// finder for a short input, the decoder's window for a short stream or a tiny
// dictionary. Below it the tables cost more to set up than a smaller size saves.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr uint32_t kMinWindowSize = 4096;

// The window the match finder (or the grouped coding's match structure) needs:
// the dictionary, or for an input known to be shorter, the next power of two
// that holds it (so repeated small inputs of similar length reuse the same
// tables). Never more than the dictionary.
inline uint32_t WindowSizeFor(uint32_t dictionarySize, const uint64_t* inSize) {
  if (!inSize || *inSize >= dictionarySize) return dictionarySize;
  uint64_t window = kMinWindowSize;
  while (window < *inSize) window <<= 1;
  return static_cast<uint32_t>(std::min<uint64_t>(window, dictionarySize));
}
