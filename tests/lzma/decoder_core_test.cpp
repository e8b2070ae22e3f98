// The decoder core on streams forged symbol by symbol (with the project's range
// encoder and model, so any symbol can be written, valid or not): one row per way a
// stream can be refused, each beside the nearest stream that is valid; then the
// decoding in pieces of input and room, through a ring, against one call over all.
#include "lzma/decoder_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "liblzma_raw.h"
#include "lzma/lzma_model.h"
#include "lzma/range_encoder.h"
#include "test_data_generators.h"

namespace {

using namespace lzma;
using Bytes = std::vector<uint8_t>;

// Writes the symbols it is given as an LZMA stream would code them, and keeps the
// bytes they stand for (zeros where a symbol reaches outside them).
class CStreamForger {
 public:
  explicit CStreamForger(const CModelShape& shape = {}) : model_(shape) {}

  void Literal(uint8_t byte) {
    rc_.EncodeBit(&model_.p.isMatch[model_.state][PosState()], 0);
    Probability* probs = model_.LiteralCoder(history_.size(), history_.empty() ? 0 : history_.back());
    if (model_.state < kLiteralStateCount) {
      rc_.EncodeTree(probs, 8, byte);
    } else {
      WalkMatchedLiteral(byte, ByteBack(model_.reps[0]), [&](uint32_t index, uint32_t bit) { rc_.EncodeBit(&probs[index], bit); });
    }
    model_.state = StateAfterLiteral(model_.state);
    history_.push_back(byte);
  }
  void Literals(const Bytes& bytes) {
    for (uint8_t byte : bytes) Literal(byte);
  }
  // distance is zero-based, as the format codes it; kEndMarkerDistance is the marker.
  void Match(uint32_t length, uint32_t distance) {
    const uint32_t posState = PosState();
    rc_.EncodeBit(&model_.p.isMatch[model_.state][posState], 1);
    rc_.EncodeBit(&model_.p.isRep[model_.state], 0);
    rc_.EncodeLength(model_.p.matchLength, length, posState);
    const uint32_t slot = DistanceSlot(distance);
    rc_.EncodeTree(model_.p.distanceSlot[LengthState(length)], kDistanceSlotBits, slot);
    if (slot >= kFirstTreeSlot) {
      const uint32_t footerBits = SlotFooterBits(slot);
      const uint32_t footer = distance - SlotBase(slot);
      if (slot < kFirstDirectSlot) {
        rc_.EncodeReverseTree(&model_.p.distanceFooter[FooterTreeOffset(slot)], footerBits, footer);
      } else {
        rc_.EncodeDirectBits(footer >> kAlignBits, footerBits - kAlignBits);
        rc_.EncodeReverseTree(model_.p.align, kAlignBits, footer & ((1u << kAlignBits) - 1));
      }
    }
    if (distance == kEndMarkerDistance) return;
    model_.PushDistance(distance);
    model_.state = StateAfterMatch(model_.state);
    Repeat(length);
  }
  void EndMarker() { Match(kMatchMinLength, kEndMarkerDistance); }
  // The one-byte repeat of the first rep distance.
  void ShortRep() {
    const uint32_t posState = PosState();
    rc_.EncodeBit(&model_.p.isMatch[model_.state][posState], 1);
    rc_.EncodeBit(&model_.p.isRep[model_.state], 1);
    rc_.EncodeBit(&model_.p.isRepG0[model_.state], 0);
    rc_.EncodeBit(&model_.p.isRep0Long[model_.state][posState], 0);
    model_.state = StateAfterShortRep(model_.state);
    Repeat(1);
  }
  void Rep0(uint32_t length) {
    const uint32_t posState = PosState();
    rc_.EncodeBit(&model_.p.isMatch[model_.state][posState], 1);
    rc_.EncodeBit(&model_.p.isRep[model_.state], 1);
    rc_.EncodeBit(&model_.p.isRepG0[model_.state], 0);
    rc_.EncodeBit(&model_.p.isRep0Long[model_.state][posState], 1);
    rc_.EncodeLength(model_.p.repLength, length, posState);
    model_.state = StateAfterRep(model_.state);
    Repeat(length);
  }

