// The tests' oracle of the grouped coding. Reads one group's raw LZMA stream (coded with the bytes before the group as its
// preset dictionary) back into the decisions it encodes: literals, matches with
// their length and distance, rep matches resolved to the distance they repeat. The
// group's own bytes are known already, so the decoder needs no window of its own:
// it checks every literal and every match against the input instead, and any
// difference, a distance reaching before the primed bytes or to the dictionary's
// size or beyond, or a stream that ends early fails the group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "range_decoder.h"

namespace grouped {

// The stages speak the format's own vocabulary.
using namespace lzma;

struct CGroupView {
  const uint8_t* data;  // the group's first byte; the primed bytes are just before it
  size_t primed;        // how many bytes before data the stream was primed with
  size_t size;          // the group's length
};

// How much one list of decisions may take before it is handed on: the words it
// holds and the group's bytes it describes.
struct CDecisionLimits {
  size_t words = SIZE_MAX;
  size_t bytes = SIZE_MAX;
};

enum class EReadState {
  kFailed,     // the stream does not code the group's bytes (or, complete, ends before them)
  kWantsMore,  // every decision the bytes so far surely hold was read
  kFull,       // the list reached its limits: hand it on (NextList) and call again
  kDone,       // complete, and every byte of the group was read
};

// Reads the decisions while the stream is still being written: each Decode call
// takes the decisions the bytes given surely hold, the last one (complete) the rest.
class CDecisionReader {
 public:
  // decisions is cleared and then filled.
  CDecisionReader(const CModelShape& shape, uint32_t dictionarySize, const CGroupView& group,
                  CDecisionList& decisions, const CDecisionLimits& limits = {});
  CDecisionReader(const CDecisionReader&) = delete;
  CDecisionReader& operator=(const CDecisionReader&) = delete;

  // unread holds the stream's bytes from the first one not yet taken (Taken()
  // after the last call tells how many of the bytes then given were).
  EReadState Decode(const uint8_t* unread, size_t size, bool complete);
  size_t Taken() const { return taken_; }

  // Goes on into decisions (cleared first) once the full list was handed on.
  void NextList(CDecisionList& decisions);
  // The group's bytes the list now being filled describes.
  size_t ListBytes() const { return pos_ - listStart_; }

 private:
  // The index DecodeRepIndex gives for the one-byte rep of rep 0.
  static constexpr uint32_t kShortRep = 4;

  bool DecodeOne();
  bool IsRep(uint32_t distance) const;
  uint32_t DecodeRepIndex(uint32_t posState);
  bool Repeats(size_t pos, uint32_t length, uint32_t distance) const;
  uint8_t DecodeLiteral(size_t pos);
  uint32_t DecodeLength(CLengthModel& lengths, uint32_t posState);
  uint32_t DecodeDistance(uint32_t length);
  bool ListFull() const;

  CLzmaModel model_;
  uint32_t dictionarySize_;
  CGroupView group_;
  CDecisionList* decisions_;
  CDecisionLimits limits_;
  CRangeDecoder rc_;
  bool started_ = false;
  size_t pos_ = 0;  // in the group
  size_t listStart_ = 0;
  size_t taken_ = 0;
};

// The whole stream at once: the group's decisions into decisions (cleared first).
// False when the stream does not code exactly the group's bytes.
bool DecodeDecisions(const CModelShape& shape, uint32_t dictionarySize, const CGroupView& group,
                     const uint8_t* stream, size_t streamSize, CDecisionList& decisions);

}  // namespace grouped
