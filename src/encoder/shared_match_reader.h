// The match source a group's parser reads: the shared structure's records of
// the group's positions, the bytes from the input ring, and the group's end as
// the end of the input. Matches reaching past the group's end are cut there, so
// the group's decisions describe exactly its bytes. The parser sees the whole
// group as available, so that where its passes end never depends on how far the
// structure had got; its caller starts a pass only kPassReach or more before
// the end of the records built (asserted here in debug builds).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "base/mirrored_ring.h"
#include "encoder/match_finder.h"
#include "encoder/shared_matches.h"

namespace encoder {

class CSharedMatchReader {
 public:
  CSharedMatchReader(const CSharedMatches& matches, const CMirroredRing& input, uint32_t dictionarySize)
      : matches_(matches), input_(input), dictionarySize_(dictionarySize) {}

  // The group of positions [begin, end), read from its first position on.
  void Start(uint64_t begin, uint64_t end) {
    begin_ = begin;
    end_ = end;
    position_ = begin;
    readable_ = begin;
    anchor_ = input_.At(begin);
  }
  // The input ended at end, inside the group and not before the records built.
  void EndAt(uint64_t end) {
    assert(end >= readable_ && end <= end_);
    end_ = end;
  }
  // The records of the positions before limit (at most the group's end) are built.
  void SetReadable(uint64_t limit) {
    assert(limit <= end_ && limit >= readable_);
    readable_ = limit;
  }

  uint32_t FindMatches(CMatch* out) {
    assert(position_ < readable_);  // the caller keeps kPassReach
    uint32_t count = matches_.Matches(position_, out);
    const uint64_t left = end_ - position_;
    if (count > 0 && out[count - 1].length > left) count = CutAt(out, count, static_cast<uint32_t>(left));
    position_++;
    return count;
  }
  void Skip(uint32_t count) {
    assert(count <= readable_ - position_);
    position_ += count;
  }
  const uint8_t* Cursor() const { return anchor_ + (position_ - begin_); }
  uint32_t Available() const { return static_cast<uint32_t>(std::min<uint64_t>(end_ - position_, UINT32_MAX)); }
  // Counted from the group's first byte, as a finder counts from its first input byte.
  uint64_t Position() const { return position_ - begin_; }
  // The history the stream has before the cursor, as far as a match or a rep may reach.
  const uint8_t* Oldest() const {
    return Cursor() - std::min<uint64_t>(position_, uint64_t{dictionarySize_} + kParserLag);
  }

 private:
  // Keeps the matches no longer than left, and the first longer one cut to left
  // where that still lengthens the list.
  static uint32_t CutAt(CMatch* out, uint32_t count, uint32_t left) {
    uint32_t kept = 0;
    while (kept < count && out[kept].length <= left) kept++;
    const uint32_t longest = kept > 0 ? out[kept - 1].length : 1;
    if (kept < count && left > longest) out[kept++].length = left;
    return kept;
  }

  const CSharedMatches& matches_;
  const CMirroredRing& input_;
  const uint32_t dictionarySize_;
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  uint64_t position_ = 0;
  uint64_t readable_ = 0;
  const uint8_t* anchor_ = nullptr;  // the group's first byte: every pointer of the group is taken from it
};

}  // namespace encoder
