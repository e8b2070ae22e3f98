/*
 * Exercises the in-memory container packer and unpacker through their raw-buffer calls. A
 * container starts with a filter flag, a masked property block and a 64-bit size, and the coded
 * data follows. Samples are built once and shared. Pack and Unpack wrap the calls, and SizesOf
 * measures the plain and the converted pass with ample room, so that later tests can set a
 * capacity exactly at, above or below those lengths. MemPackSequential serves as the reference for
 * MemPack, also when memory is short or one processor is allowed. The reading tests damage a valid
 * container and check both the result code and what becomes of the output count.
 */
#include "container/mem_container.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "affinity_scope.h"
#include "codec/header_mask.h"
#include "codec/property_block.h"
#include "address_space_limit.h"
#include "test_data_generators.h"
#include "test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 8 MiB. Pack passes it to each call, and the round trip test expects to read it back from the
// header.
constexpr uint32_t kDictionarySize = 1u << 23;
// Fills the output before a call, so that a refused call can be shown to have written nothing.
constexpr uint8_t kUntouched = 0xCC;

// A slice of a real x86-64 executable, taken past the ELF headers so that it is
// mostly machine code. Empty when no candidate can be read.
Bytes ReadX86Code(size_t size) {
  // Tried in order; the first file that is large enough and is an x86-64 ELF is used.
  static const char* const kCandidates[] = {"/usr/bin/cmake", "/usr/bin/git", "/usr/bin/perl", "/usr/bin/gdb"};
  // 1 MiB, so a request for 3 MiB needs a file of at least 4 MiB.
  constexpr size_t kSkip = 1 << 20;
  for (const char* path : kCandidates) {
    const Bytes whole = korvane_test::ReadWholeFileBytes(path);
    // The length test must come first: it keeps the reads at 0 to 3, 18 and 19 inside the file,
    // also when nothing was read. Bytes 18 and 19 are the little-endian ELF machine field, 62 for
    // x86-64. The magic is written as two literals because E is a hex digit and would otherwise
    // join the \x7f escape.
    const bool isX86_64Elf = whole.size() >= kSkip + size && std::memcmp(whole.data(), "\x7f" "ELF", 4) == 0 &&
                             whole[18] == 62 && whole[19] == 0;
    if (isX86_64Elf) return Bytes(whole.begin() + kSkip, whole.begin() + kSkip + size);
  }
  return {};
}

// One CALL with the same relative operand over and over: trivial to compress as it
// is, while the converter turns every operand into a different absolute target.
Bytes MakeRepeatedCalls(size_t count) {
  Bytes code;
  // Five bytes for each call, the operand 16 counted from the end of the instruction. The call at
  // offset 5i therefore targets 5i + 21: 21, 26, 31 and so on, no two alike.
  for (size_t i = 0; i < count; i++) code.insert(code.end(), {0xE8, 0x10, 0x00, 0x00, 0x00});
  return code;
}

using PackFunction = int (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*, uint32_t, int);

// Outcome of one pack call. Container() needs processed to be no larger than buffer. After an
// overflow processed equals the capacity, so it then yields the whole buffer, partial output
// included.
struct Packed {
  int result = -1;
  // A start value that no test expects, so a count left unset is noticed.
  uint32_t processed = 0xDEADBEEF;
  Bytes buffer;  // all of out, pre-filled with kUntouched

  Bytes Container() const { return Bytes(buffer.begin(), buffer.begin() + processed); }
};

// The buffer is exactly capacity bytes long and the same number is passed as the room, so any size
// can be tried without spare bytes behind it.
Packed Pack(PackFunction pack, const Bytes& input, uint32_t capacity, int mode) {
  Packed packed;
  packed.buffer.assign(capacity, kUntouched);
  packed.result = pack(input.data(), static_cast<uint32_t>(input.size()), packed.buffer.data(), capacity,
                       &packed.processed, kDictionarySize, mode);
  return packed;
}

// Room for growth of one twentieth plus 64 KiB. The division comes first and rounds down: 100
// bytes give 105 + 65536 = 65641, and an empty input still gets 65536.
uint32_t RoomFor(const Bytes& input) { return static_cast<uint32_t>(input.size() / 20 * 21 + 65536); }

