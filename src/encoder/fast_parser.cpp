/*
 * Turns the input into one coding decision per Parse call. Each call gathers the matches at the
 * cursor, from the finder or from the search the previous call made ahead, weighs them against the
 * four rep distances, and then emits a rep, a match, a literal or a short rep. The finder must end
 * each call just past the bytes covered, or one byte further while held_ is set.
 */
#include "encoder/fast_parser.h"

#include <algorithm>

#include "encoder/shared_match_reader.h"

namespace encoder {

using lzma::kMatchMaxLength;
using lzma::kMatchMinLength;

namespace {

// Distances this far apart make a match one byte shorter the better one: the
// farther distance costs about as much more as the byte saves.
bool MuchNearer(uint32_t nearer, uint32_t farther) { return nearer < (farther >> 7); }

// A two-byte match this far back costs about as much as two literals.
constexpr uint32_t kFarForTwoBytes = 128;

}  // namespace

template <class TSource>
uint32_t CFastParser<TSource>::BestRep(const uint8_t* here, uint64_t position, uint32_t ahead, uint32_t* length) const {
  uint32_t best = 0;
  *length = 0;
  for (uint32_t rep = 0; rep < 4; rep++) {
    const uint32_t repLength = RepLength(here, position, model_.reps[rep], ahead);
    // Strictly longer, so a tie keeps the lower rep index. With no rep matching, the result is 0
    // with *length 0, so callers must test the length first.
    if (repLength > *length) {
      *length = repLength;
      best = rep;
    }
  }
  return best;
}

template <class TSource>
bool CFastParser<TSource>::NextIsBetter(const uint8_t* here, uint64_t position, uint32_t ahead, uint32_t length,
                                        uint32_t distance) {
  // This search moves the finder a second byte on, which held_ records until Parse uses or drops
  // the result.
  nextCount_ = finder_.FindMatches(next_);
  held_ = true;
  if (nextCount_ > 0) {
    const CMatch& next = next_[nextCount_ - 1];
    // With length 5 at distance 1000 here, a next match of 7 wins outright, one of 6 wins unless
    // its distance is 128128 or more, and one of 4 wins only below distance 7 (1000 >> 7).
    if ((next.length >= length && next.distance < distance) ||
        (next.length == length + 1 && !MuchNearer(distance, next.distance)) || next.length > length + 1 ||
        (next.length + 1 >= length && length >= 3 && MuchNearer(next.distance, distance))) {
      return true;
    }
  }
  uint32_t nextRepLength;
  BestRep(here + 1, position + 1, ahead - 1, &nextRepLength);
  return nextRepLength + 1 >= length;
}

template <class TSource>
void CFastParser<TSource>::AddLiteralOrShortRep(const uint8_t* here, uint64_t position,
                                                lzma::CDecisionList& decisions) const {
  const uint32_t rep0 = model_.reps[0];
  if (Reachable(position, rep0) && here[0] == *Earlier(here, rep0)) {
    const uint32_t state = model_.state;
    const uint32_t posState = PosState(position);
    // The byte equals its match byte.
    const uint32_t literal =
        prices_.Literal(StreamPosition(position), PrevByte(here, position), state, posState, here[0], here[0]);
    if (prices_.ShortRep(state, posState) < literal) {
      AddShortRep(decisions, model_.reps);
      return;
    }
  }
  decisions.AddLiteral();
}

template <class TSource>
void CFastParser<TSource>::Parse(lzma::CDecisionList& decisions) {
  // Both are taken before held_ is cleared or the finder searches, since either would shift them.
  const uint8_t* here = Cursor();
  const uint64_t position = finder_.Position() - (held_ ? 1 : 0);
  const uint32_t ahead = std::min(Ahead(), kMatchMaxLength);
  uint32_t count;
  if (held_) {
    // Copied because NextIsBetter may overwrite next_ later in this same call.
    std::copy(next_, next_ + nextCount_, matches_);
    count = nextCount_;
    held_ = false;
  } else {
    count = finder_.FindMatches(matches_);
  }

  uint32_t repLength;
  const uint32_t rep = BestRep(here, position, ahead, &repLength);
  if (repLength >= settings_.niceLength) {
    AddRep(decisions, rep, repLength, model_.reps);
    finder_.Skip(repLength - 1);
    return;
  }
  uint32_t length = count > 0 ? matches_[count - 1].length : 0;
  uint32_t distance = count > 0 ? matches_[count - 1].distance : 0;
  if (length >= settings_.niceLength) {
    AddNewMatch(decisions, length, distance);
    finder_.Skip(length - 1);
    return;
  }
  // Length 5 at distance 100000 gives way to length 4 at 700, as 700 < 781.
  for (; count > 1 && matches_[count - 2].length + 1 == length && MuchNearer(matches_[count - 2].distance, distance);
       count--) {
    length = matches_[count - 2].length;
    distance = matches_[count - 2].distance;
  }
  if (length == kMatchMinLength && distance >= kFarForTwoBytes) length = 0;

  // A rep at the match's own distance is at least as long, so this takes it too.
  if (repLength >= kMatchMinLength &&
      (repLength + 1 >= length || (repLength + 2 >= length && distance >= (1u << 9)) ||
       (repLength + 3 >= length && distance >= (1u << 15)))) {
    AddRep(decisions, rep, repLength, model_.reps);
    finder_.Skip(repLength - 1);
    return;
  }
  if (length < kMatchMinLength) {
    AddLiteralOrShortRep(here, position, decisions);
    return;
  }
  // Unless the input is finished, a full-length lookahead must be buffered, or the next search
  // could be cut short.
  const bool canLookAhead = ahead > length && (finished_ || finder_.Available() >= kMatchMaxLength);
  if (canLookAhead && NextIsBetter(here, position, ahead, length, distance)) {
    AddLiteralOrShortRep(here, position, decisions);
    return;
  }
  AddNewMatch(decisions, length, distance);
  // One byte was passed by the search here, and a second if NextIsBetter ran. Its matches now lie
  // inside this match, so they are dropped.
  finder_.Skip(length - (held_ ? 2 : 1));
  held_ = false;
}

template class CFastParser<CMatchFinder>;
template class CFastParser<CSharedMatchReader>;

}  // namespace encoder
