// The parser of the fast mode: one search per position and a lazy look one byte
// ahead. At each position it takes the longest rep or match unless a rep nearly
// as long is there (reps are cheap), a shorter match at a far nearer distance
// is almost as long, or the next position starts a better match, in which case
// the byte goes as a literal (or as a short rep when that prices lower) and the
// next position's matches serve the next call.
#pragma once

#include <cstdint>

#include "encoder/parser.h"

namespace encoder {

template <class TSource>
class CFastParser final : public CParser<TSource> {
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
  // It prices literals and short reps only: no table needs refreshing.
  CFastParser(TSource& finder, const lzma::CLzmaModel& model, const CParserSettings& settings)
      : Base(finder, model, settings, false) {}

  void Parse(lzma::CDecisionList& decisions) override;
  // One position behind the finder while the next position's matches are held.
  const uint8_t* Cursor() const override { return finder_.Cursor() - (held_ ? 1 : 0); }
  uint32_t Ahead() const override { return finder_.Available() + (held_ ? 1 : 0); }

 private:
  uint32_t BestRep(const uint8_t* here, uint64_t position, uint32_t ahead, uint32_t* length) const;
  // True when the matches at the next position make the one here a worse choice
  // than a literal first.
  bool NextIsBetter(const uint8_t* here, uint64_t position, uint32_t ahead, uint32_t length, uint32_t distance);
  void AddLiteralOrShortRep(const uint8_t* here, uint64_t position, lzma::CDecisionList& decisions) const;

  CMatch matches_[kMaxMatches];
  CMatch next_[kMaxMatches];
  uint32_t nextCount_ = 0;
  bool held_ = false;  // next_ holds the matches of Cursor()
};

}  // namespace encoder
