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

#include "grouped/decisions.h"
#include "grouped/lzma_model.h"

namespace grouped {

struct CGroupView {
  const uint8_t* data;  // the group's first byte; the preset bytes are just before it
  size_t presetSize;    // how many bytes before data the stream's window holds
  size_t size;          // the group's length
};

// Appends the group's decisions to decisions (cleared first). False when the
// stream does not code exactly the group's bytes.
bool DecodeDecisions(const CModelShape& shape, const CGroupView& group, const uint8_t* stream, size_t streamSize,
                     CDecisionList& decisions);

}  // namespace grouped
