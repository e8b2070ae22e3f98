// Codes the decisions of all groups, in order, as one LZMA stream: one model, one
// range coder, one state and one set of rep distances from the first byte to the
// last. A group's decisions were made against its own fresh model: each is coded
// in the form the group's stream chose where the stream's history allows it, and
// otherwise in the form that history does allow: a match whose distance is one of
// the current four reps becomes that rep (unless the group kept a plain distance
// although it had it as a rep), a rep the history lacks a plain match, and a
// one-byte rep at any distance but the current first rep the literal it stands for. The stream decodes to exactly the bytes the
// decisions describe, whatever the groups were.
#pragma once

#include <cstdint>
#include <vector>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "lzma/range_encoder.h"

namespace grouped {

// The stages speak the format's own vocabulary.
using namespace lzma;

class CSerialCoder {
 public:
  explicit CSerialCoder(const CModelShape& shape) : model_(shape) {}

  // data is the group's first byte; the bytes of the stream before it, up to a
  // dictionary's worth, stay readable just before it. The decisions describe data.
  void CodeGroup(const uint8_t* data, const CDecisionList& decisions);
  // Codes the end marker when asked and writes out what the range coder holds.
  void Finish(bool endMarker);

  // The bytes coded so far and not yet taken out.
  std::vector<uint8_t>& Output() { return rc_.Bytes(); }
  // The model after the decisions coded so far: what a parser prices the next ones from.
  const CLzmaModel& Model() const { return model_; }
  uint64_t Position() const { return position_; }

 private:
  void CodeLiteral(const uint8_t* here);
  uint32_t RepFor(uint32_t form, uint32_t distance) const;
  void CodeMatch(const uint8_t* here, uint32_t word, uint32_t distance);
  void CodeLength(CLengthModel& lengths, uint32_t length, uint32_t posState);
  void CodeDistance(uint32_t distance, uint32_t length);

  CLzmaModel model_;
  CRangeEncoder rc_;
  uint64_t position_ = 0;
};

}  // namespace grouped
