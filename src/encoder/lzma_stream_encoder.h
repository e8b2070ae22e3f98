// The encoder of one stream, or of one group of a stream: a match finder and the
// parser the settings ask for, fed the input as it comes and turning it into
// decisions one parse pass at a time. Each pass's decisions go to a sink that
// codes them into the model the parser prices from, before the next pass starts,
// so the prices always follow the stream as it is coded. A pass covers at most a
// few thousand bytes, so the sink gets the decisions in bounded pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // to: up to a dictionary's worth, and not before the first byte primed.
  virtual void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) = 0;
};

class CStreamEncoder {
 public:
  // model is the one the sink codes into. history (historySize bytes, may be 0) is
  // what comes before the input in the stream; streamStart is the input's position
  // in the stream. The history is primed a MiB at a time (its last 4 MiB as deep
  // as a search goes, the rest cheaply), stopPriming (when given) polled before
  // each: once it says so (a stop, or the caller giving the stream up) the
  // priming ends, PrimingStopped() is true and the encoder is not to be used.
  // Throws std::bad_alloc when the finder's memory cannot be had.
  CStreamEncoder(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model, const uint8_t* history = nullptr,
                 size_t historySize = 0, uint64_t streamStart = 0, const std::function<bool()>& stopPriming = {});
  // The same with finder, made for settings.finder and kept by the caller for the
  // next stream: it is restarted first, so the bytes are those of a new finder.
  CStreamEncoder(const CStreamEncoderSettings& settings, CMatchFinder& finder, const lzma::CLzmaModel& model,
                 const uint8_t* history, size_t historySize, uint64_t streamStart,
                 const std::function<bool()>& stopPriming);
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
  bool PrimingStopped() const { return primingStopped_; }

 private:
  void Start(const CStreamEncoderSettings& settings, const lzma::CLzmaModel& model, const uint8_t* history,
             size_t historySize, uint64_t streamStart, const std::function<bool()>& stopPriming);
  bool CanParse() const;

  std::unique_ptr<CMatchFinder> ownFinder_;
  CMatchFinder* finder_;
  std::unique_ptr<CParser<CMatchFinder>> parser_;
  lzma::CDecisionList decisions_;
  uint64_t primed_ = 0;  // history bytes the finder holds before the input
  uint32_t dictionarySize_ = 0;
  uint64_t parsed_ = 0;
  bool finished_ = false;
  bool primingStopped_ = false;
};

}  // namespace encoder
