// The parser of the normal modes: from the current position it prices every way
// to reach each of the next positions (a literal, a short rep, a rep of any
// length, a new match of any length the finder reported, and the three-part
// steps a match or rep followed by a literal and rep 0, or a literal followed by
// rep 0), keeps the cheapest way to each, and moves forward until no path reaches
// further or a pass grows too long; the cheapest path to where it stopped becomes
// the decisions. A match or rep of the nice length ends a pass at once and is
// taken whole. Prices come from the model as it stands when the pass starts.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/match_compare.h"
#include "encoder/parser.h"

namespace encoder {

template <class TSource>
class COptimalParser final : public CParser<TSource> {
  using Base = CParser<TSource>;
  using Base::finder_;
  using Base::finished_;
  using Base::model_;
  using Base::prices_;
  using Base::settings_;
  using Base::AddNewMatch;
  using Base::AddRep;
  using Base::AddShortRep;
  using Base::Earlier;
  using Base::PosState;
  using Base::PrevByte;
  using Base::Reachable;
  using Base::RepLength;
  using Base::StreamPosition;

 public:
  COptimalParser(TSource& finder, const lzma::CLzmaModel& model, const CParserSettings& settings);

  void Parse(lzma::CDecisionList& decisions) override;

 private:
  static constexpr uint32_t kPassLimit = 4096;  // positions one pass weighs at most
  // The furthest a step reaches from a position: a match, a literal and a rep.
  static constexpr uint32_t kLongestStep = 2 * lzma::kMatchMaxLength + 1;
  static_assert(kPassLimit + kLongestStep + kParserLag <= kPassReach, "a pass reads within kPassReach");
  static constexpr uint8_t kNewDistance = 4;  // in place of a rep index

  enum EStep : uint8_t {
    kStepLiteral,
    kStepShortRep,
    kStepMatch,             // a rep or a new distance
    kStepLiteralRep0,       // a literal, then rep 0
    kStepMatchLiteralRep0,  // a rep or a new distance, a literal, then rep 0 of the same distance
  };

  // The cheapest known way to a position of the pass, and once the pass reaches
  // it, the state and reps there.
  struct COptimum {
    uint32_t price;
    uint32_t prev;      // where the step that reaches here starts
    uint32_t distance;  // of the step's match part
    uint16_t matchLength;
    uint8_t rep;  // of the step's match part: 0 to 3, or kNewDistance
    EStep step;
    uint32_t state;
    uint32_t reps[4];
  };

  // What a pass reads at one of its positions.
  struct CPlace {
    const uint8_t* here;
    uint64_t position;
    uint32_t ahead;  // bytes readable from here, at most kMatchMaxLength
  };

  // Takes the way to index if it is cheaper than the one known; Reach first makes
  // the positions up to index known (at an infinite price), Consider does both.
  void Reach(uint32_t index);
  void Offer(uint32_t index, uint32_t price, uint32_t prev, EStep step, uint8_t rep, uint32_t distance,
             uint32_t matchLength);
  void Consider(uint32_t index, uint32_t price, uint32_t prev, EStep step, uint8_t rep = 0, uint32_t distance = 0,
                uint32_t matchLength = 0);
  void Settle(uint32_t cur);
  uint32_t FindRepLengths(const CPlace& place, const uint32_t* reps);
  void Expand(uint32_t cur, const CPlace& place, uint32_t matchCount);
  void ExpandMatches(uint32_t cur, const CPlace& place, uint32_t matchCount, uint32_t rep0Length);
  // Whether, after length bytes at distance from place and one byte more, the
  // next two bytes repeat at the same distance: a literal and rep 0 may follow.
  static bool RepeatsAfterLiteral(const CPlace& place, uint32_t length, uint32_t distance) {
    if (length + 1 + lzma::kMatchMinLength > place.ahead) return false;
    const uint8_t* next = place.here + length + 1;
    return Load16(next) == Load16(next - distance - 1);
  }
  // Considers the match or rep of length bytes at distance (which costs price and
  // leaves state), the literal after it and the rep 0 after that.
  void AddLiteralThenRep0(uint32_t cur, const CPlace& place, uint32_t length, uint8_t rep, uint32_t distance,
                          uint32_t price, uint32_t state);
  void EmitPath(uint32_t end, lzma::CDecisionList& decisions);
  // A match or rep of the nice length at a place whose rep lengths are known; true
  // when one was there and was taken.
  bool TakeLongMatch(uint32_t matchCount, const uint32_t* reps, uint32_t bestRep, lzma::CDecisionList& decisions);

  std::vector<COptimum> optimum_;
  std::vector<uint32_t> path_;
  uint32_t end_ = 0;  // the furthest position reached so far in the pass
  CMatch matches_[kMaxMatches];
  uint32_t repLengths_[4];
};

}  // namespace encoder
