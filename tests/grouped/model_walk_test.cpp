// The walk that only moves the model against the serial coder that codes the
// same decisions: after any list (literals, every match form, short reps,
// one-byte matches off the first rep, every length coder, distances of every
// slot kind, lists cut anywhere, streams starting mid-way) both hold the same
// state, reps and probabilities, and a parse priced from the walk makes the
// same decisions as one priced from the serial coder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder/lzma_stream_encoder.h"
#include "grouped/serial_coder.h"
#include "lzma/model_walk.h"
#include "test_data_generators.h"

namespace grouped {
namespace {

using lzma::CDecisionList;
using lzma::CInputSpan;
using lzma::CLzmaModel;
using lzma::CModelShape;
using lzma::CModelWalk;
using lzma::kFormKeptDistance;
using lzma::kFormNewDistance;
using lzma::kFormRep0;
using lzma::kMatchMaxLength;
using Bytes = std::vector<uint8_t>;

// Where two models first differ, or "" when they are the same.
std::string ModelDifference(const CLzmaModel& walked, const CLzmaModel& coded, const CModelShape& shape) {
  // The checks run from the cheapest to the widest and stop at the first difference, so a returned
  // name says nothing about the parts after it.
  if (walked.state != coded.state) return "state";
  if (!std::equal(walked.reps, walked.reps + 4, coded.reps)) return "reps";
  if (std::memcmp(&walked.p, &coded.p, sizeof walked.p) != 0) return "probabilities of the matches";
  // Every position value under lp and every previous byte is tried, which reaches each literal
  // coder of the shape. Previous bytes that share a context reach the same coder again: with lc 3
  // and lp 0, the 256 bytes lead to 8 coders, each compared 32 times.
  for (uint32_t position = 0; position < (1u << shape.lp); position++) {
    for (uint32_t prevByte = 0; prevByte < 256; prevByte++) {
      const uint8_t prev = static_cast<uint8_t>(prevByte);
      if (std::memcmp(walked.LiteralCoder(position, prev), coded.LiteralCoder(position, prev),
                      lzma::kLiteralCoderSize * sizeof(lzma::Probability)) != 0) {
        return "literal coder " + std::to_string(position) + "/" + std::to_string(prevByte);
      }
    }
  }
  return "";
}

// One step of a fixture: count random literals, a match of length, form and
// distance (its bytes copied), or a cut between two lists.
struct CStep {
  enum EKind { kLiterals, kMatch, kCut } kind;
  uint32_t count;  // literals, or the match's length
  uint32_t form;
  // Zero-based, so 0 repeats the byte just before. Literals and cuts leave it and the form at 0.
  uint32_t distance;
};

CStep Literals(uint32_t count) { return CStep{CStep::kLiterals, count, 0, 0}; }
CStep Match(uint32_t length, uint32_t form, uint32_t distance) { return CStep{CStep::kMatch, length, form, distance}; }
CStep Cut() { return CStep{CStep::kCut, 0, 0, 0}; }

// The bytes a fixture describes (after history random bytes) and its lists,
// each with the offset its bytes start at.
struct CFixture {
  Bytes data;
  std::vector<CDecisionList> lists;
  // Runs parallel to lists: list i describes the bytes from starts[i] up to starts[i + 1], and the
  // last list those up to the end of data.
  std::vector<size_t> starts;
};

// Turns the steps into bytes and decisions side by side, so each list describes exactly its
// stretch of data. The fixed seed gives the same bytes on each run. A match needs more than
// distance bytes before it, from the history or earlier steps, or the copy would index before the
// data.
CFixture Build(size_t history, const std::vector<CStep>& steps) {
  std::mt19937 random(7);
  CFixture fixture;
  Bytes& data = fixture.data;
  for (size_t i = 0; i < history; i++) data.push_back(static_cast<uint8_t>(random()));
  // The first list is open before any step, so back() is valid at once. A cut with nothing after
  // the previous one leaves an empty list, whose start equals the next one's.
  fixture.lists.emplace_back();
  fixture.starts.push_back(data.size());
  for (const CStep& step : steps) {
    // Taken anew for each step, because a cut appends to lists and may move its elements.
    CDecisionList& list = fixture.lists.back();
    switch (step.kind) {
      case CStep::kLiterals:
        for (uint32_t i = 0; i < step.count; i++) {
          data.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() : 'a' + random() % 3));
          list.AddLiteral();
        }
        break;
      case CStep::kMatch:
        // One byte at a time, since a match may overlap its own output: length 100 at distance 3
        // repeats the last four bytes 25 times, reading bytes this loop has just added.
        for (uint32_t i = 0; i < step.count; i++) data.push_back(data[data.size() - step.distance - 1]);
        list.AddMatch(step.count, step.form, step.distance);
        break;
      case CStep::kCut:
        fixture.lists.emplace_back();
        fixture.starts.push_back(data.size());
        break;
    }
  }
  return fixture;
}

