// What the two parsers share: the match source they read matches from, the model
// the decisions are coded with (read for prices after each pass, once the decisions
// of the pass are coded), where the input sits in the stream, and the small
// helpers both use: the length of a rep at a position and the decisions of the
// format's match kinds in the words the serial coder reads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "encoder/decision_prices.h"
#include "encoder/match_compare.h"
#include "encoder/match_finder.h"
#include "lzma/decisions.h"
#include "lzma/lzma_model.h"

namespace encoder {

// The parsers are templates on the source of their matches, so that a source of
// a final type costs no virtual call per position. A TSource provides, with the
// meanings CMatchFinder gives them:
//   uint32_t FindMatches(CMatch*);  void Skip(uint32_t);
//   const uint8_t* Cursor() const;  uint32_t Available() const;
//   uint64_t Position() const;      const uint8_t* Oldest() const;
// The parsers' code is in their .cpp files, instantiated there for each source
// the program uses.

// The farthest past the first position of a pass that a parser reads a match
// list or a byte: the optimal parser weighs at most 4096 positions, and from the
// last one a match, a literal and a rep reach on (the fast parser reads one
// position and one match ahead). A caller that gives a parser only part of the
// input's matches starts a pass no nearer than this to their end.
constexpr uint32_t kPassReach = 4096 + 2 * lzma::kMatchMaxLength + 1 + kParserLag;

struct CParserSettings {
  uint32_t posBits = 2;
  uint32_t dictionarySize = 1u << 23;
  uint32_t niceLength = 128;  // a match or rep this long is taken without weighing the others
  uint64_t streamStart = 0;   // the stream position of the first input byte
  uint64_t history = 0;       // bytes of the stream before the first input byte
};

template <class TSource>
class CParser {
 public:
  // pricesMatches: whether the parser weighs matches by their length and distance,
  // so that those tables must follow the model.
  CParser(TSource& finder, const lzma::CLzmaModel& model, const CParserSettings& settings, bool pricesMatches)
      : finder_(finder),
        model_(model),
        settings_(settings),
        prices_(model, settings.posBits, settings.dictionarySize),
        posMask_((1u << settings.posBits) - 1),
        pricesMatches_(pricesMatches) {}
  virtual ~CParser() = default;
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // The decisions for at least one byte from Cursor() on, appended to decisions;
  // they must be coded before the next call. Needs Ahead() > 0, and more than
  // kMatchMaxLength bytes ahead until the input is finished.
  virtual void Parse(lzma::CDecisionList& decisions) = 0;
  // The first byte not parsed yet, and how many bytes from it on the finder holds.
  virtual const uint8_t* Cursor() const { return finder_.Cursor(); }
  virtual uint32_t Ahead() const { return finder_.Available(); }

  // The decisions of the last Parse have been coded into the model.
  void NoteCoded(const lzma::CDecisionList& decisions) {
    if (pricesMatches_) prices_.NoteCoded(decisions);
  }
  // No more input comes: the last bytes are parsed with whatever lookahead is left.
  void SetFinished() { finished_ = true; }

 protected:
  // How many bytes from here on repeat at distance (zero-based), up to limit;
  // 0 when the distance reaches before the history the stream has at position.
  uint32_t RepLength(const uint8_t* here, uint64_t position, uint32_t distance, uint32_t limit) const {
    if (!Reachable(position, distance) || limit < lzma::kMatchMinLength) return 0;
    const uint8_t* earlier = Earlier(here, distance);
    if (Load16(here) != Load16(earlier)) return 0;
    return ExtendMatch(here, earlier, lzma::kMatchMinLength, limit);
  }
  // Whether a match at position may reach back distance (zero-based) bytes.
  bool Reachable(uint64_t position, uint32_t distance) const {
    return distance < position + settings_.history && distance < settings_.dictionarySize;
  }
  // The byte distance (zero-based, Reachable) before here. A pass starts at most
  // kParserLag behind the finder's cursor and the window does not move during
  // it, so the finder still holds that byte.
  const uint8_t* Earlier(const uint8_t* here, uint32_t distance) const {
    assert(here - finder_.Oldest() > static_cast<ptrdiff_t>(distance));
    return here - distance - 1;
  }
  uint64_t StreamPosition(uint64_t position) const { return settings_.streamStart + position; }
  uint32_t PosState(uint64_t position) const { return static_cast<uint32_t>(StreamPosition(position)) & posMask_; }
  // The byte before here, as the literal coder's context: 0 at the stream's first byte.
  uint8_t PrevByte(const uint8_t* here, uint64_t position) const {
    return StreamPosition(position) > 0 ? here[-1] : 0;
  }

  // The match decisions in the serial coder's words; reps is the rep distances
  // before the decision.
  static void AddRep(lzma::CDecisionList& decisions, uint32_t rep, uint32_t length, const uint32_t* reps) {
    decisions.AddMatch(length, lzma::kFormRep0 + rep, reps[rep]);
  }
  static void AddShortRep(lzma::CDecisionList& decisions, const uint32_t* reps) {
    decisions.AddMatch(1, lzma::kFormRep0, reps[0]);
  }
  static void AddNewMatch(lzma::CDecisionList& decisions, uint32_t length, uint32_t distance) {
    decisions.AddMatch(length, lzma::kFormNewDistance, distance);
  }

  TSource& finder_;
  const lzma::CLzmaModel& model_;
  CParserSettings settings_;
  CDecisionPrices prices_;
  uint32_t posMask_;
  bool pricesMatches_;
  bool finished_ = false;
};

}  // namespace encoder
