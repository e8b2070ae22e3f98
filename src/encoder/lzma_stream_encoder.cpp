/*
 * Drives one stream through a match finder and the parser built over it. Feed puts input into the
 * finder's window, Encode runs parse passes, and Finish tells the parser that the lookahead may
 * now run down to nothing. parsed_ counts the bytes the passes covered and bounds how much history
 * a sink is shown. A caller alternates Feed and Encode, then calls Finish and encodes until Done.
 */
#include "encoder/lzma_stream_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "encoder/fast_parser.h"
#include "encoder/optimal_parser.h"

namespace encoder {

namespace {

std::unique_ptr<CParser<CMatchFinder>> MakeParser(EParserKind kind, CMatchFinder& finder,
                                                  const lzma::CLzmaModel& model, const CParserSettings& settings) {
  if (kind == EParserKind::kFast) return std::make_unique<CFastParser<CMatchFinder>>(finder, model, settings);
  return std::make_unique<COptimalParser<CMatchFinder>>(finder, model, settings);
}

}  // namespace

// ownFinder_ is declared before finder_ and parser_, so it exists when its pointer is taken and
// outlives the parser.
CStreamEncoder::CStreamEncoder(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model)
    : ownFinder_(CreateMatchFinder(settings.finder)), finder_(ownFinder_.get()) {
  Start(settings, model);
}

CStreamEncoder::CStreamEncoder(const CStreamEncoderSettings& settings, CMatchFinder& finder,
                               const lzma::CLzmaModel& model)
    : finder_(&finder) {
  finder_->Restart();
  Start(settings, model);
}

void CStreamEncoder::Start(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model) {
  CParserSettings parserSettings;
  parserSettings.posBits = settings.shape.pb;
  parserSettings.dictionarySize = settings.finder.dictionarySize;
  parserSettings.niceLength = settings.finder.niceLength;
  dictionarySize_ = settings.finder.dictionarySize;
  parser_ = MakeParser(settings.parser, *finder_, model, parserSettings);
}

CStreamEncoder::~CStreamEncoder() = default;

size_t CStreamEncoder::Feed(const uint8_t* data, size_t size) { return finder_->Feed(data, size); }

void CStreamEncoder::Finish() {
  parser_->SetFinished();
  finished_ = true;
}

bool CStreamEncoder::CanParse() const {
  // A pass searches at most one position past its first before it checks again.
  return finished_ ? parser_->Ahead() > 0 : parser_->Ahead() > lzma::kMatchMaxLength;
}

bool CStreamEncoder::Done() const { return finished_ && parser_->Ahead() == 0; }

uint64_t CStreamEncoder::Encode(IDecisionSink& sink, uint64_t budget) {
  const uint64_t first = parsed_;
  // The budget is checked between passes only, so a budget of 1 still runs a whole pass.
  while (parsed_ - first < budget && CanParse()) {
    const uint8_t* data = parser_->Cursor();
    assert(data <= finder_->Cursor() && finder_->Cursor() - data <= static_cast<ptrdiff_t>(kParserLag));
    // With a dictionary of 8 bytes, history starts 3 bytes back after 3 parsed bytes and 8 back
    // after 10.
    const uint8_t* history = data - std::min<uint64_t>(parsed_, dictionarySize_);
    assert(history >= finder_->Oldest());
    const uint32_t ahead = parser_->Ahead();
    decisions_.Clear();
    parser_->Parse(decisions_);
    const uint32_t passed = ahead - parser_->Ahead();
    sink.Code(lzma::CInputSpan{history, data, data + passed}, decisions_);
    parser_->NoteCoded(decisions_);
    parsed_ += passed;
  }
  return parsed_ - first;
}

}  // namespace encoder
