#include "grouped/group_parse.h"

#include <algorithm>
#include <cassert>

#include "encoder/fast_parser.h"
#include "encoder/optimal_parser.h"

namespace grouped {

CGroupParse::CGroupParse(const encoder::CStreamEncoderSettings& settings, const encoder::CSharedMatches& matches,
                         const CMirroredRing& input)
    : settings_(settings), reader_(matches, input, settings.finder.dictionarySize) {}

CGroupParse::~CGroupParse() = default;

void CGroupParse::Start(uint64_t begin, uint64_t end) {
  parser_.reset();
  walk_.reset(new lzma::CModelWalk(settings_.shape, settings_.finder.dictionarySize, begin));
  begin_ = begin;
  end_ = end;
  parsed_ = begin;
  reader_.Start(begin, end);
  encoder::CParserSettings parser;
  parser.posBits = settings_.shape.pb;
  parser.dictionarySize = settings_.finder.dictionarySize;
  parser.niceLength = settings_.finder.niceLength;
  parser.streamStart = begin;
  // Every byte before the group is history its matches and reps may reach, as
  // far as the dictionary allows.
  parser.history = begin;
  if (settings_.parser == encoder::EParserKind::kFast) {
    parser_.reset(new encoder::CFastParser<encoder::CSharedMatchReader>(reader_, walk_->Model(), parser));
  } else {
    parser_.reset(new encoder::COptimalParser<encoder::CSharedMatchReader>(reader_, walk_->Model(), parser));
  }
  // The group's end is its input's end from the first pass on.
  parser_->SetFinished();
}

void CGroupParse::EndAt(uint64_t end) {
  assert(end >= Parsed() && end <= end_);
  end_ = end;
  reader_.EndAt(end);
}

bool CGroupParse::CanStep(uint64_t readable) const {
  const uint64_t parsed = Parsed();
  if (parsed >= end_) return false;
  // Short of the end, a pass needs every record it may read built.
  return readable == end_ || readable - parsed >= encoder::kPassReach;
}

uint64_t CGroupParse::Step(uint64_t readable, uint64_t budget, lzma::CDecisionList& decisions) {
  reader_.SetReadable(readable);
  const uint64_t first = Parsed();
  while (Parsed() - first < budget && CanStep(readable)) {
    const uint64_t from = Parsed();
    const uint8_t* data = parser_->Cursor();
    const uint8_t* history = data - std::min<uint64_t>(from, settings_.finder.dictionarySize);
    const uint32_t ahead = parser_->Ahead();
    pass_.Clear();
    parser_->Parse(pass_);
    const uint32_t passed = ahead - parser_->Ahead();
    walk_->Walk(lzma::CInputSpan{history, data, data + passed}, pass_);
    parser_->NoteCoded(pass_);
    decisions.Append(pass_);
    parsed_ += passed;
  }
  return Parsed() - first;
}

}  // namespace grouped
