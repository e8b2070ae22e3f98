/*
 * Replays a list of decision words through the shared coder, advancing one input pointer past the
 * bytes each decision covers.
 */
#include "lzma/model_walk.h"

#include <cassert>
#include <cstddef>
#include <vector>

namespace lzma {

void CModelWalk::Walk(const CInputSpan& span, const CDecisionList& decisions) {
  const std::vector<uint32_t>& words = decisions.Words();
  const uint8_t* here = span.data;
  for (size_t i = 0; i < words.size(); i++) {
    const uint32_t word = words[i];
    if (word & kLiteralRunFlag) {
      for (uint32_t run = word & kLongestLiteralRun; run > 0; run--) coder_.CodeLiteral(here++);
      continue;
    }
    assert(i + 1 < words.size());
    // A match takes two words, so the index moves past its distance here.
    const uint32_t distance = words[++i];
    // What the serial coder refuses would walk bytes outside the span.
    assert(MatchLength(word) >= 1 && MatchLength(word) <= kMatchMaxLength);
    // Distances are zero-based: with 5 bytes between span.history and here, 4 is the largest that
    // passes.
    assert(distance < dictionarySize_ && distance < static_cast<size_t>(here - span.history));
    coder_.CodeMatch(here, word, distance);
    here += MatchLength(word);
  }
  assert(here <= span.end);
}

}  // namespace lzma
