// The decoder of decisions and the serial coder against liblzma: decisions read out
// of liblzma's group streams and coded again as one stream must decode, with
// liblzma's own raw decoder, to the input; one group must code as liblzma coded it.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <string>
#include <vector>

#include "decision_decoder.h"
#include "grouped/serial_coder.h"
#include "liblzma_raw_decode.h"
#include "test_data_generators.h"

namespace grouped {
namespace {

using Bytes = std::vector<uint8_t>;

// Text with long repeats, random stretches and runs, so matches, reps, short reps
// and literals after matches all occur.
Bytes MixedData(size_t size, uint32_t seed) {
  const Bytes text = korvane_test::MakeTextBytes(size / 2, seed);
  const Bytes noise = korvane_test::MakeRandomBytes(size / 8, seed + 1);
  Bytes data;
  while (data.size() < size) {
    data.insert(data.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(std::min(text.size(), size / 3)));
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), 3000, static_cast<uint8_t>(data.size()));
  }
  data.resize(size);
  return data;
}

void ExpectCoded(CSerialCoder& serial, const CInputSpan& span, const CDecisionList& decisions) {
  EXPECT_EQ(serial.CodeWhole(span, decisions), ESerialResult::kCoded);
}

lzma_options_lzma Options(const CModelShape& shape, uint32_t dictionarySize) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.lc = shape.lc;
  options.lp = shape.lp;
  options.pb = shape.pb;
  options.dict_size = dictionarySize;
  return options;
}

Bytes Code(const lzma_filter* filters, const uint8_t* data, size_t size) {
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
  Bytes coded(size + size / 2 + 1024);
  stream.next_in = data;
  stream.avail_in = size;
  stream.next_out = coded.data();
  stream.avail_out = coded.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  coded.resize(stream.total_out);
  lzma_end(&stream);
  return coded;
}

// The group's raw LZMA1 stream, primed with the priming bytes before it.
Bytes CodeGroup(const CModelShape& shape, uint32_t dictionarySize, const CGroupView& group) {
  lzma_options_lzma options = Options(shape, dictionarySize);
  options.preset_dict = group.primed ? group.data - group.primed : nullptr;
  options.preset_dict_size = static_cast<uint32_t>(group.primed);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return Code(filters, group.data, group.size);
}

struct GroupingCase {
  const char* name;
  CModelShape shape;
  uint32_t dictionarySize;
  size_t groupSize;
  size_t priming;  // at most the dictionary
  bool endMarker;
};

class GroupedCoding : public testing::TestWithParam<GroupingCase> {};

TEST_P(GroupedCoding, GroupsCodedAsOneStreamDecodeWithLiblzma) {
  const GroupingCase& c = GetParam();
  const Bytes data = MixedData(700000, 5);
  CSerialCoder serial(c.shape, c.dictionarySize);
  for (size_t start = 0; start < data.size(); start += c.groupSize) {
    const CGroupView group{data.data() + start, std::min(start, c.priming), std::min(c.groupSize, data.size() - start)};
    const Bytes stream = CodeGroup(c.shape, c.dictionarySize, group);
    CDecisionList decisions;
    ASSERT_TRUE(DecodeDecisions(c.shape, c.dictionarySize, group, stream.data(), stream.size(), decisions)) << "group at " << start;
    ExpectCoded(serial, CInputSpan{data.data(), group.data, group.data + group.size}, decisions);
  }
  serial.Finish(c.endMarker);
  const Bytes& coded = serial.Output();
  EXPECT_TRUE(DecodeWithLiblzma(coded, Options(c.shape, c.dictionarySize), data.size(), c.endMarker) == data);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GroupedCoding,
    testing::Values(GroupingCase{"lc3lp0pb2", {3, 0, 2}, 1 << 16, 100000, 1 << 16, false},
                    GroupingCase{"lc0lp2pb2_odd_groups", {0, 2, 2}, 1 << 16, 99999, 1 << 16, false},
                    GroupingCase{"lc4lp0pb4_marker", {4, 0, 4}, 1 << 17, 123457, 1 << 17, true},
                    GroupingCase{"lc0lp4pb0", {0, 4, 0}, 1 << 16, 150001, 1 << 16, false},
                    GroupingCase{"short_priming", {3, 0, 2}, 1 << 18, 70001, 1 << 12, true},
                    GroupingCase{"no_priming", {1, 1, 1}, 1 << 16, 80000, 0, false}),
    [](const testing::TestParamInfo<GroupingCase>& info) { return std::string(info.param.name); });

