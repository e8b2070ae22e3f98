// The parse of one group: its parser reads the group's matches from the shared
// structure and its bytes from the input ring, and keeps its prices by walking
// its own decisions through a fresh model of its own, from the group's first
// byte. It parses in steps, each as far as the structure has built the group's
// records; whichever thread of the pool holds the group runs the next step.
#pragma once

#include <cstdint>
#include <memory>

#include "base/mirrored_ring.h"
#include "encoder/lzma_stream_encoder.h"
#include "encoder/parser.h"
#include "encoder/shared_match_reader.h"
#include "encoder/shared_matches.h"
#include "lzma/decisions.h"
#include "lzma/model_walk.h"

namespace grouped {

class CGroupParse {
 public:
  CGroupParse(const encoder::CStreamEncoderSettings& settings, const encoder::CSharedMatches& matches,
              const CMirroredRing& input);
  ~CGroupParse();
  CGroupParse(const CGroupParse&) = delete;
  CGroupParse& operator=(const CGroupParse&) = delete;

  // A new group of the positions [begin, end): a fresh parser and model.
  // Throws std::bad_alloc when the parser's tables cannot be had.
  void Start(uint64_t begin, uint64_t end);
  // Lowers the group's end to where the input ended, before the step that reaches it.
  void EndAt(uint64_t end);

  // Whether a step can parse anything with the records before readable (every
  // record of the group when readable is its end).
  bool CanStep(uint64_t readable) const;
  // Parses passes into decisions while the records before readable allow it,
  // until at least budget bytes are parsed. Returns how many were.
  uint64_t Step(uint64_t readable, uint64_t budget, lzma::CDecisionList& decisions);

  uint64_t Begin() const { return begin_; }
  uint64_t End() const { return end_; }
  // The first position not parsed yet.
  uint64_t Parsed() const { return parsed_; }
  bool Done() const { return Parsed() == end_; }

 private:
  using CReaderParser = encoder::CParser<encoder::CSharedMatchReader>;

  const encoder::CStreamEncoderSettings settings_;
  encoder::CSharedMatchReader reader_;
  std::unique_ptr<lzma::CModelWalk> walk_;  // the group's own model: the prices follow it
  std::unique_ptr<CReaderParser> parser_;
  lzma::CDecisionList pass_;
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  uint64_t parsed_ = 0;
};

}  // namespace grouped
