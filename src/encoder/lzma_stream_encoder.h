// The encoder of one stream, or of one group of a stream: a match finder and the
// parser the settings ask for, fed the input as it comes and turning it into
// decisions one parse pass at a time. Each pass's decisions go to a sink that
// codes them into the model the parser prices from, before the next pass starts,
// so the prices always follow the stream as it is coded. A pass covers at most a
// few thousand bytes, so the sink gets the decisions in bounded pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "encoder/match_finder.h"
#include "encoder/parser.h"
#include "lzma/decisions.h"
#include "lzma/lzma_model.h"

namespace encoder {

enum class EParserKind { kOptimal, kFast };

struct CStreamEncoderSettings {
  lzma::CModelShape shape;
  CMatchFinderSettings finder;  // its dictionary size and nice length serve the parser too
  EParserKind parser = EParserKind::kOptimal;
};

class IDecisionSink {
 public:
  virtual ~IDecisionSink() = default;
  // Codes one pass's decisions, which describe exactly the span's bytes (the
  // ones the parser passed); the span's history is what the parser may reach back
  // to: up to a dictionary's worth, and not before the first input byte.
  virtual void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) = 0;
};

class CStreamEncoder {
 public:
  // model is the one the sink codes into. Throws std::bad_alloc when the
  // finder's memory cannot be had.
  CStreamEncoder(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model);
  // The same with finder, made for settings.finder and kept by the caller for the
  // next stream: it is restarted first, so the bytes are those of a new finder.
  CStreamEncoder(const CStreamEncoderSettings& settings, CMatchFinder& finder, const lzma::CLzmaModel& model);
  ~CStreamEncoder();
  CStreamEncoder(const CStreamEncoder&) = delete;
  CStreamEncoder& operator=(const CStreamEncoder&) = delete;

  // Takes what the window has room for; returns how much that was. When it takes
  // nothing, Encode makes room.
  size_t Feed(const uint8_t* data, size_t size);
  // No more input comes.
  void Finish();
  bool Finished() const { return finished_; }

  // Parses passes into sink while the lookahead allows it, until at least budget
  // bytes have been parsed by this call. Returns how many were.
  uint64_t Encode(IDecisionSink& sink, uint64_t budget);
  // Every input byte has been parsed (after Finish).
  bool Done() const;
  // Input bytes parsed so far.
  uint64_t Position() const { return parsed_; }

 private:
  void Start(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model);
  bool CanParse() const;

  std::unique_ptr<CMatchFinder> ownFinder_;
  CMatchFinder* finder_;
  std::unique_ptr<CParser<CMatchFinder>> parser_;
  lzma::CDecisionList decisions_;
  uint32_t dictionarySize_ = 0;
  uint64_t parsed_ = 0;
  bool finished_ = false;
};

}  // namespace encoder