TEST(GroupedCoding, OneGroupCodesAsLiblzmaCodedIt) {
  const Bytes data = MixedData(400000, 7);
  for (const CModelShape shape : {CModelShape{3, 0, 2}, CModelShape{0, 1, 3}}) {
    lzma_options_lzma options = Options(shape, 1 << 16);
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(data.size());
    options.ext_size_high = 0;
    const lzma_filter withoutMarker[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const Bytes expected = Code(withoutMarker, data.data(), data.size());

    const CGroupView group{data.data(), 0, data.size()};
    const Bytes stream = CodeGroup(shape, 1 << 16, group);
    CDecisionList decisions;
    ASSERT_TRUE(DecodeDecisions(shape, 1 << 16, group, stream.data(), stream.size(), decisions));
    CSerialCoder serial(shape, 1 << 16);
    ExpectCoded(serial, CInputSpan{data.data(), data.data(), data.data() + data.size()}, decisions);
    serial.Finish(false);
    EXPECT_TRUE(serial.Output() == expected) << "lc" << shape.lc << " lp" << shape.lp << " pb" << shape.pb;
  }
}

TEST(DecisionDecoder, RefusesStreamsThatDoNotCodeTheGroup) {
  const CModelShape shape{3, 0, 2};
  Bytes data = MixedData(200000, 9);
  const size_t start = 100000;
  const CGroupView group{data.data() + start, 1 << 16, data.size() - start};
  const Bytes stream = CodeGroup(shape, 1 << 16, group);
  CDecisionList decisions;
  ASSERT_TRUE(DecodeDecisions(shape, 1 << 16, group, stream.data(), stream.size(), decisions));

  // Matches into the preset bytes reach further than a window of one byte holds.
  const CGroupView shortWindow{group.data, 1, group.size};
  EXPECT_FALSE(DecodeDecisions(shape, 1 << 16, shortWindow, stream.data(), stream.size(), decisions));
  // A stream cut short.
  EXPECT_FALSE(DecodeDecisions(shape, 1 << 16, group, stream.data(), stream.size() / 2, decisions));
  // Bytes other than the ones the stream codes.
  Bytes altered = data;
  altered[start + group.size / 2] ^= 0x40;
  const CGroupView alteredGroup{altered.data() + start, 1 << 16, group.size};
  EXPECT_FALSE(DecodeDecisions(shape, 1 << 16, alteredGroup, stream.data(), stream.size(), decisions));
  // A stream that does not start as a range-coded stream does.
  Bytes badStart = stream;
  badStart[0] = 1;
  EXPECT_FALSE(DecodeDecisions(shape, 1 << 16, group, badStart.data(), badStart.size(), decisions));
}

// A forged group stream: liblzma primed with a whole dictionary of random bytes,
// then a group that repeats them from the first one on, so its first match goes
// back exactly the dictionary. A decoder told of a dictionary one byte shorter
// must refuse it, as any decoder of the serial stream would.
TEST(DecisionDecoder, RefusesADistanceAtTheDictionary) {
  const CModelShape shape{3, 0, 2};
  constexpr uint32_t kDictionary = 1 << 16;
  Bytes data = korvane_test::MakeRandomBytes(kDictionary, 21);
  data.insert(data.end(), data.begin(), data.begin() + 5000);
  const CGroupView group{data.data() + kDictionary, kDictionary, 5000};
  const Bytes stream = CodeGroup(shape, kDictionary, group);
  CDecisionList decisions;
  ASSERT_TRUE(DecodeDecisions(shape, kDictionary, group, stream.data(), stream.size(), decisions));
  ASSERT_GE(decisions.Words().size(), 2u);
  ASSERT_EQ(decisions.Words()[1], kDictionary - 1) << "the first match does not reach the dictionary's end";
  EXPECT_FALSE(DecodeDecisions(shape, kDictionary - 1, group, stream.data(), stream.size(), decisions));
  // The bytes before the group are there, and more than a smaller window holds.
  EXPECT_FALSE(DecodeDecisions(shape, kDictionary / 2, group, stream.data(), stream.size(), decisions));
}

TEST(DecisionDecoder, ReadsAStreamWhileItGrows) {
  const CModelShape shape{0, 2, 2};
  const Bytes data = MixedData(300000, 13);
  const size_t start = 100000;
  const CGroupView group{data.data() + start, 1 << 16, data.size() - start};
  const Bytes stream = CodeGroup(shape, 1 << 16, group);
  CDecisionList whole;
  ASSERT_TRUE(DecodeDecisions(shape, 1 << 16, group, stream.data(), stream.size(), whole));
  for (const size_t step : {size_t{1}, size_t{63}, size_t{4096}}) {
    CDecisionList grown;
    CDecisionReader reader(shape, 1 << 16, group, grown);
    // Each call sees a copy of the bytes not yet taken at a new place, as a
    // buffer does that drops what was read.
    size_t taken = 0;
    for (size_t size = 0; size < stream.size(); size += step) {
      const Bytes unread(stream.begin() + static_cast<ptrdiff_t>(taken), stream.begin() + static_cast<ptrdiff_t>(size));
      ASSERT_EQ(reader.Decode(unread.data(), unread.size(), false), EReadState::kWantsMore) << step << " " << size;
      taken += reader.Taken();
    }
    ASSERT_EQ(reader.Decode(stream.data() + taken, stream.size() - taken, true), EReadState::kDone) << step;
    EXPECT_EQ(grown.Words(), whole.Words()) << step;
  }
}

TEST(DecisionList, LiteralRunsAndMatchesKeepTheirOrder) {
  CDecisionList decisions;
  decisions.AddLiteral();
  decisions.AddLiteral();
  decisions.AddMatch(273, kFormRep0 + 3, 0x0FFFFFFF);
  decisions.AddLiteral();
  const std::vector<uint32_t> expected = {kLiteralRunFlag | 2, MatchWord(273, kFormRep0 + 3), 0x0FFFFFFF,
                                          kLiteralRunFlag | 1};
  EXPECT_EQ(decisions.Words(), expected);
  EXPECT_EQ(MatchLength(expected[1]), 273u);
  EXPECT_EQ(MatchForm(expected[1]), kFormRep0 + 3);
}

}  // namespace
}  // namespace grouped
