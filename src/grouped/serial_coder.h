// Codes the decisions of all groups, in order, as one LZMA stream: one model, one
// range coder, one state and one set of rep distances from the first byte to the
// last. A group's decisions were made against its own fresh model: each is coded
// in the form the group's stream chose where the stream's history allows it, and
// otherwise in the form that history does allow: a match whose distance is one of
// the current four reps becomes that rep (unless the group kept a plain distance
// although it had it as a rep), a rep the history lacks a plain match, and a
// one-byte rep at any distance but the current first rep the literal it stands for.
// The stream decodes to exactly the bytes the decisions describe, whatever the
// groups were. Each decision is checked against the input before it is coded,
// since a finder's or parser's fault must never become a stream that decodes to
// other bytes, or one no decoder takes: lengths of 1 to 273, distances below the
// dictionary's size and below the bytes coded before the match, every byte inside
// the span the caller gives (a match's ones and a literal's match byte), and a
// match repeating the bytes at its distance. A literal is coded from the input
// byte itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzma/decision_coder.h"
#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "lzma/range_encoder.h"

namespace grouped {

// Takes the coded bytes out of the coder while it codes, so that they never pile up.
class ISerialOutput {
 public:
  // bytes is cleared by the callee once taken; false stops the coding.
  virtual bool Take(std::vector<uint8_t>& bytes) = 0;

 protected:
  ~ISerialOutput() = default;
};

enum class ESerialResult { kCoded, kBrokenContract, kOutputRefused, kStopRequested };

class CSerialCoder {
 public:
  // With output, the coded bytes go there each time kDrainSize of them are held;
  // without, they stay in Output(). position is the stream position of the first
  // byte coded: a group's worker follows its own decisions with a fresh model
  // from where its group starts, for the prices of the next ones.
  CSerialCoder(const lzma::CModelShape& shape, uint32_t dictionarySize, ISerialOutput* output = nullptr,
               uint64_t position = 0)
      : coder_(shape, position), dictionarySize_(dictionarySize), output_(output) {}

  // Polled each time the coding passes a MiB of input: true ends Code with
  // kStopRequested after the decision that passed it.
  void SetStopPoll(bool (*stopRequested)()) { stopRequested_ = stopRequested; }

  // The coded bytes held at most, beyond the ones of one decision.
  static constexpr size_t kDrainSize = size_t{1} << 20;

  // Codes decisions that describe the bytes from span.data on. *end gets the byte
  // after the last one coded. A decision that fails the check gives
  // kBrokenContract, and nothing of it is coded.
  ESerialResult Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions, const uint8_t** end);
  // The same for decisions that describe exactly the span's bytes: ending short of
  // span.end is a broken contract too.
  ESerialResult CodeWhole(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions);
  // Codes the end marker when asked; the range coder's last bytes stay in Output().
  void Finish(bool endMarker);

  // The bytes coded so far and not yet taken out.
  std::vector<uint8_t>& Output() { return coder_.Bits().Bytes(); }
  // The model after the decisions coded so far: what a parser prices the next ones from.
  const lzma::CLzmaModel& Model() const { return coder_.Model(); }

 private:
  bool Keeps(uint32_t word, uint32_t distance) const;
  bool LiteralsInInput(const lzma::CInputSpan& span, const uint8_t* here, uint32_t run) const;
  bool MatchByteInInput(const lzma::CInputSpan& span, const uint8_t* here) const;
  bool MatchInInput(const lzma::CInputSpan& span, const uint8_t* here, uint32_t word, uint32_t distance) const;
  bool Drained();
  bool Stopped();

  lzma::CDecisionCoder<lzma::CRangeEncoder> coder_;
  uint32_t dictionarySize_;
  ISerialOutput* output_;
  bool (*stopRequested_)() = nullptr;
  uint64_t polledMiB_ = 0;
};

}  // namespace grouped
