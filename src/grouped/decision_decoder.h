// Reads one group's raw LZMA stream (coded with the bytes before the group as its
// preset dictionary) back into the decisions it encodes: literals, matches with
// their length and distance, rep matches resolved to the distance they repeat. The
// group's own bytes are known already, so the decoder needs no window of its own:
// it checks every literal and every match against the input instead, and any
// difference, a distance reaching before the preset bytes or a stream that ends
// early fails the group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "lzma/range_decoder.h"

namespace grouped {

// The stages speak the format's own vocabulary.
using namespace lzma;

struct CGroupView {
  const uint8_t* data;  // the group's first byte; the preset bytes are just before it
  size_t presetSize;    // how many bytes before data the stream's window holds
  size_t size;          // the group's length
};

// Reads the decisions while the stream is still being written: each Decode call
// takes the decisions the bytes so far surely hold, the last one (complete) the rest.
class CDecisionReader {
 public:
  // decisions is cleared and then filled.
  CDecisionReader(const CModelShape& shape, const CGroupView& group, CDecisionList& decisions);
  CDecisionReader(const CDecisionReader&) = delete;
  CDecisionReader& operator=(const CDecisionReader&) = delete;

  // stream holds the first streamSize bytes of the group's stream (it may have
  // moved since the last call). False once the stream is found not to code the
  // group's bytes; with complete, also when it ends before all of them.
  bool Decode(const uint8_t* stream, size_t streamSize, bool complete);

 private:
  static constexpr uint32_t kShortRep = 4;

  bool DecodeOne();
  bool IsRep(uint32_t distance) const;
  uint32_t DecodeRepIndex(uint32_t posState);
  bool Repeats(size_t pos, uint32_t length, uint32_t distance) const;
  uint8_t DecodeLiteral(size_t pos);
  uint32_t DecodeLength(CLengthModel& lengths, uint32_t posState);
  uint32_t DecodeDistance(uint32_t length);

  CLzmaModel model_;
  CGroupView group_;
  CDecisionList& decisions_;
  CRangeDecoder rc_;
  bool started_ = false;
  size_t pos_ = 0;       // in the group
  size_t position_ = 0;  // in the stream
};

// The whole stream at once: the group's decisions into decisions (cleared first).
// False when the stream does not code exactly the group's bytes.
bool DecodeDecisions(const CModelShape& shape, const CGroupView& group, const uint8_t* stream, size_t streamSize,
                     CDecisionList& decisions);

}  // namespace grouped
