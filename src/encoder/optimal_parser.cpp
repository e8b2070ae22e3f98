/*
 * Finds the cheapest way through a stretch of input by working forward over optimum_, one entry
 * per position counted from the start of the pass. Expand prices the steps that leave a position
 * and offers them to the entries they reach; Settle later fixes the state and reps of an entry,
 * once no cheaper way to it can turn up. EmitPath follows the prev links back from the stopping
 * point and writes the decisions in stream order. FindMatches advances the finder by one byte, so
 * the finder and the pass index move together.
 */
#include "encoder/optimal_parser.h"

#include <algorithm>

#include "encoder/match_compare.h"
#include "encoder/shared_match_reader.h"

namespace encoder {

using lzma::kMatchMaxLength;
using lzma::kMatchMinLength;

// The shortest length of the last length state.
constexpr uint32_t kLongLength = kMatchMinLength + lzma::kLengthStates - 1;

template <class TSource>
COptimalParser<TSource>::COptimalParser(TSource& finder, const lzma::CLzmaModel& model, const CParserSettings& settings)
    : Base(finder, model, settings, true), optimum_(kPassLimit + kLongestStep + 1) {
  path_.reserve(kPassLimit + 1);
}

// Only prices are reset. Parse sets end_ to 0, so entries left by an earlier pass get an infinite
// price here before an offer is compared with them. With end_ at 3 and index 6, entries 4, 5 and 6
// are opened.
template <class TSource>
void COptimalParser<TSource>::Reach(uint32_t index) {
  while (end_ < index) optimum_[++end_].price = lzma::kInfinitePrice;
}

template <class TSource>
void COptimalParser<TSource>::Offer(uint32_t index, uint32_t price, uint32_t prev, EStep step, uint8_t rep,
                                    uint32_t distance, uint32_t matchLength) {
  COptimum& o = optimum_[index];
  // On equal prices the earlier offer stays, so the order of the offers in Expand matters. The
  // entry must have been opened by Reach, or this compares with a stale price.
  if (price >= o.price) return;
  o.price = price;
  o.prev = prev;
  o.step = step;
  o.rep = rep;
  o.distance = distance;
  o.matchLength = static_cast<uint16_t>(matchLength);
}

template <class TSource>
void COptimalParser<TSource>::Consider(uint32_t index, uint32_t price, uint32_t prev, EStep step, uint8_t rep,
                                       uint32_t distance, uint32_t matchLength) {
  Reach(index);
  Offer(index, price, prev, step, rep, distance, matchLength);
}

// Derives the state and reps at cur by replaying its step from the entry it starts at. That entry
// lies before cur and is settled already, because Parse goes through the positions in increasing
// order.
template <class TSource>
void COptimalParser<TSource>::Settle(uint32_t cur) {
  COptimum& o = optimum_[cur];
  const COptimum& from = optimum_[o.prev];
  uint32_t state = from.state;
  std::copy(from.reps, from.reps + 4, o.reps);
  if (o.step == kStepShortRep) {
    o.state = lzma::StateAfterShortRep(state);
    return;
  }
  if (o.step == kStepMatch || o.step == kStepMatchLiteralRep0) {
    if (o.rep == kNewDistance) {
      // With reps 1, 2, 3, 4, a new distance 7 gives 7, 1, 2, 3. The ranges overlap, hence the
      // copy from the back.
      std::copy_backward(o.reps, o.reps + 3, o.reps + 4);
      o.reps[0] = o.distance;
      state = lzma::StateAfterMatch(state);
    } else {
      // Rep 2 of 1, 2, 3, 4 moves to the front and gives 3, 1, 2, 4; rep 0 changes nothing.
      std::rotate(o.reps, o.reps + o.rep, o.reps + o.rep + 1);
      state = lzma::StateAfterRep(state);
    }
  }
  // The remaining step kinds contain a literal, and the two that end in rep 0 add its state change
  // after it.
  if (o.step != kStepMatch) state = lzma::StateAfterLiteral(state);
  if (o.step == kStepLiteralRep0 || o.step == kStepMatchLiteralRep0) state = lzma::StateAfterRep(state);
  o.state = state;
}

// Fills repLengths_, which TakeLongMatch and Expand read, so it must run for a place before either
// of them. A tie keeps the lower rep index.
template <class TSource>
uint32_t COptimalParser<TSource>::FindRepLengths(const CPlace& place, const uint32_t* reps) {
  uint32_t best = 0;
  for (uint32_t rep = 0; rep < 4; rep++) {
    repLengths_[rep] = RepLength(place.here, place.position, reps[rep], place.ahead);
    if (repLengths_[rep] > repLengths_[best]) best = rep;
  }
  return best;
}

template <class TSource>
bool COptimalParser<TSource>::TakeLongMatch(uint32_t matchCount, const uint32_t* reps, uint32_t bestRep,
                                            lzma::CDecisionList& decisions) {
  const uint32_t niceLength = settings_.niceLength;
  if (repLengths_[bestRep] >= niceLength) {
    AddRep(decisions, bestRep, repLengths_[bestRep], reps);
    // FindMatches has already advanced one byte, so a rep of 128 bytes skips 127 more.
    finder_.Skip(repLengths_[bestRep] - 1);
    return true;
  }
  // Lengths rise strictly through matches_, so the last entry is the longest.
  if (matchCount > 0 && matches_[matchCount - 1].length >= niceLength) {
    // A distance that is a rep has a rep as long, which was taken above.
    AddNewMatch(decisions, matches_[matchCount - 1].length, matches_[matchCount - 1].distance);
    finder_.Skip(matches_[matchCount - 1].length - 1);
    return true;
  }
  return false;
}

// The caller has checked RepeatsAfterLiteral, so at least two bytes follow the literal and the
// subtraction in limit cannot wrap. Price and state are those just after the match part. A match
// of 10, the literal and a tail of 4 make one step to cur + 15.
template <class TSource>
void COptimalParser<TSource>::AddLiteralThenRep0(uint32_t cur, const CPlace& place, uint32_t length, uint8_t rep,
                                                 uint32_t distance, uint32_t price, uint32_t state) {
  const uint8_t* literal = place.here + length;
  const uint32_t limit = std::min(place.ahead - length - 1, settings_.niceLength);
  // The comparison starts at length 2 because those two bytes are known to agree. literal -
  // distance is the byte that lies distance + 1 before literal + 1, as distances are zero-based.
  const uint32_t tail = ExtendMatch(literal + 1, literal - distance, kMatchMinLength, limit);
  const uint64_t position = place.position + length;
  const uint32_t posState = PosState(position);
  price +=
      prices_.Literal(StreamPosition(position), literal[-1], state, posState, literal[0], *Earlier(literal, distance));
  state = lzma::StateAfterLiteral(state);
  const uint32_t tailPosState = PosState(position + 1);
  price += prices_.RepStart(0, state, tailPosState) + prices_.RepLength(tail, tailPosState);
  Consider(cur + length + 1 + tail, price, cur, kStepMatchLiteralRep0, rep, distance, length);
}

// Offers new matches from cur. length carries over from one match to the next, so a length is
// priced with the first match that reaches it. With rep0Length 0 and matches of length 3 at
// distance 10 and length 7 at distance 500, lengths 2 and 3 use distance 10 and lengths 4 to 7 use
// distance 500.
template <class TSource>
void COptimalParser<TSource>::ExpandMatches(uint32_t cur, const CPlace& place, uint32_t matchCount,
                                            uint32_t rep0Length) {
  const COptimum& o = optimum_[cur];
  const uint32_t posState = PosState(place.position);
  const uint32_t start = o.price + prices_.MatchStart(o.state, posState);
  const uint32_t afterMatch = lzma::StateAfterMatch(o.state);
  // Lengths rep 0 reaches as well are almost always cheaper through rep 0.
  uint32_t length = std::max(kMatchMinLength, rep0Length + 1);
  for (uint32_t i = 0; i < matchCount; i++) {
    const CMatch& match = matches_[i];
    if (match.length < length) continue;
    // A distance that is a rep is cheaper as that rep, which reaches as far.
    if (std::find(o.reps, o.reps + 4, match.distance) != o.reps + 4) {
      length = match.length + 1;
      continue;
    }
    // The distance costs the same for every length of the last length state.
    const uint32_t longDistance = prices_.Distance(match.distance, kLongLength);
    uint32_t price = 0;
    Reach(cur + match.length);
    for (; length <= match.length; length++) {
      const uint32_t distance = length < kLongLength ? prices_.Distance(match.distance, length) : longDistance;
      price = start + prices_.MatchLength(length, posState) + distance;
      Offer(cur + length, price, cur, kStepMatch, kNewDistance, match.distance, length);
    }
    // The loop ran at least once and ended on match.length, so price is now that of the whole
    // match.
    if (RepeatsAfterLiteral(place, match.length, match.distance)) {
      AddLiteralThenRep0(cur, place, match.length, kNewDistance, match.distance, price, afterMatch);
    }
  }
}

template <class TSource>
void COptimalParser<TSource>::Expand(uint32_t cur, const CPlace& place, uint32_t matchCount) {
  const COptimum& o = optimum_[cur];
  const uint32_t state = o.state;
  const uint32_t* reps = o.reps;
  const uint32_t posState = PosState(place.position);
  const uint8_t byte = place.here[0];
  const bool rep0Reachable = Reachable(place.position, reps[0]);
  // When rep 0 reaches before the input, the complement of byte is used: 0x41 gives 0xBE. It
  // always differs from byte, so no short rep is offered.
  const uint8_t matchByte = rep0Reachable ? *Earlier(place.here, reps[0]) : ~byte;

  const uint32_t literalPrice =
      o.price + prices_.Literal(StreamPosition(place.position), PrevByte(place.here, place.position), state, posState,
                                byte, matchByte);
  Consider(cur + 1, literalPrice, cur, kStepLiteral);
  if (byte == matchByte) Consider(cur + 1, o.price + prices_.ShortRep(state, posState), cur, kStepShortRep);

  // If the byte matched, the rep loop below would cover the same bytes with rep 0 alone. The three
  // bytes required are the literal and the shortest rep, which also keeps the two-byte load of
  // next within the lookahead.
  if (rep0Reachable && byte != matchByte && place.ahead >= 1 + kMatchMinLength) {
    const uint32_t limit = std::min(place.ahead - 1, settings_.niceLength);
    const uint8_t* next = place.here + 1;
    const uint8_t* earlier = Earlier(next, reps[0]);
    if (Load16(next) == Load16(earlier)) {
      const uint32_t tail = ExtendMatch(next, earlier, kMatchMinLength, limit);
      const uint32_t tailState = lzma::StateAfterLiteral(state);
      const uint32_t tailPosState = PosState(place.position + 1);
      Consider(cur + 1 + tail,
               literalPrice + prices_.RepStart(0, tailState, tailPosState) + prices_.RepLength(tail, tailPosState), cur,
               kStepLiteralRep0);
    }
  }

  for (uint8_t rep = 0; rep < 4; rep++) {
    const uint32_t repLength = repLengths_[rep];
    if (repLength < kMatchMinLength) continue;
    const uint32_t start = o.price + prices_.RepStart(rep, state, posState);
    uint32_t price = 0;
    Reach(cur + repLength);
    // Shorter lengths are offered too, since stopping early may lead to a cheaper continuation.
    for (uint32_t length = kMatchMinLength; length <= repLength; length++) {
      price = start + prices_.RepLength(length, posState);
      Offer(cur + length, price, cur, kStepMatch, rep, reps[rep], length);
    }
    if (RepeatsAfterLiteral(place, repLength, reps[rep])) {
      AddLiteralThenRep0(cur, place, repLength, rep, reps[rep], price, lzma::StateAfterRep(state));
    }
  }
  ExpandMatches(cur, place, matchCount, repLengths_[0]);
}

// Entries reached at 1, 5 and 9 are collected as 9, 5, 1 and emitted in reverse.
template <class TSource>
void COptimalParser<TSource>::EmitPath(uint32_t end, lzma::CDecisionList& decisions) {
  path_.clear();
  for (uint32_t i = end; i != 0; i = optimum_[i].prev) path_.push_back(i);
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    const COptimum& o = optimum_[*it];
    // Rep indices refer to the reps before the step, so they come from the entry where it starts.
    // The entry at end may not be settled at all.
    const uint32_t* reps = optimum_[o.prev].reps;
    const uint32_t length = *it - o.prev;
    switch (o.step) {
      case kStepLiteral:
        decisions.AddLiteral();
        break;
      case kStepShortRep:
        AddShortRep(decisions, reps);
        break;
      case kStepLiteralRep0:
        decisions.AddLiteral();
        decisions.AddMatch(length - 1, lzma::kFormRep0, reps[0]);
        break;
      case kStepMatch:
      case kStepMatchLiteralRep0:
        if (o.rep == kNewDistance) {
          AddNewMatch(decisions, o.matchLength, o.distance);
        } else {
          AddRep(decisions, o.rep, o.matchLength, reps);
        }
        if (o.step == kStepMatchLiteralRep0) {
          decisions.AddLiteral();
          // For a step of 15 with a match part of 10, the tail is 4. o.distance is set for reps as
          // well, and is rep 0 once the match part is coded.
          decisions.AddMatch(length - o.matchLength - 1, lzma::kFormRep0, o.distance);
        }
        break;
    }
  }
}

