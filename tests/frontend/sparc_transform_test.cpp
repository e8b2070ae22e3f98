// The SPARC address transform: worded cases at the edges of the call pattern,
// liblzma's SPARC filter (through xz) on real SPARC libraries, and decoding that
// undoes encoding for any data and start position.
#include "frontend/sparc_transform.h"

#include <glob.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "test_data.h"

namespace {

using korvane_test::CScratchDirectory;

uint8_t* BytesOf(std::string& data) { return reinterpret_cast<uint8_t*>(&data[0]); }

std::string Transformed(std::string data, uint32_t startPosition, bool encoding) {
  TransformSparcCalls(BytesOf(data), static_cast<uint32_t>(data.size()), startPosition, encoding);
  return data;
}

// The encoded form of input as liblzma's SPARC filter makes it: xz filters and
// compresses, then decompresses without the filter.
bool EncodeWithXz(const std::string& input, std::string* encoded) {
  CScratchDirectory scratch;
  if (!scratch.Write("in", input)) return false;
  const std::string command = "xz --format=raw --sparc --lzma1=preset=0 -c '" + scratch.PathOf("in") +
                              "' | xz -d --format=raw --lzma1=preset=0 -c > '" + scratch.PathOf("out") + "'";
  const bool ran = std::system(command.c_str()) == 0;
  *encoded = scratch.Read("out");
  return ran;
}

void ExpectSameBytes(const std::string& actual, const std::string& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "first difference at offset " << i;
  }
}

struct WordCase {
  const char* label;
  std::string input;
  uint32_t startPosition;
  std::string encoded;
};

class SparcWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(SparcWordTest, EncodesAndDecodesBack) {
  const WordCase& c = GetParam();
  std::string data = c.input;
  TransformSparcCalls(BytesOf(data), static_cast<uint32_t>(data.size()), c.startPosition, true);
  EXPECT_EQ(data, c.encoded);
  TransformSparcCalls(BytesOf(data), static_cast<uint32_t>(data.size()), c.startPosition, false);
  EXPECT_EQ(data, c.input);
}

// Eight bytes that hold no call, to put the next word at offset 8.
const std::string kPad(8, '\x11');

INSTANTIATE_TEST_SUITE_P(
    Words, SparcWordTest,
    ::testing::Values(
        WordCase{"Empty", "", 0, ""}, WordCase{"OneByte", "\x40", 0, "\x40"},
        WordCase{"ThreeBytes", std::string("\x40\x00\x00", 3), 8, std::string("\x40\x00\x00", 3)},
        // Size 5: only the word at 0 is looked at; the fifth byte stays.
        WordCase{"FiveBytes", std::string("\x40\x00\x00\x01\x40", 5), 4, std::string("\x40\x00\x00\x02\x40", 5)},
        WordCase{"ZeroDisplacementAtOffset8", kPad + std::string("\x40\x00\x00\x00", 4), 0,
                 kPad + std::string("\x40\x00\x00\x02", 4)},
        WordCase{"MinusOneWordAtOffset16", std::string(16, '\x22') + "\x7F\xFF\xFF\xFF", 0,
                 std::string(16, '\x22') + std::string("\x40\x00\x00\x03", 4)},
        // The target overflows 23 signed bits and wraps.
        WordCase{"WrapsIn23Bits", "\x40\x3F\xFF\xFF", 0x100000, "\x7F\xC3\xFF\xFF"},
        WordCase{"StartPositionCounts", std::string("\x40\x00\x00\x00", 4), 8, std::string("\x40\x00\x00\x02", 4)},
        // A start position that is no multiple of 4 still decodes to the original.
        WordCase{"UnalignedStartPosition", std::string("\x40\x00\x00\x00", 4), 6, std::string("\x40\x00\x00\x01", 4)},
        // Calls with a displacement beyond 23 bits, and other instructions.
        WordCase{"NotCandidates", std::string("\x40\x40\x00\x00\x7F\x80\x00\x00\x80\x00\x00\x00\x3F\xFF\xFF\xFF", 16),
                 0, std::string("\x40\x40\x00\x00\x7F\x80\x00\x00\x80\x00\x00\x00\x3F\xFF\xFF\xFF", 16)},
        // Only words at multiples of 4 from the buffer start are candidates.
        WordCase{"UnalignedCallIgnored", std::string("\x00\x40\x00\x00\x00\x00\x00", 7), 0,
                 std::string("\x00\x40\x00\x00\x00\x00\x00", 7)},
        WordCase{"TailOfThreeUntouched", std::string("\x40\x00\x00\x00\x40\x00\x00", 7), 4,
                 std::string("\x40\x00\x00\x01\x40\x00\x00", 7)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SparcTransform, MatchesXzOnRealSparcLibraries) {
  glob_t found;
  ASSERT_EQ(glob("/usr/sparc64-linux-gnu/lib/*.so*", 0, nullptr, &found), 0)
      << "the SPARC libraries of libc6-sparc64-cross are missing";
  size_t changed = 0;
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    const std::string name = found.gl_pathv[i];
    SCOPED_TRACE(name);
    const std::string original = korvane_test::ReadWholeFile(name);
    std::string expected;
    ASSERT_TRUE(EncodeWithXz(original, &expected));
    const std::string encoded = Transformed(original, 0, true);
    ExpectSameBytes(encoded, expected);
    ExpectSameBytes(Transformed(encoded, 0, false), original);
    if (encoded != original) ++changed;
  }
  globfree(&found);
  EXPECT_GT(changed, 0u);
}

// Random bytes rarely form calls; half the words here are forced into the call
// pattern so that both directions and the 23-bit wrap are exercised throughout.
TEST(SparcTransform, DecodingUndoesEncodingForAnyStartPosition) {
  std::mt19937 random(2026);
  for (int round = 0; round < 40; ++round) {
    const size_t size = random() % 5000;
    std::string data = korvane_test::MakeRandomData(size, static_cast<uint32_t>(round + 1));
    for (size_t i = 0; i + 4 <= size; i += 4) {
      if (random() % 2) data[i] = (random() % 2) ? '\x40' : '\x7F';
    }
    const uint32_t startPosition = static_cast<uint32_t>(random());
    SCOPED_TRACE(testing::Message() << "size " << size << " start " << startPosition);
    const std::string encoded = Transformed(data, startPosition, true);
    ExpectSameBytes(Transformed(encoded, startPosition, false), data);
  }
}

TEST(SparcTransform, MatchesXzOnGeneratedCalls) {
  std::string data = korvane_test::MakeRandomData(1 << 16, 7);
  for (size_t i = 0; i < data.size(); i += 4) {
    data[i] = (i & 4) ? '\x40' : '\x7F';
    data[i + 1] = static_cast<char>((i & 4) ? (data[i + 1] & 0x3F) : (data[i + 1] | 0xC0));
  }
  std::string expected;
  ASSERT_TRUE(EncodeWithXz(data, &expected));
  ExpectSameBytes(Transformed(data, 0, true), expected);
}

}  // namespace
