// Holes in files written through CFileWriter: aligned zero blocks of a created or
// truncated regular file are skipped, the file still reads back byte for byte and
// gets its full length at close or destruction, data already written is never
// left in place of zeros, and FIFOs and size-limited files get every byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "new_file_writer.h"
#include "scratch_directory.h"
#include "test_data_generators.h"
#include "streams/file_streams.h"

namespace {

using korvane_test::CreateForWriting;
using korvane_test::CScratchDirectory;
using korvane_test::MakeRandomBytes;
using korvane_test::ReadWholeFileBytes;

constexpr uint32_t kBlock = CFileWriter::kHoleBlockSize;

// One step on a writer: bytes to write, or a seek to an absolute position.
struct Step {
  enum Kind { kData, kZeros, kSeek } kind;
  uint64_t amount;
};

struct SparseCase {
  const char* label;
  std::vector<Step> steps;
  uint64_t maxAllocated;  // bytes of disk the file may use; 0: no bound checked
};

// Applies the steps to a writer and, in parallel, to an in-memory image of what
// the file must read back as.
std::vector<uint8_t> Apply(CFileWriter& writer, const std::vector<Step>& steps) {
  std::vector<uint8_t> image;
  uint64_t position = 0;
  uint32_t seed = 1;
  for (const Step& step : steps) {
    if (step.kind == Step::kSeek) {
      uint64_t reached = 0;
      EXPECT_TRUE(writer.SeekTo(step.amount, &reached));
      position = step.amount;
      continue;
    }
    const std::vector<uint8_t> bytes = step.kind == Step::kData ? MakeRandomBytes(step.amount, seed++)
                                                                : std::vector<uint8_t>(step.amount, 0);
    uint32_t processed = 0;
    EXPECT_TRUE(writer.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &processed));
    EXPECT_EQ(processed, bytes.size());
    if (image.size() < position + bytes.size()) image.resize(position + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(position));
    position += bytes.size();
  }
  return image;
}

uint64_t AllocatedBytes(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

class SparseOutputTest : public ::testing::TestWithParam<SparseCase> {
 protected:
  CScratchDirectory scratch_;
};

TEST_P(SparseOutputTest, ReadsBackExactlyWhetherClosedOrDestroyed) {
  const SparseCase& c = GetParam();
  for (bool closeExplicitly : {true, false}) {
    SCOPED_TRACE(closeExplicitly ? "closed" : "destroyed");
    const std::string name = scratch_.PathOf(closeExplicitly ? "closed" : "destroyed");
    std::vector<uint8_t> expected;
    {
      CFileWriter writer;
      ASSERT_TRUE(CreateForWriting(writer, name));
      expected = Apply(writer, c.steps);
      if (closeExplicitly) {
        EXPECT_TRUE(writer.Close());
      }
    }
    EXPECT_TRUE(ReadWholeFileBytes(name) == expected);
    if (c.maxAllocated != 0) {
      EXPECT_LE(AllocatedBytes(name), c.maxAllocated);
    }
  }
}

const uint64_t kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Layouts, SparseOutputTest,
    ::testing::Values(
        SparseCase{"padding between data", {{Step::kData, 100}, {Step::kZeros, 8 * kMiB}, {Step::kData, 100}},
                   kMiB},
        SparseCase{"only zeros: the length comes from the close", {{Step::kZeros, 8 * kMiB}}, kMiB},
        SparseCase{"zeros across an unaligned start", {{Step::kData, 1}, {Step::kZeros, 8 * kMiB}}, kMiB},
        SparseCase{"zeros shorter than a block", {{Step::kData, kBlock - 1}, {Step::kZeros, kBlock - 1}}, 0},
        SparseCase{"zeros over earlier data are written",
                   {{Step::kData, 4 * kBlock}, {Step::kSeek, 0}, {Step::kZeros, 4 * kBlock}},
                   0},
        SparseCase{"a header rewritten after a trailing hole",
                   {{Step::kData, 13}, {Step::kZeros, 8 * kMiB}, {Step::kSeek, 5}, {Step::kData, 8}},
                   kMiB},
        SparseCase{"a seek past the end, then zeros and data",
                   {{Step::kSeek, 3 * kMiB}, {Step::kZeros, 2 * kMiB}, {Step::kData, 10}},
                   kMiB}),
    [](const ::testing::TestParamInfo<SparseCase>& info) {
      std::string name;
      for (const char* p = info.param.label; *p != '\0'; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

TEST(SparseOutput, FifoGetsEveryByte) {
  CScratchDirectory scratch;
  const std::string name = scratch.PathOf("fifo");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  std::vector<uint8_t> received;
  std::thread reader([&] { received = ReadWholeFileBytes(name); });
  const std::vector<uint8_t> zeros(16 * kBlock, 0);
  {
    CFileWriter writer;
    ASSERT_TRUE(CreateForWriting(writer, name));
    uint32_t processed = 0;
    EXPECT_TRUE(writer.Write(zeros.data(), static_cast<uint32_t>(zeros.size()), &processed));
    EXPECT_EQ(processed, zeros.size());
    EXPECT_TRUE(writer.Close());
  }
  reader.join();
  EXPECT_TRUE(received == zeros);
}

// In a child process: exits 0 when zeros written past a file-size limit fail in
// Write with EFBIG after the bytes below the limit.
void WriteZerosPastALimit(const std::string& name) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kBlock * 4, kBlock * 4};
  setrlimit(RLIMIT_FSIZE, &limit);
  CFileWriter writer;
  if (!CreateForWriting(writer, name)) _exit(2);
  const std::vector<uint8_t> zeros(kBlock * 8, 0);
  uint32_t processed = 0;
  const bool written = writer.Write(zeros.data(), static_cast<uint32_t>(zeros.size()), &processed);
  _exit(!written && errno == EFBIG && processed == kBlock * 4 ? 0 : 1);
}

// Under a file-size limit zeros past the limit must fail in Write, as data does,
// rather than in a length set at close that a caller may not check.
TEST(SparseOutput, SizeLimitedFileFailsInWrite) {
  CScratchDirectory scratch;
  EXPECT_EXIT(WriteZerosPastALimit(scratch.PathOf("limited")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
