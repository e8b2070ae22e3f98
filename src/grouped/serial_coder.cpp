#include "grouped/serial_coder.h"

#include <cstddef>

#include "encoder/match_compare.h"

namespace grouped {

using namespace lzma;

ESerialResult CSerialCoder::Code(const CInputSpan& span, const CDecisionList& decisions, const uint8_t** end) {
  const std::vector<uint32_t>& words = decisions.Words();
  const uint8_t* here = span.data;
  // The first rep's distance is checked once here: every later one in this call
  // is a match's, checked against the span where the match starts.
  ESerialResult result = MatchByteInInput(span, here) ? ESerialResult::kCoded : ESerialResult::kBrokenContract;
  for (size_t i = 0; i < words.size() && result == ESerialResult::kCoded; i++) {
    const uint32_t word = words[i];
    if (word & kLiteralRunFlag) {
      uint32_t run = word & kLongestLiteralRun;
      if (!LiteralsInInput(span, here, run)) result = ESerialResult::kBrokenContract;
      for (; run > 0 && result == ESerialResult::kCoded; run--) {
        coder_.CodeLiteral(here++);
        if (!Drained()) result = ESerialResult::kOutputRefused;
        if (Stopped()) result = ESerialResult::kStopRequested;
      }
    } else if (i + 1 == words.size() || !Keeps(word, words[i + 1]) || !MatchInInput(span, here, word, words[i + 1])) {
      result = ESerialResult::kBrokenContract;
    } else {
      coder_.CodeMatch(here, word, words[++i]);
      here += MatchLength(word);
      if (!Drained()) result = ESerialResult::kOutputRefused;
      if (Stopped()) result = ESerialResult::kStopRequested;
    }
  }
  *end = here;
  return result;
}

ESerialResult CSerialCoder::CodeWhole(const CInputSpan& span, const CDecisionList& decisions) {
  const uint8_t* end = nullptr;
  const ESerialResult result = Code(span, decisions, &end);
  return result == ESerialResult::kCoded && end != span.end ? ESerialResult::kBrokenContract : result;
}

// The format's bounds of a match: its length and form, and a distance the
// decoder reaches.
bool CSerialCoder::Keeps(uint32_t word, uint32_t distance) const {
  const uint32_t length = MatchLength(word);
  return length >= 1 && length <= kMatchMaxLength && MatchForm(word) <= kFormRep0 + 3 &&
         distance < dictionarySize_ && distance < coder_.Position();
}

// The check against the input: the three below hold for every decision a sound
// finder and parser make. perf/decision_check measures what they cost.

// A run of literals ends inside the span.
bool CSerialCoder::LiteralsInInput(const CInputSpan& span, const uint8_t* here, uint32_t run) const {
  return run <= static_cast<size_t>(span.end - here);
}

// A literal after a match (or a one-byte match coded as a literal) is coded
// against the byte at the first rep's distance, which must be in the span.
bool CSerialCoder::MatchByteInInput(const CInputSpan& span, const uint8_t* here) const {
  const CLzmaModel& model = coder_.Model();
  return model.state < kLiteralStateCount || static_cast<size_t>(here - span.history) > model.reps[0];
}

// A match ends inside the span, reaches back no farther than its history, and
// repeats the bytes at its distance.
bool CSerialCoder::MatchInInput(const CInputSpan& span, const uint8_t* here, uint32_t word, uint32_t distance) const {
  const uint32_t length = MatchLength(word);
  if (length > static_cast<size_t>(span.end - here) || distance >= static_cast<size_t>(here - span.history)) {
    return false;
  }
  return encoder::ExtendMatch(here, here - distance - 1, 0, length) == length;
}

bool CSerialCoder::Drained() {
  std::vector<uint8_t>& bytes = Output();
  return !output_ || bytes.size() < kDrainSize || output_->Take(bytes);
}

bool CSerialCoder::Stopped() {
  const uint64_t mib = coder_.Position() >> 20;
  if (!stopRequested_ || mib == polledMiB_) return false;
  polledMiB_ = mib;
  return stopRequested_();
}

void CSerialCoder::Finish(bool endMarker) {
  if (endMarker) coder_.CodeEndMarker();
  coder_.Bits().Finish();
}

}  // namespace grouped