template <class TSource>
void COptimalParser<TSource>::Parse(lzma::CDecisionList& decisions) {
  // Cursor, position and lookahead are read before FindMatches, which moves the finder on.
  const uint8_t* data = finder_.Cursor();
  const uint64_t start = finder_.Position();
  CPlace place{data, start, std::min(finder_.Available(), kMatchMaxLength)};
  uint32_t matchCount = finder_.FindMatches(matches_);

  COptimum& first = optimum_[0];
  first.price = 0;
  first.state = model_.state;
  std::copy(model_.reps, model_.reps + 4, first.reps);
  const uint32_t bestRep = FindRepLengths(place, first.reps);
  if (TakeLongMatch(matchCount, first.reps, bestRep, decisions)) return;
  const uint32_t longest = std::max(matchCount > 0 ? matches_[matchCount - 1].length : 0, repLengths_[bestRep]);
  // With no match or rep of two bytes and no short rep, a literal is taken without pricing.
  if (longest < kMatchMinLength &&
      (!Reachable(start, first.reps[0]) || data[0] != *Earlier(data, first.reps[0]))) {
    decisions.AddLiteral();
    return;
  }

  end_ = 0;
  Expand(0, place, matchCount);
  uint32_t cur = 1;
  for (; cur < end_ && cur < kPassLimit; cur++) {
    // More input may still come, so the pass stops here and does not search with a shortened
    // lookahead.
    if (!finished_ && finder_.Available() < kMatchMaxLength) break;
    Settle(cur);
    place = CPlace{data + cur, start + cur, std::min(finder_.Available(), kMatchMaxLength)};
    matchCount = finder_.FindMatches(matches_);
    const uint32_t best = FindRepLengths(place, optimum_[cur].reps);
    if (repLengths_[best] >= settings_.niceLength ||
        (matchCount > 0 && matches_[matchCount - 1].length >= settings_.niceLength)) {
      // The path up to cur goes out first, since the long match starts there.
      EmitPath(cur, decisions);
      TakeLongMatch(matchCount, optimum_[cur].reps, best, decisions);
      return;
    }
    Expand(cur, place, matchCount);
  }
  // The finder stands at cur, so the path ends there even if end_ lies further; steps reaching
  // beyond it are dropped.
  EmitPath(cur, decisions);
}

// The member definitions live in this source file, so each source type the parser is used with
// needs an instantiation here.
template class COptimalParser<CMatchFinder>;
template class COptimalParser<CSharedMatchReader>;

}  // namespace encoder