  Bytes Finish() {
    rc_.Finish();
    return rc_.Bytes();
  }
  const Bytes& History() const { return history_; }

 private:
  uint32_t PosState() const { return model_.PosState(history_.size()); }
  uint8_t ByteBack(uint32_t distance) const {
    return distance < history_.size() ? history_[history_.size() - distance - 1] : 0;
  }
  void Repeat(uint32_t length) {
    for (uint32_t i = 0; i < length; i++) history_.push_back(ByteBack(model_.reps[0]));
  }

  CLzmaModel model_;
  CRangeEncoder rc_;
  Bytes history_;
};

struct CDecodeRun {
  EDecodeResult result;
  Bytes output;
  size_t consumed;
};

// One call over the whole input into room bytes.
CDecodeRun DecodeAll(const CModelShape& shape, uint32_t dictionarySize, const Bytes& stream, size_t room,
                     bool complete = true) {
  std::vector<Probability> probabilities(DecoderProbabilityCount(shape.lc, shape.lp));
  CDecoderCore decoder(shape, dictionarySize, probabilities.data());
  Bytes output(room);
  CDecoderWindow window{output.data(), output.size(), 0, output.size()};
  size_t consumed = 0;
  const EDecodeResult result = decoder.Decode(&window, stream.data(), stream.size(), complete, &consumed);
  output.resize(window.position);
  return {result, output, consumed};
}

struct ForgedCase {
  const char* name;
  uint32_t dictionarySize;
  std::function<void(CStreamForger&)> symbols;
  std::function<void(Bytes&)> damage;  // null: the stream as forged
  EDecodeResult expected;
  bool damagesTheSymbols = false;  // then what comes out before the refusal may differ
};

const Bytes kRandom = korvane_test::MakeRandomBytes(5000, 21);
Bytes First(size_t count) { return Bytes(kRandom.begin(), kRandom.begin() + count); }

// Every refusal, each beside the valid stream nearest to it, with room for one
// byte more than the forged ones.
TEST(DecoderCoreForged, RefusesEachDamageAndTakesItsNearestValidStream) {
  const ForgedCase cases[] = {
      {"valid: literals and a marker", 1 << 16, [](CStreamForger& f) { f.Literals(First(100)); f.EndMarker(); },
       nullptr, EDecodeResult::kEndMarker},
      {"a first byte other than zero", 1 << 16, [](CStreamForger& f) { f.Literals(First(100)); f.EndMarker(); },
       [](Bytes& s) { s[0] = 1; }, EDecodeResult::kDataError},
      {"fewer bytes than the range coder starts with", 1 << 16, [](CStreamForger& f) { f.Literals(First(1)); },
       [](Bytes& s) { s.resize(4); }, EDecodeResult::kDataError},
      {"cut inside the symbols", 1 << 16, [](CStreamForger& f) { f.Literals(First(2000)); f.EndMarker(); },
       [](Bytes& s) { s.resize(s.size() - 8); }, EDecodeResult::kDataError},
      {"valid: a match one byte inside the dictionary", 4096,
       [](CStreamForger& f) { f.Literals(First(4096)); f.Match(10, 4095); f.EndMarker(); }, nullptr,
       EDecodeResult::kEndMarker},
      {"a match as far back as the dictionary", 4096,
       [](CStreamForger& f) { f.Literals(First(5000)); f.Match(10, 4096); f.EndMarker(); }, nullptr,
       EDecodeResult::kDataError},
      {"a match beyond a dictionary under 4 KiB", 100,
       [](CStreamForger& f) { f.Literals(First(300)); f.Match(2, 100); f.EndMarker(); }, nullptr,
       EDecodeResult::kDataError},
      {"valid: a match back to the first byte", 1 << 16,
       [](CStreamForger& f) { f.Literals(First(10)); f.Match(273, 9); f.EndMarker(); }, nullptr,
       EDecodeResult::kEndMarker},
      {"a match before the first byte", 1 << 16,
       [](CStreamForger& f) { f.Literals(First(10)); f.Match(2, 10); f.EndMarker(); }, nullptr,
       EDecodeResult::kDataError},
      {"a match with the longest distance", 1 << 16,
       [](CStreamForger& f) { f.Literals(First(10)); f.Match(2, 0xFFFFFFFE); f.EndMarker(); }, nullptr,
       EDecodeResult::kDataError},
      {"valid: a run through the first rep", 1,
       [](CStreamForger& f) { f.Literal('a'); f.ShortRep(); f.Rep0(200); f.EndMarker(); }, nullptr,
       EDecodeResult::kEndMarker},
      {"a one-byte repeat at the first position", 1 << 16, [](CStreamForger& f) { f.ShortRep(); f.EndMarker(); },
       nullptr, EDecodeResult::kDataError},
      {"a repeat at the first position", 1 << 16, [](CStreamForger& f) { f.Rep0(5); f.EndMarker(); }, nullptr,
       EDecodeResult::kDataError},
      {"a marker the range coder does not end on", 1 << 16,
       [](CStreamForger& f) { f.Literals(First(100)); f.EndMarker(); }, [](Bytes& s) { s.back() ^= 0x40; },
       EDecodeResult::kDataError, true},
  };
  for (const ForgedCase& c : cases) {
    CStreamForger forger;
    c.symbols(forger);
    Bytes stream = forger.Finish();
    if (c.damage) c.damage(stream);
    const Bytes& history = forger.History();
    const CDecodeRun run = DecodeAll({}, c.dictionarySize, stream, history.size() + 1);
    EXPECT_EQ(run.result, c.expected) << c.name;
    if (!c.damagesTheSymbols) {
      // Nothing of the refused symbol comes out, and everything before it does.
      ASSERT_LE(run.output.size(), history.size()) << c.name;
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), history.begin())) << c.name;
    }
    if (c.expected == EDecodeResult::kEndMarker) {
      EXPECT_EQ(run.output, history) << c.name;
      EXPECT_EQ(run.consumed, stream.size()) << c.name;
    }
  }
}

