// The decisions of one group as the two stages pass them: a sequence of 32-bit
// words, either a run of literals (the high bit set, the run length below it; the
// bytes themselves stay in the input) or a match as two words: its length (1 to
// 273; 1 only where the group's parse used a one-byte rep) with the form the
// group's stream coded it in, and its zero-based distance back from the byte the
// match starts at. The form lets the serial coder keep the group's own choice
// wherever its history allows the same one, so a stream made of one group codes
// exactly as the library coded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lzma {

constexpr uint32_t kLiteralRunFlag = 0x80000000u;
constexpr uint32_t kLongestLiteralRun = kLiteralRunFlag - 1;

// How the group's stream coded a match.
enum EMatchForm : uint32_t {
  kFormNewDistance = 0,  // a distance that was none of the group's reps
  kFormKeptDistance,     // a plain distance although it was one of the group's reps
  kFormRep0,             // then rep 1, 2 and 3; a one-byte match is the short rep
};
constexpr uint32_t kMatchLengthBits = 9;
inline uint32_t MatchWord(uint32_t length, uint32_t form) { return length | (form << kMatchLengthBits); }
inline uint32_t MatchLength(uint32_t word) { return word & ((1u << kMatchLengthBits) - 1); }
inline uint32_t MatchForm(uint32_t word) { return word >> kMatchLengthBits; }

// Where a list of decisions lies in the input: they describe the bytes from data
// on, none at or past end; the bytes from history up to data are the ones the
// stream has just before data, all that a match may reach.
struct CInputSpan {
  const uint8_t* history;
  const uint8_t* data;
  const uint8_t* end;
};

class CDecisionList {
 public:
  void Clear() {
    words_.clear();
    lastWasRun_ = false;
  }

  void AddLiteral() {
    if (!words_.empty() && lastWasRun_ && words_.back() != (kLiteralRunFlag | kLongestLiteralRun)) {
      words_.back()++;
      return;
    }
    words_.push_back(kLiteralRunFlag | 1);
    lastWasRun_ = true;
  }
  void AddMatch(uint32_t length, uint32_t form, uint32_t distance) {
    words_.push_back(MatchWord(length, form));
    words_.push_back(distance);
    lastWasRun_ = false;
  }

  // The decisions of other after these (a literal run is not joined across).
  void Append(const CDecisionList& other) {
    words_.insert(words_.end(), other.words_.begin(), other.words_.end());
    lastWasRun_ = other.lastWasRun_ || (other.words_.empty() && lastWasRun_);
  }
  void Reserve(size_t words) { words_.reserve(words); }
  void Swap(CDecisionList& other) {
    words_.swap(other.words_);
    std::swap(lastWasRun_, other.lastWasRun_);
  }

  const std::vector<uint32_t>& Words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
  bool lastWasRun_ = false;
};

}  // namespace lzma