// Needed because malloc takes a size_t where the container's allocator type takes 32 bits; free
// fits as it is.
void* AllocateWithMalloc(uint32_t size) { return std::malloc(size); }
// Stands in for an allocator with no memory left, for the AllocFails case.
void* FailToAllocate(uint32_t) { return nullptr; }

// Unpacks with the stored size as room, as the driver does.
Bytes Unpack(const Bytes& container) {
  // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value. A
  // failed call is recorded and the caller's comparison still runs.
  uint32_t storedSize = 0;
  EXPECT_EQ(MemUnpackedSize(container.data(), static_cast<uint32_t>(container.size()), &storedSize), kMemSuccess);
  Bytes output(storedSize);
  uint32_t produced = 0;
  EXPECT_EQ(MemUnpack(container.data(), static_cast<uint32_t>(container.size()), output.data(), storedSize,
                      &produced, AllocateWithMalloc, std::free),
            kMemSuccess);
  // Cut to the reported count, so that a short result differs from the input instead of being
  // hidden by trailing zeros.
  output.resize(produced);
  return output;
}

// The inputs, built once. kX86Code is a few MiB of a real executable; kX86Slice, a
// smaller part of it, serves the tests that pack many times.
enum class Sample { kX86Code, kX86Slice, kText, kRepeatedCalls, kEmpty, kOneByte };

// The first call builds all of the samples, whichever one is asked for, and the returned
// references stay valid for later tests.
const Bytes& SampleBytes(Sample sample) {
  static const Bytes x86 = ReadX86Code(3 << 20);
  // Must follow x86, which it copies from. The empty test keeps begin() + 256 KiB from running
  // past a sample that could not be read.
  static const Bytes x86Slice = x86.empty() ? x86 : Bytes(x86.begin(), x86.begin() + (256 << 10));
  static const Bytes text = korvane_test::MakeTextBytes(128 << 10, 12345);
  static const Bytes calls = MakeRepeatedCalls(20000);
  static const Bytes empty;
  // A CALL opcode with its four operand bytes missing: the shortest input that ends inside an
  // instruction.
  static const Bytes oneByte = {0xE8};
  switch (sample) {
    case Sample::kX86Code: return x86;
    case Sample::kX86Slice: return x86Slice;
    case Sample::kText: return text;
    case Sample::kRepeatedCalls: return calls;
    case Sample::kEmpty: return empty;
    case Sample::kOneByte: return oneByte;
  }
  // Reached only by a value outside the enumeration.
  return empty;
}

// Becomes part of the parameterized test names, so each text must be distinct and hold only
// letters, digits or underscores.
std::string SampleName(Sample sample) {
  switch (sample) {
    case Sample::kX86Code: return "X86Code";
    case Sample::kX86Slice: return "X86Slice";
    case Sample::kText: return "Text";
    case Sample::kRepeatedCalls: return "RepeatedCalls";
    case Sample::kEmpty: return "Empty";
    case Sample::kOneByte: return "OneByte";
  }
  return "";
}

// The x86 samples are empty when no executable could be read.
bool Unavailable(Sample sample) {
  // Emptiness alone is not enough, because kEmpty is empty on purpose and has to run.
  return SampleBytes(sample).empty() && (sample == Sample::kX86Code || sample == Sample::kX86Slice);
}
constexpr const char* kNoExecutable = "no x86-64 executable of a few MiB found in /usr/bin";

// Container lengths of one pass over the unchanged data and over the converted copy.
struct PassSizes {
  uint32_t plain;
  uint32_t converted;
};

// The two fixed modes make one pass each, with room to spare, so the counts are full container
// lengths. Capacities derived from them are exact only because packing the same input again gives
// the same length.
PassSizes SizesOf(Sample sample) {
  const Bytes& input = SampleBytes(sample);
  const Packed plain = Pack(MemPack, input, RoomFor(input), kFilterNone);
  const Packed converted = Pack(MemPack, input, RoomFor(input), kFilterX86);
  EXPECT_EQ(plain.result, kMemSuccess);
  EXPECT_EQ(converted.result, kMemSuccess);
  return {plain.processed, converted.processed};
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
  Sample sample;
  int mode;
  // First byte of the container: 0 for unchanged data, 1 for the converted copy.
  uint8_t expectedFlag;
};