// Bytes after the marker are left to the caller; with a known size the decoder
// stops at it and leaves the marker unread.
TEST(DecoderCoreForged, LeavesWhatFollowsTheMarkerOrTheKnownSize) {
  CStreamForger forger;
  forger.Literals(First(3000));
  forger.Match(200, 2000);
  forger.EndMarker();
  Bytes stream = forger.Finish();
  const size_t streamSize = stream.size();
  stream.insert(stream.end(), 7, 0);
  const CDecodeRun marked = DecodeAll({}, 1 << 16, stream, 10000);
  EXPECT_EQ(marked.result, EDecodeResult::kEndMarker);
  EXPECT_EQ(marked.consumed, streamSize);
  EXPECT_EQ(marked.output, forger.History());

  const CDecodeRun sized = DecodeAll({}, 1 << 16, stream, 3100);
  EXPECT_EQ(sized.result, EDecodeResult::kProgress);
  EXPECT_EQ(sized.output, Bytes(forger.History().begin(), forger.History().begin() + 3100));
  EXPECT_LT(sized.consumed, streamSize);
}

// Without the whole input the decoder takes no symbol that could need bytes not
// given yet, and waits.
TEST(DecoderCoreForged, WaitsForTheLookaheadUntilTheInputIsComplete) {
  CStreamForger forger;
  forger.Literals(First(30));
  forger.EndMarker();
  const Bytes stream = forger.Finish();
  ASSERT_LT(stream.size(), kDecoderLookahead);
  const CDecodeRun waiting = DecodeAll({}, 1 << 16, stream, 100, false);
  EXPECT_EQ(waiting.result, EDecodeResult::kProgress);
  EXPECT_EQ(waiting.consumed, 0u);
  EXPECT_TRUE(waiting.output.empty());
  EXPECT_EQ(DecodeAll({}, 1 << 16, stream, 100, true).result, EDecodeResult::kEndMarker);
}