// Feeds each list to a serial coder and a walk that began alike, and compares the whole models
// after each list rather than only at the end, so a failure points to the list where they parted.
TEST(ModelWalk, LeavesTheModelTheSerialCoderLeaves) {
  // The number added to it picks the rep the form names, while the distance is given apart and
  // need not be that rep's: one case asks for kRep0 at distance 20 right after matches at distance
  // 9.
  constexpr uint32_t kRep0 = kFormRep0;
  struct CWalkCase {
    const char* what;
    CModelShape shape;
    size_t history;  // bytes before the first list, which is at this stream position
    std::vector<CStep> steps;
  } const cases[] = {
      {"literals only", {3, 0, 2}, 0, {Literals(5000)}},
      {"literals under every literal context", {4, 4, 4}, 0, {Literals(3000)}},
      {"a literal after every kind of match",
       {3, 0, 2},
       0,
       {Literals(300), Match(10, kFormNewDistance, 37), Literals(3), Match(4, kRep0, 37), Literals(1),
        Match(1, kRep0, 37), Literals(2)}},
      {"every rep, in its own form and in others",
       {3, 0, 2},
       0,
       {Literals(400), Match(5, kFormNewDistance, 11), Match(6, kFormNewDistance, 22), Match(7, kFormNewDistance, 33),
        Match(8, kFormNewDistance, 44), Match(4, kRep0 + 3, 11), Match(4, kRep0 + 2, 22), Match(4, kRep0 + 1, 44),
        Match(4, kRep0, 44), Match(3, kRep0 + 3, 33), Match(3, kFormNewDistance, 22), Match(3, kRep0 + 1, 123)}},
      {"a distance kept plain although it is a rep",
       {3, 0, 2},
       0,
       {Literals(200), Match(9, kFormNewDistance, 50), Literals(1), Match(9, kFormKeptDistance, 50)}},
      {"short reps and one-byte matches off the first rep",
       {3, 0, 2},
       0,
       {Literals(100), Match(5, kFormNewDistance, 9), Match(1, kRep0, 9), Match(1, kRep0, 9), Match(1, kRep0, 20),
        Literals(2), Match(1, kRep0 + 2, 30)}},
      {"lengths of every length coder",
       {3, 0, 2},
       0,
       {Literals(600), Match(2, kFormNewDistance, 300), Match(9, kFormNewDistance, 100), Match(10, kRep0, 100),
        Match(17, kFormNewDistance, 200), Match(18, kRep0 + 1, 100), Match(kMatchMaxLength, kFormNewDistance, 500),
        Match(kMatchMaxLength, kRep0, 500), Match(100, kFormNewDistance, 3), Literals(20)}},
      {"distances of every slot kind",
       {3, 0, 2},
       0,
       {Literals(1 << 16), Match(2, kFormNewDistance, 0), Match(3, kFormNewDistance, 3), Match(4, kFormNewDistance, 5),
        Match(5, kFormNewDistance, 100), Match(6, kFormNewDistance, 4000), Match(7, kFormNewDistance, 9000),
        Match(8, kFormNewDistance, 60000), Match(9, kFormNewDistance, 65535)}},
      {"a stream starting mid-way, in lists cut anywhere",
       {0, 2, 4},
       12345,
       {Literals(1), Cut(), Match(20, kFormNewDistance, 12000), Cut(), Cut(), Literals(77), Match(3, kRep0, 12000),
        Cut(), Match(1, kRep0, 12000), Match(40, kFormNewDistance, 12344), Cut(), Literals(2)}},
  };
  // Larger than any fixture here, so no distance in the cases is limited by the dictionary.
  constexpr uint32_t kDictionary = 1u << 20;
  for (const CWalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CFixture fixture = Build(c.history, c.steps);
    // Both start at the same stream position, since the position selects probabilities: from 12345
    // under pb 4 the first position state is 12345 % 16 = 9.
    CSerialCoder serial(c.shape, kDictionary, nullptr, c.history);
    CModelWalk walk(c.shape, kDictionary, c.history);
    for (size_t i = 0; i < fixture.lists.size(); i++) {
      const uint8_t* data = fixture.data.data();
      // In the last case the starts are 12345, 12346, 12366, 12366, 12446 and 12487, so the third
      // list gets an empty span and must leave both models as they were.
      const size_t end = i + 1 < fixture.lists.size() ? fixture.starts[i + 1] : fixture.data.size();
      const CInputSpan span{data, data + fixture.starts[i], data + end};
      // Fatal on failure: once the serial coder refuses a list, its model is no longer a reference
      // for the walk.
      ASSERT_EQ(serial.CodeWhole(span, fixture.lists[i]), ESerialResult::kCoded);
      walk.Walk(span, fixture.lists[i]);
      EXPECT_EQ(ModelDifference(walk.Model(), serial.Model(), c.shape), "") << "after list " << i;
    }
  }
}

