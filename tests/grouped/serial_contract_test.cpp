// The serial coder against liblzma's decoder on decisions no encoder chose:
// seeded random literals, matches of every length to 273 at distances up to the
// dictionary's end, reps and short reps at any distance, in every form, cut into
// lists at random points; and the contract the coder checks where decisions
// enter it, against forged lists: outside the format's bounds, or not matching
// the input they claim to describe.
#include <gtest/gtest.h>
#include <lzma.h>

#include <random>
#include <string>
#include <vector>

#include "grouped/serial_coder.h"
#include "liblzma_raw_decode.h"

namespace grouped {
namespace {

using lzma::CDecisionList;
using lzma::CInputSpan;
using lzma::CModelShape;
using lzma::kFormKeptDistance;
using lzma::kFormNewDistance;
using lzma::kFormRep0;
using lzma::kMatchMaxLength;
using Bytes = std::vector<uint8_t>;

CInputSpan WholeOf(const Bytes& data) { return CInputSpan{data.data(), data.data(), data.data() + data.size()}; }

// Random decisions and the bytes they describe, built together.
struct CRandomStream {
  Bytes data;
  std::vector<CDecisionList> lists;
};

CRandomStream MakeRandomStream(uint32_t seed, size_t size, uint32_t dictionarySize) {
  std::mt19937 random(seed);
  const auto below = [&random](uint64_t bound) { return static_cast<uint32_t>(random() % bound); };
  CRandomStream made;
  Bytes& data = made.data;
  data.reserve(size + kMatchMaxLength);
  made.lists.emplace_back();
  uint32_t recent[4] = {0, 0, 0, 0};  // distances used lately, so that reps come up
  while (data.size() < size) {
    if (below(50) == 0) made.lists.emplace_back();  // a cut between two lists
    CDecisionList& list = made.lists.back();
    const uint64_t pos = data.size();
    if (pos == 0 || below(3) == 0) {
      // Runs of literals, sometimes long.
      for (uint32_t run = below(4) == 0 ? 1 + below(600) : 1; run > 0; run--) {
        data.push_back(static_cast<uint8_t>(below(4) == 0 ? random() : 'a' + below(3)));
        list.AddLiteral();
      }
      continue;
    }
    const uint64_t reach = std::min<uint64_t>(pos, dictionarySize);
    uint32_t distance;
    switch (below(5)) {
      case 0:
        distance = static_cast<uint32_t>(reach - 1);  // the dictionary's end, or the first byte
        break;
      case 1:
      case 2:
        distance = recent[below(4)];
        break;
      default:
        distance = below(reach);
        break;
    }
    if (distance >= reach) distance = below(reach);
    const uint32_t pick = below(8);
    const uint32_t length = pick == 0 ? 1 : pick == 1 ? kMatchMaxLength - below(3) : 2 + below(pick < 5 ? 16 : 272);
    const uint32_t form = below(kFormRep0 + 4);
    for (uint32_t i = 0; i < length; i++) data.push_back(data[data.size() - distance - 1]);
    list.AddMatch(length, form, distance);
    recent[below(4)] = distance;
  }
  return made;
}

lzma_options_lzma Options(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = dictionarySize;
  return options;
}

TEST(SerialCoder, RandomDecisionsDecodeWithLiblzma) {
  struct CShapeCase {
    uint32_t lc, lp, pb;
    uint32_t dictionarySize;
    bool endMarker;
  } const cases[] = {
      {3, 0, 2, 4096, false}, {0, 2, 0, 1 << 16, true}, {4, 0, 4, 1 << 12, true}, {1, 3, 1, 100000, false},
  };
  for (uint32_t seed = 1; seed <= 3; seed++) {
    for (const CShapeCase& c : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", lc" + std::to_string(c.lc) + " lp" + std::to_string(c.lp) +
                   " pb" + std::to_string(c.pb) + ", dictionary " + std::to_string(c.dictionarySize));
      const CRandomStream made = MakeRandomStream(seed, 400000, c.dictionarySize);
      CSerialCoder serial(CModelShape{c.lc, c.lp, c.pb}, c.dictionarySize);
      const uint8_t* here = made.data.data();
      for (const CDecisionList& list : made.lists) {
        CInputSpan span = WholeOf(made.data);
        span.data = here;
        ASSERT_EQ(serial.Code(span, list, &here), ESerialResult::kCoded);
      }
      ASSERT_EQ(here, made.data.data() + made.data.size());
      serial.Finish(c.endMarker);
      const Bytes decoded = DecodeWithLiblzma(serial.Output(), Options(c.lc, c.lp, c.pb, c.dictionarySize),
                                              made.data.size(), c.endMarker);
      EXPECT_TRUE(decoded == made.data);
    }
  }
}

// Takes what the coder drains and refuses once asked to.
class CCountingOutput final : public ISerialOutput {
 public:
  bool Take(std::vector<uint8_t>& bytes) override {
    if (refuse) return false;
    taken.insert(taken.end(), bytes.begin(), bytes.end());
    bytes.clear();
    return true;
  }
  Bytes taken;
  bool refuse = false;
};

TEST(SerialCoder, TheOutputIsDrainedInBoundedPieces) {
  // Random literals, in one list and so in one call: more than three drains' worth.
  std::mt19937 random(9);
  Bytes data(3 * CSerialCoder::kDrainSize + 12345);
  CDecisionList literals;
  for (uint8_t& byte : data) {
    byte = static_cast<uint8_t>(random());
    literals.AddLiteral();
  }
  CCountingOutput output;
  CSerialCoder serial(CModelShape{3, 0, 2}, 1 << 16, &output);
  const uint8_t* end = nullptr;
  ASSERT_EQ(serial.Code(WholeOf(data), literals, &end), ESerialResult::kCoded);
  EXPECT_LT(serial.Output().size(), CSerialCoder::kDrainSize);
  EXPECT_GT(output.taken.size(), 2 * CSerialCoder::kDrainSize);
  serial.Finish(true);
  Bytes stream = output.taken;
  stream.insert(stream.end(), serial.Output().begin(), serial.Output().end());
  EXPECT_TRUE(DecodeWithLiblzma(stream, Options(3, 0, 2, 1 << 16), data.size(), true) == data);

  CCountingOutput refusing;
  refusing.refuse = true;
  CSerialCoder stopped(CModelShape{3, 0, 2}, 1 << 16, &refusing);
  EXPECT_EQ(stopped.Code(WholeOf(data), literals, &end), ESerialResult::kOutputRefused);
  EXPECT_LT(end, data.data() + CSerialCoder::kDrainSize + 1);
}

TEST(SerialCoder, DecisionsOutsideTheContractAreRefused) {
  constexpr uint32_t kDictionary = 4096;
  const Bytes data(3 * kDictionary, 'x');
  struct CForgedCase {
    const char* what;
    uint32_t length;
    uint32_t form;
    uint32_t distance;
    size_t literalsFirst;
    bool kept;
  } const cases[] = {
      {"the dictionary's last byte", 10, kFormNewDistance, kDictionary - 1, 2 * kDictionary, true},
      {"the dictionary's size", 10, kFormNewDistance, kDictionary, 2 * kDictionary, false},
      {"far beyond the dictionary", 10, kFormNewDistance, 2 * kDictionary - 1, 2 * kDictionary, false},
      {"the first byte coded", 3, kFormRep0 + 2, 99, 100, true},
      {"before the first byte coded", 3, kFormNewDistance, 100, 100, false},
      {"at the first position", 1, kFormRep0, 0, 0, false},
      {"length 0", 0, kFormNewDistance, 0, 100, false},
      {"length 273", kMatchMaxLength, kFormKeptDistance, 0, 100, true},
      {"length 274", kMatchMaxLength + 1, kFormNewDistance, 0, 100, false},
      {"no such form", 5, kFormRep0 + 4, 0, 100, false},
  };
  for (const CForgedCase& c : cases) {
    SCOPED_TRACE(c.what);
    CDecisionList decisions;
    for (size_t i = 0; i < c.literalsFirst; i++) decisions.AddLiteral();
    decisions.AddMatch(c.length, c.form, c.distance);
    CSerialCoder serial(CModelShape{3, 0, 2}, kDictionary);
    const uint8_t* end = nullptr;
    const ESerialResult result = serial.Code(WholeOf(data), decisions, &end);
    EXPECT_EQ(result, c.kept ? ESerialResult::kCoded : ESerialResult::kBrokenContract);
    // A refused match codes nothing: the coder stops at the byte it starts at.
    EXPECT_EQ(end, data.data() + c.literalsFirst + (c.kept ? c.length : 0));
  }
}

TEST(SerialCoder, DecisionsThatDoNotMatchTheInputAreRefused) {
  // 100 bytes of history, then the same 100 bytes again but for the one at 150.
  constexpr size_t kStart = 100;
  std::mt19937 random(3);
  Bytes bytes(kStart);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  bytes[150] = static_cast<uint8_t>(bytes[50] ^ 0x55);
  constexpr uint32_t kCopy = kStart - 1;  // the distance at which the second half repeats the first
  struct CMismatchCase {
    const char* what;
    uint32_t lead;  // the length of a match at kCopy coded first from kStart
    size_t history, end;  // of the span the decisions are coded from
    uint32_t literals, length, form, distance;  // literals, then the match unless length is 0
    bool whole;  // coded as describing the span exactly
    bool kept;
    size_t codedTo;
  } const cases[] = {
      {"a match that repeats its bytes", 0, 0, 200, 0, 50, kFormNewDistance, kCopy, false, true, 150},
      {"a match whose last byte differs", 0, 0, 200, 0, 51, kFormNewDistance, kCopy, false, false, 100},
      {"a rep whose bytes differ", 0, 0, 200, 0, 4, kFormRep0, 5, false, false, 100},
      {"a short rep whose byte is not the input's", 50, 0, 200, 0, 1, kFormRep0, kCopy, false, false, 150},
      {"a literal whose match byte is in the history", 50, 50, 200, 1, 0, 0, 0, false, true, 151},
      {"a literal whose match byte is before the history", 50, 51, 200, 1, 0, 0, 0, false, false, 150},
      {"a match reaching before the history", 0, 1, 200, 0, 10, kFormNewDistance, kCopy, false, false, 100},
      {"a match ending at the span's end", 0, 0, 140, 0, 40, kFormNewDistance, kCopy, false, true, 140},
      {"a match past the span's end", 0, 0, 140, 0, 41, kFormNewDistance, kCopy, false, false, 100},
      {"literals past the span's end", 0, 0, 140, 41, 0, 0, 0, false, false, 100},
      {"decisions ending at the span's end", 0, 0, 140, 0, 40, kFormNewDistance, kCopy, true, true, 140},
      {"decisions ending short of the span", 0, 0, 140, 0, 39, kFormNewDistance, kCopy, true, false, 139},
  };
  for (const CMismatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    CSerialCoder serial(CModelShape{3, 0, 2}, 1 << 16, nullptr, kStart);
    const uint8_t* here = bytes.data() + kStart;
    if (c.lead > 0) {
      CDecisionList lead;
      lead.AddMatch(c.lead, kFormNewDistance, kCopy);
      ASSERT_EQ(serial.Code(CInputSpan{bytes.data(), here, bytes.data() + bytes.size()}, lead, &here),
                ESerialResult::kCoded);
    }
    CDecisionList decisions;
    for (uint32_t i = 0; i < c.literals; i++) decisions.AddLiteral();
    if (c.length > 0) decisions.AddMatch(c.length, c.form, c.distance);
    const CInputSpan span{bytes.data() + c.history, here, bytes.data() + c.end};
    const ESerialResult expected = c.kept ? ESerialResult::kCoded : ESerialResult::kBrokenContract;
    if (c.whole) {
      EXPECT_EQ(serial.CodeWhole(span, decisions), expected);
    } else {
      const uint8_t* end = nullptr;
      EXPECT_EQ(serial.Code(span, decisions, &end), expected);
      EXPECT_EQ(end, bytes.data() + c.codedTo);
    }
  }
}

}  // namespace
}  // namespace grouped
