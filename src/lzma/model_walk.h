// The model a stream's decisions leave, without coding them: the same state,
// reps and probability updates as the serial coder makes (both run the one
// CDecisionCoder), but no range coder, no output and no check of the decisions
// against the input. A group's worker follows its own decisions with it, from
// where its group starts, to price the next ones; the decisions must be sound
// (made by a parser over these bytes), since nothing here would notice one that
// is not.
#pragma once

#include <cstdint>

#include "lzma/bit_tree_coding.h"
#include "lzma/decision_coder.h"
#include "lzma/decisions.h"
#include "lzma/lzma_model.h"

namespace lzma {

// The bits of a walk: each moves its probability as coding it would; the
// direct bits have none.
class CProbabilityMover : public CBitTreeCoding<CProbabilityMover> {
 public:
  void EncodeBit(Probability* probability, uint32_t bit) {
    *probability = bit ? AdaptedAfter1(*probability) : AdaptedAfter0(*probability);
  }
  void EncodeDirectBits(uint32_t, uint32_t) {}
};

class CModelWalk {
 public:
  // position: the stream position of the first byte walked. dictionarySize
  // bounds the distances of the decisions (checked in debug builds only).
  CModelWalk(const CModelShape& shape, uint32_t dictionarySize, uint64_t position = 0)
      : coder_(shape, position), dictionarySize_(dictionarySize) {}

  // Follows decisions that describe the bytes from span.data on.
  void Walk(const CInputSpan& span, const CDecisionList& decisions);

  // The model after the decisions walked so far.
  const CLzmaModel& Model() const { return coder_.Model(); }

 private:
  CDecisionCoder<CProbabilityMover> coder_;
  uint32_t dictionarySize_;
};

}  // namespace lzma
