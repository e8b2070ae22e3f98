// The x86 branch converter against liblzma's x86 filter, which xz applies when
// asked for a raw stream with --x86: real x86-64 programs and generated data full
// of opcode and sign bytes, decoding back, and the state carried between calls.
#include "codec/x86_branch_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFreshPositionState = 0xFFFFFFFB;

// The encoded form of input as xz's x86 filter makes it: filter and compress,
// then decompress without the filter.
bool EncodeWithXz(const Bytes& input, Bytes* encoded) {
  const korvane_test::CScratchDirectory directory;
  const std::string in = directory.PathOf("in");
  const std::string out = directory.PathOf("out");
  if (!korvane_test::WriteWholeFile(in, input)) return false;
  const std::string command = "xz --format=raw --x86 --lzma1=preset=0 -c '" + in +
                              "' | xz -d --format=raw --lzma1=preset=0 -c > '" + out + "'";
  const bool ran = std::system(command.c_str()) == 0;
  *encoded = korvane_test::ReadWholeFileBytes(out);
  return ran;
}

Bytes ConvertWhole(Bytes data, bool encoding) {
  uint32_t mask = 0;
  uint32_t position = kFreshPositionState;
  ConvertX86Branches(data.data(), static_cast<uint32_t>(data.size()), 0, &mask, &position, encoding ? 1 : 0);
  return data;
}

// Data where nearly every byte is an opcode or a sign byte, so every branch of
// the mask logic and the repeated conversion step is taken many times.
Bytes DenseBranchData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  const uint8_t favourites[] = {0xE8, 0xE9, 0x00, 0xFF};
  Bytes data(size);
  for (uint8_t& b : data) {
    const uint32_t pick = random() % 10;
    b = pick < 8 ? favourites[pick % 4] : static_cast<uint8_t>(random());
  }
  return data;
}

void ExpectSameBytes(const Bytes& actual, const Bytes& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "first difference at offset " << i;
  }
}

TEST(X86BranchConverter, MatchesXzOnGeneratedData) {
  const struct {
    size_t size;
    uint32_t seed;
  } cases[] = {{5, 1}, {6, 2}, {9, 3}, {64, 4}, {1000, 5}, {65536, 6}, {1 << 20, 7}, {(1 << 20) + 3, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes original = DenseBranchData(c.size, c.seed);
    Bytes expected;
    ASSERT_TRUE(EncodeWithXz(original, &expected));
    const Bytes encoded = ConvertWhole(original, true);
    ExpectSameBytes(encoded, expected);
    ExpectSameBytes(ConvertWhole(encoded, false), original);
  }
}

TEST(X86BranchConverter, MatchesXzOnRealPrograms) {
  int tested = 0;
  for (const char* name : {"/usr/bin/bash", "/usr/bin/xz", "/usr/bin/cmake", "/usr/bin/ls"}) {
    SCOPED_TRACE(name);
    const Bytes original = korvane_test::ReadWholeFileBytes(name);
    if (original.empty()) continue;
    ++tested;
    Bytes expected;
    ASSERT_TRUE(EncodeWithXz(original, &expected));
    const Bytes encoded = ConvertWhole(original, true);
    ASSERT_NE(encoded, original);
    ExpectSameBytes(encoded, expected);
    ExpectSameBytes(ConvertWhole(encoded, false), original);
  }
  EXPECT_GE(tested, 2);
}

TEST(X86BranchConverter, BuffersBelowFiveBytesAreLeftAlone) {
  for (uint32_t size = 0; size < 5; ++size) {
    Bytes data = {0xE8, 0x00, 0x00, 0x00, 0x00};
    const Bytes before = data;
    uint32_t mask = 0x12;
    uint32_t position = 77;
    EXPECT_EQ(ConvertX86Branches(data.data(), size, 100, &mask, &position, 1), 0u);
    EXPECT_EQ(data, before);
    EXPECT_EQ(mask, 0x12u);
    EXPECT_EQ(position, 77u);
  }
}

struct WordedCase {
  const char* label;
  Bytes input;
  uint32_t startPosition;
  Bytes encoded;
  uint32_t covered;
};

class X86WordedTest : public ::testing::TestWithParam<WordedCase> {};

TEST_P(X86WordedTest, EncodesAndDecodes) {
  const WordedCase& c = GetParam();
  Bytes data = c.input;
  uint32_t mask = 0;
  uint32_t position = c.startPosition - 5;
  EXPECT_EQ(ConvertX86Branches(data.data(), static_cast<uint32_t>(data.size()), c.startPosition, &mask, &position, 1),
            c.covered);
  EXPECT_EQ(data, c.encoded);
  mask = 0;
  position = c.startPosition - 5;
  ConvertX86Branches(data.data(), static_cast<uint32_t>(data.size()), c.startPosition, &mask, &position, 0);
  EXPECT_EQ(data, c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Worded, X86WordedTest,
    ::testing::Values(
        // A call with operand 0 targets the next instruction, 5 bytes on.
        WordedCase{"CallAtStart", {0xE8, 0, 0, 0, 0}, 0, {0xE8, 5, 0, 0, 0}, 5},
        WordedCase{"JumpAtStartPosition", {0xE9, 0, 0, 0, 0, 0x90}, 0x1000, {0xE9, 5, 0x10, 0, 0, 0x90}, 5},
        // -5 relative is the call's own address: absolute 0 at position 0.
        WordedCase{"BackwardsCall", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 0, {0xE8, 0, 0, 0, 0}, 5},
        // The top operand byte is neither 0x00 nor 0xFF: no conversion.
        WordedCase{"FarOperand", {0xE8, 1, 2, 3, 4, 0x90}, 0, {0xE8, 1, 2, 3, 4, 0x90}, 2},
        // An opcode in the last four bytes is never converted.
        WordedCase{"OpcodeInTail", {0x90, 0xE8, 0, 0, 0}, 0, {0x90, 0xE8, 0, 0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// A stream filter calls the converter block by block, keeping the bytes it did
// not cover for the next call; the result must equal one call over everything.
TEST(X86BranchConverter, BlockwiseCallsEqualOneCall) {
  std::mt19937 random(42);
  for (const bool encoding : {true, false}) {
    const Bytes original = DenseBranchData(200000, encoding ? 11 : 12);
    const Bytes whole = ConvertWhole(original, encoding);

    Bytes data = original;
    uint32_t mask = 0;
    uint32_t position = kFreshPositionState;
    uint32_t start = 0;
    while (start < data.size()) {
      const uint32_t available = static_cast<uint32_t>(data.size()) - start;
      const uint32_t block = std::min<uint32_t>(available, 1 + random() % 700);
      const uint32_t covered = ConvertX86Branches(data.data() + start, block, start, &mask, &position, encoding);
      ASSERT_LE(covered, block);
      if (covered == 0) {
        if (block == available) break;  // the last few bytes stay as they are
        continue;                       // too short: try again with a longer block
      }
      start += covered;
    }
    ExpectSameBytes(data, whole);
  }
}

}  // namespace
