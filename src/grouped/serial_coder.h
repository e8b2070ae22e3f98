// Codes the decisions of all groups, in order, as one LZMA stream: one model, one
// range coder, one state and one set of rep distances from the first byte to the
// last. A group's decisions were made against its own fresh model: each is coded
// in the form the group's stream chose where the stream's history allows it, and
// otherwise in the form that history does allow: a match whose distance is one of
// the current four reps becomes that rep (unless the group kept a plain distance
// although it had it as a rep), a rep the history lacks a plain match, and a
// one-byte rep at any distance but the current first rep the literal it stands for.
// The stream decodes to exactly the bytes the decisions describe, whatever the
// groups were. Decisions enter under a contract the coder checks, since a broken
// one would make a stream no decoder takes: lengths of 1 to 273, distances below
// the dictionary's size and below the bytes coded before the match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "lzma/range_encoder.h"

namespace grouped {

// The stages speak the format's own vocabulary.
using namespace lzma;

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
  CSerialCoder(const CModelShape& shape, uint32_t dictionarySize, ISerialOutput* output = nullptr,
               uint64_t position = 0)
      : model_(shape), dictionarySize_(dictionarySize), output_(output), position_(position) {}

  // Polled each time the coding passes a MiB of input: true ends Code with
  // kStopRequested after the decision that passed it.
  void SetStopPoll(bool (*stopRequested)()) { stopRequested_ = stopRequested; }

  // The coded bytes held at most, beyond the ones of one decision.
  static constexpr size_t kDrainSize = size_t{1} << 20;

  // data is the first byte the decisions describe; the bytes of the stream before
  // it, up to a dictionary's worth, stay readable just before it. *end gets the
  // byte after the last one described. Nothing of a decision that breaks the
  // contract is coded.
  ESerialResult Code(const uint8_t* data, const CDecisionList& decisions, const uint8_t** end);
  // Codes the end marker when asked; the range coder's last bytes stay in Output().
  void Finish(bool endMarker);

  // The bytes coded so far and not yet taken out.
  std::vector<uint8_t>& Output() { return rc_.Bytes(); }
  // The model after the decisions coded so far: what a parser prices the next ones from.
  const CLzmaModel& Model() const { return model_; }

 private:
  // What RepFor gives for a match coded with its distance.
  static constexpr uint32_t kCodedAsDistance = 4;

  bool Keeps(uint32_t word, uint32_t distance) const;
  bool Drained();
  bool Stopped();
  void CodeLiteral(const uint8_t* here);
  uint32_t RepFor(uint32_t form, uint32_t distance) const;
  void CodeMatch(const uint8_t* here, uint32_t word, uint32_t distance);
  void CodeLength(CLengthModel& lengths, uint32_t length, uint32_t posState);
  void CodeDistance(uint32_t distance, uint32_t length);

  CLzmaModel model_;
  uint32_t dictionarySize_;
  ISerialOutput* output_;
  CRangeEncoder rc_;
  uint64_t position_;
  bool (*stopRequested_)() = nullptr;
  uint64_t polledMiB_ = 0;
};

}  // namespace grouped