std::string CaseName(const RoundTripCase& c) {
  // A minus sign is not allowed in a test name, so a mode that is none of the three named ones is
  // spelled out: 7 gives Mode7 and -1 gives ModeMinus1.
  const std::string mode = c.mode == kFilterNone  ? "None"
                           : c.mode == kFilterX86 ? "X86"
                           : c.mode == kFilterAuto
                               ? "Auto"
                               : (c.mode < 0 ? "ModeMinus" : "Mode") + std::to_string(c.mode < 0 ? -c.mode : c.mode);
  return SampleName(c.sample) + mode;
}
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << CaseName(c); }

class MemContainerRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MemContainerRoundTripTest, GivesTheInputBackWithTheExpectedFilter) {
  const RoundTripCase& c = GetParam();
  if (Unavailable(c.sample)) GTEST_SKIP() << kNoExecutable;
  const Bytes& input = SampleBytes(c.sample);

  const Packed packed = Pack(MemPack, input, RoomFor(input), c.mode);
  ASSERT_EQ(packed.result, kMemSuccess);
  // Has to stop the test on failure, since the lines below index into the header.
  ASSERT_GE(packed.processed, kMemContainerHeaderSize);
  const Bytes container = packed.Container();
  EXPECT_EQ(container[0], c.expectedFlag);

  uint32_t lc = 0, lp = 0, pb = 0, dictionarySize = 0;
  // The property block lies between the flag at byte 0 and the size at byte 6.
  ASSERT_TRUE(DecodePropertyBlock(container.data() + 1, kPropertyBlockSize, &lc, &lp, &pb, &dictionarySize));
  EXPECT_EQ(lc, 3u);
  EXPECT_EQ(lp, 0u);
  EXPECT_EQ(pb, 2u);
  EXPECT_EQ(dictionarySize, kDictionarySize);
  const uint64_t size = input.size();
  // Least significant byte first: the 100,000 bytes of kRepeatedCalls, 0x186A0, are stored as A0
  // 86 01 and five zeros. The size is widened to 64 bits above because the last shift is by 56.
  for (int i = 0; i < 8; i++) EXPECT_EQ(container[6 + i], static_cast<uint8_t>(size >> (8 * i))) << i;

  EXPECT_TRUE(Unpack(container) == input);
}

// A requested conversion sets the flag even where it gains nothing, as with text or empty input.
// The automatic mode sets it only when the converted pass is smaller, so empty and one-byte inputs
// keep 0. The modes 7 and -1 are expected to act like kFilterX86.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemContainerRoundTripTest,
    ::testing::Values(RoundTripCase{Sample::kX86Code, kFilterAuto, 1}, RoundTripCase{Sample::kX86Slice, kFilterNone, 0},
                      RoundTripCase{Sample::kX86Slice, kFilterX86, 1}, RoundTripCase{Sample::kText, kFilterAuto, 0},
                      RoundTripCase{Sample::kText, kFilterX86, 1}, RoundTripCase{Sample::kRepeatedCalls, kFilterAuto, 0},
                      RoundTripCase{Sample::kRepeatedCalls, 7, 1}, RoundTripCase{Sample::kRepeatedCalls, -1, 1},
                      RoundTripCase{Sample::kEmpty, kFilterAuto, 0}, RoundTripCase{Sample::kEmpty, kFilterX86, 1},
                      RoundTripCase{Sample::kOneByte, kFilterAuto, 0}, RoundTripCase{Sample::kOneByte, kFilterX86, 1}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return CaseName(info.param); });

// ---------------------------------------------------------------------------
// Room in out: the overflow and tie cases of the automatic mode

// Where the capacity of a case lies, relative to the two pass sizes of its sample.
enum class Room { kPlainSize, kPlainSizeLess1, kConvertedSize, kConvertedSizePlus1, kConvertedSizeLess1 };
// What *outProcessed must be.
enum class Processed { kPlainSize, kConvertedSize, kCapacity };