// Each pass into a serial coder and a walk, the parser priced from one of them.
class CTwinSink final : public encoder::IDecisionSink {
 public:
  CTwinSink(const CModelShape& shape, uint32_t dictionarySize)
      : serial_(shape, dictionarySize), walk_(shape, dictionarySize) {}
  // Both models advance on every pass, whichever one the parser is priced from, and the decisions
  // are gathered into one list so that two runs can be compared whole.
  void Code(const CInputSpan& span, const CDecisionList& decisions) override {
    EXPECT_EQ(serial_.CodeWhole(span, decisions), ESerialResult::kCoded);
    walk_.Walk(span, decisions);
    all_.Append(decisions);
  }
  const CLzmaModel& SerialModel() const { return serial_.Model(); }
  const CLzmaModel& WalkModel() const { return walk_.Model(); }
  const CDecisionList& All() const { return all_; }

 private:
  CSerialCoder serial_;
  CModelWalk walk_;
  CDecisionList all_;
};

// Encodes the same input twice, once priced from each kind of model. Each pass moves the model
// that prices the next, so a walk that strayed could change later decisions as well as the final
// probabilities.
TEST(ModelWalk, PricesAParseAsTheSerialCoderDoes) {
  constexpr uint32_t kDictionary = 1u << 16;
  const Bytes input = korvane_test::MakeTextBytes(400000, 11);
  for (const encoder::EParserKind parser : {encoder::EParserKind::kOptimal, encoder::EParserKind::kFast}) {
    SCOPED_TRACE(parser == encoder::EParserKind::kOptimal ? "optimal" : "fast");
    encoder::CStreamEncoderSettings settings;
    settings.shape = {3, 0, 2};
    settings.finder = {encoder::EFinderKind::kBinaryTree4, kDictionary, 64, 0};
    settings.parser = parser;
    // Declared before the encoders, so the models they are given outlive them.
    CTwinSink fromSerial(settings.shape, kDictionary);
    CTwinSink fromWalk(settings.shape, kDictionary);
    encoder::CStreamEncoder bySerial(settings, fromSerial.SerialModel());
    encoder::CStreamEncoder byWalk(settings, fromWalk.WalkModel());
    for (encoder::CStreamEncoder* encoder : {&bySerial, &byWalk}) {
      // Each encoder must code into the sink whose model it was given, or its prices would come
      // from a model its own decisions never move.
      CTwinSink& sink = encoder == &bySerial ? fromSerial : fromWalk;
      size_t fed = 0;
      while (!encoder->Done()) {
        // Feed may take fewer bytes than it is offered, so the count it returns decides where the
        // next round goes on.
        if (fed < input.size()) fed += encoder->Feed(input.data() + fed, input.size() - fed);
        // Finish is called once, after the last byte is fed; the loop then goes on encoding until
        // the encoder is done.
        if (fed == input.size() && !encoder->Finished()) encoder->Finish();
        encoder->Encode(sink, UINT64_MAX);
      }
    }
    // Compared as a plain truth value, so a failure does not print two very long lists.
    EXPECT_TRUE(fromSerial.All().Words() == fromWalk.All().Words());
    // Crosses the two runs: the walk that priced one against the serial coder that priced the
    // other.
    EXPECT_EQ(ModelDifference(fromWalk.WalkModel(), fromSerial.SerialModel(), settings.shape), "");
  }
}

}  // namespace
}  // namespace grouped