// The widest literal contexts liblzma does not code: every form of symbol under
// lc 8, lp 4, pb 4.
TEST(DecoderCoreForged, DecodesTheWidestLiteralContexts) {
  const CModelShape shape{8, 4, 4};
  CStreamForger forger(shape);
  forger.Literals(First(3000));
  forger.Match(30, 2999);
  forger.Literals(First(17));
  forger.Rep0(273);
  forger.ShortRep();
  forger.Match(5, 0);
  forger.Literals(First(500));
  forger.EndMarker();
  const Bytes stream = forger.Finish();
  const CDecodeRun run = DecodeAll(shape, 1 << 12, stream, forger.History().size() + 1);
  EXPECT_EQ(run.result, EDecodeResult::kEndMarker);
  EXPECT_EQ(run.output, forger.History());
}

// A ring of exactly the dictionary, filled in pieces of input and room of many
// sizes (a match cut by the room goes on in the next call), gives the bytes one
// call over all of it gives.
TEST(DecoderCorePieces, RingAndPiecesGiveTheBytesOfOneCall) {
  const uint32_t kDictionary = 1 << 16;
  Bytes data;
  const Bytes text = korvane_test::MakeTextBytes(300000, 9);
  for (size_t i = 0; i < text.size(); i += 1000) {
    data.insert(data.end(), text.begin() + i, text.begin() + std::min(i + 1000, text.size()));
    // Repeats from just inside the dictionary, so the ring's source wraps.
    if (data.size() > kDictionary) data.insert(data.end(), data.end() - (kDictionary - 7), data.end() - (kDictionary - 307));
  }
  lzma_options_lzma options;
  ASSERT_FALSE(lzma_lzma_preset(&options, 6));
  options.dict_size = kDictionary;
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, UINT64_MAX);
  const CRawRun encoded = RunRawLiblzma(true, options, data, data.size() * 2);
  ASSERT_EQ(encoded.result, LZMA_STREAM_END);
  const Bytes& stream = encoded.output;
  const CModelShape shape{options.lc, options.lp, options.pb};

  const CDecodeRun whole = DecodeAll(shape, kDictionary, stream, data.size() + 1);
  EXPECT_EQ(whole.result, EDecodeResult::kEndMarker);
  EXPECT_TRUE(whole.output == data);
  for (const size_t step : {size_t{1}, size_t{7}, size_t{300}, size_t{65535}}) {
    std::vector<Probability> probabilities(DecoderProbabilityCount(shape.lc, shape.lp));
    CDecoderCore decoder(shape, kDictionary, probabilities.data());
    Bytes ring(kDictionary);
    Bytes output;
    CDecoderWindow window{ring.data(), ring.size(), 0, 0};
    size_t taken = 0;
    size_t given = 0;
    EDecodeResult result = EDecodeResult::kProgress;
    while (result == EDecodeResult::kProgress && output.size() <= data.size()) {
      if (window.position == ring.size()) window.position = 0;
      window.limit = std::min(ring.size(), window.position + step);
      given = std::min(stream.size(), std::max(given, taken + kDecoderLookahead + step));
      const size_t start = window.position;
      size_t consumed = 0;
      result = decoder.Decode(&window, stream.data() + taken, given - taken, given == stream.size(), &consumed);
      taken += consumed;
      output.insert(output.end(), ring.begin() + start, ring.begin() + window.position);
    }
    EXPECT_EQ(result, EDecodeResult::kEndMarker) << step;
    EXPECT_EQ(taken, stream.size()) << step;
    EXPECT_TRUE(output == data) << step;
    EXPECT_EQ(decoder.Decoded(), data.size()) << step;
  }
}

}  // namespace