// Room and expected count are given relative to the pass sizes, not as numbers, because the
// lengths are known only after SizesOf has run and those of the code sample depend on the
// executable found.
struct RoomCase {
  const char* name;
  Sample sample;
  int mode;
  Room room;
  int expectedResult;
  Processed expectedProcessed;
  uint8_t expectedFlag;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class MemPackRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(MemPackRoomTest, KeepsTheSmallerPassThatFits) {
  const RoomCase& c = GetParam();
  if (Unavailable(c.sample)) GTEST_SKIP() << kNoExecutable;
  const Bytes& input = SampleBytes(c.sample);
  const PassSizes sizes = SizesOf(c.sample);
  // Suppose the plain pass takes 900 bytes and the converted one 800. With room 801 the plain pass
  // overflows and counts as 801, so the converted one wins with 800. With room 800 both count as
  // 800, the tie goes to the plain pass, and the result is kMemOutputFull although the converted
  // data would have fitted.
  const uint32_t capacity = c.room == Room::kPlainSize          ? sizes.plain
                            : c.room == Room::kPlainSizeLess1     ? sizes.plain - 1
                            : c.room == Room::kConvertedSize      ? sizes.converted
                            : c.room == Room::kConvertedSizePlus1 ? sizes.converted + 1
                                                                  : sizes.converted - 1;
  const uint32_t expectedProcessed = c.expectedProcessed == Processed::kPlainSize      ? sizes.plain
                                     : c.expectedProcessed == Processed::kConvertedSize ? sizes.converted
                                                                                        : capacity;

  const Packed packed = Pack(MemPack, input, capacity, c.mode);
  EXPECT_EQ(packed.result, c.expectedResult);
  EXPECT_EQ(packed.processed, expectedProcessed);
  // Checked after an overflow too: the flag must name the pass that was kept even when its data is
  // cut off.
  EXPECT_EQ(packed.buffer[0], c.expectedFlag);
  // An overflowed container is incomplete, so only a successful one is unpacked.
  if (c.expectedResult == kMemSuccess) {
    EXPECT_TRUE(Unpack(packed.Container()) == input);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemPackRoomTest,
    ::testing::Values(
        // The converted copy is larger here: it overflows, the plain pass fits exactly.
        RoomCase{"ConvertedOverflowsPlainFits", Sample::kRepeatedCalls, kFilterAuto, Room::kPlainSize, kMemSuccess,
                 Processed::kPlainSize, 0},
        RoomCase{"BothOverflow", Sample::kRepeatedCalls, kFilterAuto, Room::kPlainSizeLess1, kMemOutputFull,
                 Processed::kCapacity, 0},
        // Real code: the converted copy is smaller and is encoded a second time.
        RoomCase{"PlainOverflowsConvertedFits", Sample::kX86Slice, kFilterAuto, Room::kConvertedSizePlus1,
                 kMemSuccess, Processed::kConvertedSize, 1},
        // An overflowing pass counts as the full buffer, so a converted pass that
        // fills out exactly only ties with it, and the tie goes to the plain pass.
        RoomCase{"ConvertedFillsOutPlainOverflows", Sample::kX86Slice, kFilterAuto, Room::kConvertedSize,
                 kMemOutputFull, Processed::kCapacity, 0},
        RoomCase{"BothOverflowOnCode", Sample::kX86Slice, kFilterAuto, Room::kConvertedSizeLess1, kMemOutputFull,
                 Processed::kCapacity, 0},
        // Text is not changed by the converter: equal sizes, the plain pass wins.
        RoomCase{"TieGoesToPlain", Sample::kText, kFilterAuto, Room::kPlainSize, kMemSuccess, Processed::kPlainSize,
                 0},
        RoomCase{"SinglePassOverflows", Sample::kRepeatedCalls, kFilterX86, Room::kConvertedSizeLess1,
                 kMemOutputFull, Processed::kCapacity, 1}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

// Room that cannot even hold the header is a case of its own: the count becomes 0, while an
// overflow behind the header reports the full capacity.
TEST(MemPackTest, OutputBelowHeaderSizeIsRefusedUntouched) {
  const Bytes input = korvane_test::MakeTextBytes(100, 12345);
  const Packed packed = Pack(MemPack, input, kMemContainerHeaderSize - 1, kFilterAuto);
  EXPECT_EQ(packed.result, kMemOutputFull);
  EXPECT_EQ(packed.processed, 0u);
  EXPECT_EQ(packed.buffer, Bytes(kMemContainerHeaderSize - 1, kUntouched));
}

TEST(MemPackTest, RefusedDictionarySizeFailsBeforeWriting) {
  const Bytes input = korvane_test::MakeTextBytes(100, 12345);
  // Zero and one byte more than 256 MiB. Exactly 256 MiB is a legal size, which the out-of-memory
  // test below relies on.
  for (const uint32_t dictionarySize : {0u, (1u << 28) + 1}) {
    Bytes out(RoomFor(input), kUntouched);
    // Starts at 99 so that the expected 0 can only come from the call.
    uint32_t processed = 99;
    EXPECT_EQ(MemPack(input.data(), 100, out.data(), static_cast<uint32_t>(out.size()), &processed, dictionarySize,
                      kFilterAuto),
              kMemFailure);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(out[0], kUntouched);
  }
}

// A 256 MiB dictionary needs far more than the limit allows, so the codec runs out
// of memory in the first pass: result 2, the header written, the flag still 0.
void PackWithTooLittleMemory() {
  // Status 3 tells a limit that could not be set from a failed case, which ends with 1. The limit
  // applies to the whole process, so this function must run in a child and never returns.
  if (!korvane_test::LimitAddressSpace(uint64_t{512} << 20)) std::_Exit(3);
  const Bytes input = korvane_test::MakeTextBytes(1000, 12345);
  struct Case {
    PackFunction pack;
    int mode;
  };
  int failures = 0;
  // Covers the automatic mode in both implementations and a single fixed pass. A failing case is
  // printed and counted, and the remaining ones still run.
  for (const Case& c : {Case{MemPack, kFilterAuto}, Case{MemPackSequential, kFilterAuto}, Case{MemPack, kFilterNone}}) {
    Bytes out(RoomFor(input), kUntouched);
    uint32_t processed = 0;
    const int result = c.pack(input.data(), static_cast<uint32_t>(input.size()), out.data(),
                              static_cast<uint32_t>(out.size()), &processed, 1u << 28, c.mode);
    if (result != kMemOutOfMemory || processed != kMemContainerHeaderSize || out[0] != 0) {
      std::fprintf(stderr, "mode %d: result %d, processed %u, flag %u\n", c.mode, result, processed, out[0]);
      failures++;
    }
  }
  std::_Exit(failures == 0 ? 0 : 1);
}

// EXPECT_EXIT runs the function in a child process, which keeps the address-space limit away from
// the other tests. Only exit status 0 passes.
TEST(MemPackDeathTest, CodecOutOfMemoryEndsThePasses) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
  EXPECT_EXIT(PackWithTooLittleMemory(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Two threads, or two buffers on one processor, give what the sequential passes give

void PrintTo(Sample sample, std::ostream* os) { *os << SampleName(sample); }

class MemPackParallelTest : public ::testing::TestWithParam<Sample> {};

// The sequential result is the reference for two runs of MemPack, one on all allowed processors
// and one pinned to a single processor. An overflow reports the capacity as its count, so the
// comparison of containers then covers the partial output as well.
TEST_P(MemPackParallelTest, MatchesTheSequentialPassesForEveryRoom) {
  const Sample sample = GetParam();
  if (Unavailable(sample)) GTEST_SKIP() << kNoExecutable;
  const Bytes& input = SampleBytes(sample);
  const PassSizes sizes = SizesOf(sample);
  // The small values lie around the header: 13 cannot hold the size field, which ends with byte 13
  // and so needs 14 bytes, and the next ones leave hardly any room for data.
  std::vector<uint32_t> capacities = {13, 14, 15, 18, 19, 20, RoomFor(input)};
  for (const uint32_t size : {sizes.plain, sizes.converted}) {
    // The decision between the passes can change within one byte of either length. Where both
    // lengths are equal, as for text, the same capacities are simply tried twice.
    for (const uint32_t capacity : {size - 1, size, size + 1}) capacities.push_back(capacity);
  }
  // About halfway between the lengths, where one pass fits and the other overflows if they are far
  // enough apart: 901 and 800 give 450 + 400 = 850.
  capacities.push_back(sizes.plain / 2 + sizes.converted / 2);

  const std::vector<int> allowed = korvane_test::AllowedProcessors();
  // front() below needs at least one entry.
  ASSERT_FALSE(allowed.empty());
  for (const uint32_t capacity : capacities) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    const Packed sequential = Pack(MemPackSequential, input, capacity, kFilterAuto);
    const Packed parallel = Pack(MemPack, input, capacity, kFilterAuto);
    EXPECT_EQ(parallel.result, sequential.result);
    ASSERT_EQ(parallel.processed, sequential.processed);
    EXPECT_TRUE(parallel.Container() == sequential.Container());

    // Declared inside the loop and after the unpinned run: the pin has to end with the iteration,
    // or the next capacity would no longer be packed on several processors.
    korvane_test::CAffinityScope oneProcessor({allowed.front()});
    ASSERT_TRUE(oneProcessor.Applied());
    const Packed alone = Pack(MemPack, input, capacity, kFilterAuto);
    EXPECT_EQ(alone.result, sequential.result);
    ASSERT_EQ(alone.processed, sequential.processed);
    EXPECT_TRUE(alone.Container() == sequential.Container());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemPackParallelTest,
                         ::testing::Values(Sample::kX86Slice, Sample::kText, Sample::kRepeatedCalls, Sample::kEmpty),
                         [](const ::testing::TestParamInfo<Sample>& info) { return SampleName(info.param); });

// Under an address-space limit that fits one encoder and not two, the passes at
// once give way to the passes one after another: at every limit where those
// succeed, MemPack succeeds with their bytes, and it fails only for memory.
TEST(MemPackMemoryTest, SucceedsWhereverTheSequentialPassesFit) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
  if (korvane_test::AllowedProcessors().size() < 2) GTEST_SKIP() << "the passes run at once only on two processors";
  constexpr uint32_t kSmallDictionary = 1u << 20;
  const Bytes input = korvane_test::MakeTextBytes(256 << 10, 4242);
  // Outcomes reported by the limited run. kOtherOutcome covers another error code as well as a
  // container that does not unpack to the input.
  enum { kPackedAsReference, kOutOfMemory, kOtherOutcome };
  const auto packUnder = [&](PackFunction pack, uint64_t headroom) {
    return korvane_test::RunWithAddressSpaceLimit(headroom, [&] {
      Bytes out(RoomFor(input));
      uint32_t processed = 0;
      const int result = pack(input.data(), static_cast<uint32_t>(input.size()), out.data(),
                              static_cast<uint32_t>(out.size()), &processed, kSmallDictionary, kFilterAuto);
      // Tested before processed is used, because after a lack of memory the output is no complete
      // container.
      if (result == kMemOutOfMemory) return kOutOfMemory;
      out.resize(processed);
      return result == kMemSuccess && Unpack(out) == input ? kPackedAsReference : kOtherOutcome;
    });
  };
  // These two keep the test from passing emptily: some limit must be too small for the sequential
  // passes and some limit large enough, or the loop has not crossed the interesting range.
  bool sequentialFailed = false;
  bool sequentialFitted = false;
  // From 8 to 64 MiB in steps of 2 MiB, which makes 29 limits with two packing runs each.
  for (uint64_t headroom = uint64_t{8} << 20; headroom <= uint64_t{64} << 20; headroom += uint64_t{2} << 20) {
    SCOPED_TRACE(std::to_string(headroom >> 20) + " MiB beyond what is mapped");
    const int sequential = packUnder(MemPackSequential, headroom);
    const int atOnce = packUnder(MemPack, headroom);
    // Ends the test on any other outcome, since MemPack is judged against this one.
    ASSERT_TRUE(sequential == kPackedAsReference || sequential == kOutOfMemory) << sequential;
    EXPECT_TRUE(atOnce == kPackedAsReference || atOnce == kOutOfMemory) << atOnce;
    // The demand goes one way only: where the sequential passes run out of memory, MemPack may
    // either succeed or run out too.
    if (sequential == kPackedAsReference) {
      EXPECT_EQ(atOnce, kPackedAsReference);
    }
    sequentialFailed |= sequential == kOutOfMemory;
    sequentialFitted |= sequential == kPackedAsReference;
  }
  // The limits reach from below one encoder to above two.
  EXPECT_TRUE(sequentialFailed);
  EXPECT_TRUE(sequentialFitted);
}

// ---------------------------------------------------------------------------
// Reading containers

Bytes PackedText() {
  // The same arguments give the same text again, so a test can rebuild the input for comparison
  // without keeping it.
  const Bytes input = korvane_test::MakeTextBytes(5000, 12345);
  return Pack(MemPack, input, RoomFor(input), kFilterAuto).Container();
}

TEST(MemUnpackedSizeTest, AcceptsOnlySizesOfThirtyTwoBits) {
  struct Case {
    uint64_t stored;
    int expectedResult;
  };
  // 0xFFFFFFFF is the largest size accepted and 1 << 32 the first one refused.
  for (const Case& c : {Case{0, kMemSuccess}, Case{0xFFFFFFFFu, kMemSuccess}, Case{1ull << 32, kMemFailure},
                        Case{(1ull << 32) + 5, kMemFailure}, Case{1ull << 63, kMemFailure}}) {
    Bytes container = PackedText();
    // Overwrites only the size field of a valid container, so the result depends on nothing else.
    for (int i = 0; i < 8; i++) container[6 + i] = static_cast<uint8_t>(c.stored >> (8 * i));
    uint32_t size = 77;
    EXPECT_EQ(MemUnpackedSize(container.data(), static_cast<uint32_t>(container.size()), &size), c.expectedResult)
        << c.stored;
    // The low 32 bits are stored even when the size is refused: (1 << 32) + 5 leaves 5 and 1 << 63
    // leaves 0. A caller must go by the result, not by the value.
    EXPECT_EQ(size, static_cast<uint32_t>(c.stored)) << c.stored;
  }
}

TEST(MemUnpackedSizeTest, ShortInputLeavesTheSizeAlone) {
  const Bytes container = PackedText();
  uint32_t size = 77;
  // One byte short of a header. Unlike a size that is too large, this leaves the caller's variable
  // as it was.
  EXPECT_EQ(MemUnpackedSize(container.data(), kMemContainerHeaderSize - 1, &size), kMemFailure);
  EXPECT_EQ(size, 77u);
}

// Reading the size does not check the flag, so a successful MemUnpackedSize does not mean that
// MemUnpack will accept the container.
TEST(MemUnpackTest, FlagTwoIsRefusedWhileItsSizeStillReads) {
  Bytes container = PackedText();
  container[0] = 2;
  uint32_t size = 0;
  EXPECT_EQ(MemUnpackedSize(container.data(), static_cast<uint32_t>(container.size()), &size), kMemSuccess);
  EXPECT_EQ(size, 5000u);
  Bytes output(size);
  uint32_t produced = 99;
  EXPECT_EQ(MemUnpack(container.data(), static_cast<uint32_t>(container.size()), output.data(), size, &produced,
                      AllocateWithMalloc, std::free),
            kMemFailure);
  EXPECT_EQ(produced, 0u);
}

// damage edits a valid container in place just before it is unpacked. It is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct UnpackFailureCase {
  const char* name;
  void (*damage)(Bytes& container);
  MemAllocFunction alloc;
  int expectedResult;
};

void PrintTo(const UnpackFailureCase& c, std::ostream* os) { *os << c.name; }

class MemUnpackFailureTest : public ::testing::TestWithParam<UnpackFailureCase> {};

TEST_P(MemUnpackFailureTest, ReportsTheFailureWithNothingProduced) {
  const UnpackFailureCase& c = GetParam();
  Bytes container = PackedText();
  c.damage(container);
  // Full room for the 5000 bytes, so that a failure comes from the damage or the allocator and not
  // from the output size.
  Bytes output(5000);
  uint32_t produced = 99;
  EXPECT_EQ(MemUnpack(container.data(), static_cast<uint32_t>(container.size()), output.data(), 5000, &produced,
                      c.alloc, std::free),
            c.expectedResult);
  EXPECT_EQ(produced, 0u);
}

// 0x81 has its lowest bit set, so testing that bit alone would accept it as flag 1. The first
// property byte encodes (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, which makes 225
// the first invalid value; it is masked because the header stores it so. NoData keeps the header
// and nothing behind it. AllocFails leaves the container intact and must give the memory error
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemUnpackFailureTest,
    ::testing::Values(
        UnpackFailureCase{"FlagAboveOne", [](Bytes& c) { c[0] = 0x81; }, AllocateWithMalloc, kMemFailure},
        UnpackFailureCase{"BadPropertyBlock", [](Bytes& c) { c[1] = 225 ^ kHeaderMask; }, AllocateWithMalloc,
                          kMemFailure},
        UnpackFailureCase{"TruncatedData", [](Bytes& c) { c.resize(c.size() / 2); }, AllocateWithMalloc,
                          kMemFailure},
        UnpackFailureCase{"NoData", [](Bytes& c) { c.resize(kMemContainerHeaderSize); }, AllocateWithMalloc,
                          kMemFailure},
        UnpackFailureCase{"AllocFails", [](Bytes&) {}, FailToAllocate, kMemOutOfMemory}),
    [](const ::testing::TestParamInfo<UnpackFailureCase>& info) { return info.param.name; });

// Random bytes, then their first 300 again: a match 4,097 bytes back. A container
// whose header claims a dictionary too small for it is damaged, as a stream is
// that the stream decoder reads.
TEST(MemUnpackTest, RefusesADistanceAtOrBeyondTheHeadersDictionary) {
  Bytes input = korvane_test::MakeRandomBytes(4097, 77);
  input.insert(input.end(), input.begin(), input.begin() + 300);
  // No filter, so the repeated bytes reach the coder unchanged and stay exactly 4,097 apart.
  const Packed packed = Pack(MemPackSequential, input, RoomFor(input), kFilterNone);
  ASSERT_EQ(packed.result, kMemSuccess);
  // Random bytes hardly compress, so the 4,397 input bytes would take about as many without a
  // match. Fewer than 4,297 shows that the 300 repeated ones were not stored singly.
  ASSERT_LT(packed.processed, 4097u + 200u) << "the repeat must be coded as a match";
  // A match may reach back exactly as far as the dictionary is large: 4097 is enough for this one
  // and 4096 is one byte too few.
  const struct {
    uint32_t dictionarySize;
    int expected;
  } cases[] = {{4096, kMemFailure}, {1, kMemFailure}, {4097, kMemSuccess}, {kDictionarySize, kMemSuccess}};
  for (const auto& c : cases) {
    Bytes container = packed.Container();
    // Changes only the claimed dictionary size in bytes 2 to 5, least significant first and each
    // masked; the coded data stays the same. 4097 is 0x1001, so the bytes before masking are 01 10
    // 00 00.
    for (int i = 0; i < 4; i++) container[2 + i] = static_cast<uint8_t>((c.dictionarySize >> (8 * i)) ^ kHeaderMask);
    Bytes output(input.size());
    uint32_t produced = 0;
    EXPECT_EQ(MemUnpack(container.data(), static_cast<uint32_t>(container.size()), output.data(),
                        static_cast<uint32_t>(output.size()), &produced, AllocateWithMalloc, std::free),
              c.expected)
        << c.dictionarySize;
    if (c.expected == kMemSuccess) {
      EXPECT_TRUE(output == input) << c.dictionarySize;
    }
  }
}

// Input shorter than a header leaves the count at 99, while a damaged but complete header sets it
// to 0.
TEST(MemUnpackTest, ShortInputLeavesTheCountAlone) {
  const Bytes container = PackedText();
  uint8_t output[16];
  uint32_t produced = 99;
  EXPECT_EQ(MemUnpack(container.data(), kMemContainerHeaderSize - 1, output, sizeof output, &produced,
                      AllocateWithMalloc, std::free),
            kMemFailure);
  EXPECT_EQ(produced, 99u);
}

TEST(MemUnpackTest, SmallerRoomStopsAfterThatManyBytes) {
  const Bytes input = korvane_test::MakeTextBytes(5000, 12345);
  const Bytes container = PackedText();
  Bytes output(1000);
  uint32_t produced = 0;
  // Too little room is no error when unpacking: 1000 of the 5000 bytes are produced and the call
  // succeeds, whereas packing reports kMemOutputFull.
  ASSERT_EQ(MemUnpack(container.data(), static_cast<uint32_t>(container.size()), output.data(), 1000, &produced,
                      AllocateWithMalloc, std::free),
            kMemSuccess);
  EXPECT_EQ(produced, 1000u);
  // Compares the 1000 bytes of output with the start of the longer input.
  EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
}

}  // namespace
