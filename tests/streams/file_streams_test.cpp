// File streams over real files in a scratch directory: opening and creating,
// reads at and near the end, seeking, SetSize, lengths beyond 32 bits, and the
// error numbers that come back from failing system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "open_descriptors.h"
#include "pipe_feeder.h"
#include "scratch_directory.h"
#include "test_data_generators.h"
#include "streams/file_streams.h"

namespace {

using namespace korvane_test;

class FileStreamTest : public ::testing::Test {
 protected:
  CScratchDirectory scratch_;
};

TEST_F(FileStreamTest, OpenOfMissingFileFailsAndCreatesNothing) {
  const std::string name = scratch_.PathOf("missing");
  CFileReadStream stream;
  EXPECT_FALSE(stream.Open(name.c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(PathExists(name));
}

TEST_F(FileStreamTest, OpenOfDirectoryFails) {
  CFileReader reader;
  EXPECT_FALSE(reader.Open(scratch_.Path().c_str()));
  EXPECT_EQ(errno, EISDIR);
}

struct CreateCase {
  const char* label;
  bool fileExists;
  bool createAlways;
  bool expectCreated;
  size_t expectedLength;  // of the file afterwards
};

class CreateTest : public FileStreamTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTest, CreatesTruncatesOrRefuses) {
  const CreateCase& c = GetParam();
  const std::string name = scratch_.PathOf("out");
  const std::vector<uint8_t> original = MakeRandomBytes(300, 1);
  if (c.fileExists) WriteWholeFile(name, original);

  CFileWriteStream stream;
  EXPECT_EQ(stream.Create(name.c_str(), c.createAlways), c.expectCreated);
  const std::vector<uint8_t> after = ReadWholeFileBytes(name);
  ASSERT_EQ(after.size(), c.expectedLength);
  if (c.expectedLength != 0) {
    EXPECT_EQ(after, original);
  }
}

INSTANTIATE_TEST_SUITE_P(Create, CreateTest,
                         ::testing::Values(CreateCase{"AlwaysOnNewFile", false, true, true, 0},
                                           CreateCase{"AlwaysCutsExistingFile", true, true, true, 0},
                                           CreateCase{"NewOnNewFile", false, false, true, 0},
                                           CreateCase{"NewLeavesExistingFile", true, false, false, 300}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileStreamTest, CreatedFileHasMode0666LessUmask) {
  const mode_t saved = umask(027);
  CFileWriter writer;
  const bool created = writer.Create(scratch_.PathOf("out").c_str(), true);
  umask(saved);
  ASSERT_TRUE(created);
  struct stat info;
  ASSERT_EQ(stat(scratch_.PathOf("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FileStreamTest, DescriptorsAreNotInheritedByPrograms) {
  const std::string name = scratch_.PathOf("out");
  CFileWriter writer;
  ASSERT_TRUE(writer.Create(name.c_str(), true));
  CFileReader reader;
  ASSERT_TRUE(reader.Open(name.c_str()));
  const std::vector<int> descriptors = DescriptorsOpenOn(name);
  ASSERT_EQ(descriptors.size(), 2u);
  for (const int fd : descriptors) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

TEST_F(FileStreamTest, OpeningAgainClosesTheFirstFile) {
  WriteWholeFile(scratch_.PathOf("first"), std::vector<uint8_t>{1, 1, 1});
  WriteWholeFile(scratch_.PathOf("second"), std::vector<uint8_t>{2, 2});
  const int before = OpenDescriptorCount();

  CFileReadStream reader;
  ASSERT_TRUE(reader.Open(scratch_.PathOf("first").c_str()));
  ASSERT_TRUE(reader.Open(scratch_.PathOf("second").c_str()));
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  uint8_t buffer[8] = {};
  uint32_t processed = 0;
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, &processed), S_OK);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(buffer[0], 2);

  CFileWriteStream writer;
  ASSERT_TRUE(writer.Create(scratch_.PathOf("third").c_str(), true));
  ASSERT_TRUE(writer.Create(scratch_.PathOf("fourth").c_str(), true));
  EXPECT_EQ(OpenDescriptorCount(), before + 2);

  // A failed open also leaves nothing open.
  EXPECT_FALSE(reader.Open(scratch_.PathOf("missing").c_str()));
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
}

struct ReadCase {
  const char* label;
  size_t fileLength;
  int64_t startPosition;
  uint32_t asked;
  uint32_t expectedCount;
};

class ReadTest : public FileStreamTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadsWhatRemainsUpToTheSizeAsked) {
  const ReadCase& c = GetParam();
  const std::vector<uint8_t> content = MakeRandomBytes(c.fileLength, 1);
  WriteWholeFile(scratch_.PathOf("in"), content);
  CFileReadStream stream;
  ASSERT_TRUE(stream.Open(scratch_.PathOf("in").c_str()));
  ASSERT_EQ(stream.Seek(c.startPosition, 0, nullptr), S_OK);

  std::vector<uint8_t> buffer(c.asked + 1, 0xCC);
  uint32_t processed = 12345;
  EXPECT_EQ(stream.Read(buffer.data(), c.asked, &processed), S_OK);
  ASSERT_EQ(processed, c.expectedCount);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + processed, content.begin() + c.startPosition));
  EXPECT_EQ(buffer[processed], 0xCC);
  EXPECT_EQ(stream.ReadPartial(buffer.data(), c.asked, nullptr), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Read, ReadTest,
                         ::testing::Values(ReadCase{"Whole", 1000, 0, 1000, 1000},
                                           ReadCase{"AtEnd", 100, 100, 100, 0},
                                           ReadCase{"ShortAtEnd", 100, 60, 100, 40},
                                           ReadCase{"EmptyFile", 0, 0, 10, 0},
                                           ReadCase{"ZeroSize", 10, 0, 0, 0},
                                           ReadCase{"PastEnd", 10, 20, 5, 0},
                                           ReadCase{"Large", 3 << 20, 5, (3 << 20) - 5, (3 << 20) - 5}),
                         [](const auto& info) { return std::string(info.param.label); });

// A FIFO hands out what its writer has written so far; Read must keep asking
// until it has the size asked for or the writer has gone. The writer hands out
// 100 bytes at a time, each once the reader has taken the last, so every read
// of the stream returns a short count.
TEST_F(FileStreamTest, ReadRepeatsShortReadsUntilSizeOrEnd) {
  const std::string name = scratch_.PathOf("fifo");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  const std::vector<uint8_t> content = MakeRandomBytes(1500, 1);
  bool fed = false;
  std::thread writer([&] {
    const int fd = open(name.c_str(), O_WRONLY);
    fed = FeedInPieces(fd, content, std::vector<size_t>(15, 100));
    close(fd);
  });
  CFileReadStream stream;
  const bool opened = stream.Open(name.c_str());
  std::vector<uint8_t> received(2000);
  uint32_t first = 0;
  uint32_t second = 0;
  const HRESULT firstResult = opened ? stream.Read(received.data(), 1000, &first) : E_FAIL;
  const HRESULT secondResult = opened ? stream.Read(received.data() + first, 1000, &second) : E_FAIL;
  writer.join();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(fed);
  EXPECT_EQ(firstResult, S_OK);
  EXPECT_EQ(secondResult, S_OK);
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(second, 500u);
  received.resize(first + second);
  EXPECT_EQ(received, content);
}

TEST_F(FileStreamTest, FailingReadReturnsThePositiveErrorNumber) {
  // Reading the process's own memory at address 0 fails with EIO.
  CFileReadStream stream;
  ASSERT_TRUE(stream.Open("/proc/self/mem"));
  uint8_t buffer[16];
  uint32_t processed = 99;
  const HRESULT result = stream.Read(buffer, sizeof buffer, &processed);
  EXPECT_EQ(result, EIO);
  EXPECT_GT(result, 0);
  EXPECT_EQ(processed, 0u);
}

TEST_F(FileStreamTest, WriteStoresEverythingAndReportsTheCount) {
  const std::vector<uint8_t> content = MakeRandomBytes(200000, 1);
  {
    CFileWriteStream stream;
    ASSERT_TRUE(stream.Create(scratch_.PathOf("out").c_str(), true));
    uint32_t processed = 0;
    EXPECT_EQ(stream.Write(content.data(), 150000, &processed), S_OK);
    EXPECT_EQ(processed, 150000u);
    EXPECT_EQ(stream.WritePartial(content.data() + 150000, 50000, nullptr), S_OK);
    EXPECT_EQ(stream.Write(content.data(), 0, &processed), S_OK);
    EXPECT_EQ(processed, 0u);
  }
  EXPECT_EQ(ReadWholeFileBytes(scratch_.PathOf("out")), content);
}

TEST_F(FileStreamTest, FailingWriteReturnsThePositiveErrorNumber) {
  // The full device through a link in the scratch directory, so a faulty Create
  // cannot replace the real /dev/full.
  const std::string full = scratch_.PathOf("full");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  CFileWriteStream stream;
  ASSERT_TRUE(stream.Create(full.c_str(), true));
  uint8_t buffer[16] = {};
  uint32_t processed = 99;
  EXPECT_EQ(stream.Write(buffer, sizeof buffer, &processed), ENOSPC);
  EXPECT_EQ(processed, 0u);
}

struct SeekCase {
  const char* label;
  int64_t offset;
  uint32_t origin;
  HRESULT expectedResult;
  uint64_t expectedPosition;  // the position afterwards, moved or not
};

class SeekTest : public FileStreamTest, public ::testing::WithParamInterface<SeekCase> {};

// The file is 1000 bytes long and the position starts at 300.
TEST_P(SeekTest, MovesFromTheOriginOrRefuses) {
  const SeekCase& c = GetParam();
  WriteWholeFile(scratch_.PathOf("in"), MakeRandomBytes(1000, 1));
  CFileReadStream reader;
  CFileWriteStream writer;
  ASSERT_TRUE(reader.Open(scratch_.PathOf("in").c_str()));
  ASSERT_TRUE(writer.Create(scratch_.PathOf("out").c_str(), true));
  ASSERT_EQ(writer.SetSize(1000), S_OK);
  ISeekableReadStream* readFace = &reader;
  ISeekableWriteStream* writeFace = &writer;
  const std::pair<const char*, std::function<HRESULT(int64_t, uint32_t, uint64_t*)>> streams[] = {
      {"read", [&](int64_t o, uint32_t g, uint64_t* p) { return readFace->Seek(o, g, p); }},
      {"write", [&](int64_t o, uint32_t g, uint64_t* p) { return writeFace->Seek(o, g, p); }}};
  for (const auto& [which, seek] : streams) {
    SCOPED_TRACE(which);
    ASSERT_EQ(seek(300, 0, nullptr), S_OK);
    uint64_t position = 777777;
    EXPECT_EQ(seek(c.offset, c.origin, &position), c.expectedResult);
    if (c.expectedResult == S_OK) {
      EXPECT_EQ(position, c.expectedPosition);
    }
    uint64_t now = 0;
    ASSERT_EQ(seek(0, 1, &now), S_OK);
    EXPECT_EQ(now, c.expectedPosition);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seek, SeekTest,
    ::testing::Values(SeekCase{"FromStart", 10, 0, S_OK, 10}, SeekCase{"FromCurrent", -100, 1, S_OK, 200},
                      SeekCase{"EndGivesLength", 0, 2, S_OK, 1000}, SeekCase{"BeforeEnd", -1, 2, S_OK, 999},
                      SeekCase{"PastEnd", 5000000000LL, 0, S_OK, 5000000000ULL},
                      SeekCase{"BeforeStart", -1, 0, EINVAL, 300},
                      SeekCase{"Origin3", 0, 3, STG_E_INVALIDFUNCTION, 300},
                      SeekCase{"Origin4", 10, 4, STG_E_INVALIDFUNCTION, 300},
                      SeekCase{"OriginAllOnes", 10, 0xFFFFFFFF, STG_E_INVALIDFUNCTION, 300}),
    [](const auto& info) { return std::string(info.param.label); });

struct SetSizeCase {
  const char* label;
  uint64_t position;
  uint64_t newSize;
};

class SetSizeTest : public FileStreamTest, public ::testing::WithParamInterface<SetSizeCase> {};

// The file holds 1000 bytes when SetSize is called.
TEST_P(SetSizeTest, CutsOrExtendsAndKeepsThePosition) {
  const SetSizeCase& c = GetParam();
  const std::vector<uint8_t> content = MakeRandomBytes(1000, 1);
  {
    CFileWriteStream stream;
    ASSERT_TRUE(stream.Create(scratch_.PathOf("out").c_str(), true));
    ASSERT_EQ(stream.Write(content.data(), 1000, nullptr), S_OK);
    ASSERT_EQ(stream.Seek(static_cast<int64_t>(c.position), 0, nullptr), S_OK);
    EXPECT_EQ(stream.SetSize(c.newSize), S_OK);
    uint64_t position = 0;
    ASSERT_EQ(stream.Seek(0, 1, &position), S_OK);
    EXPECT_EQ(position, c.position);
  }
  const std::vector<uint8_t> after = ReadWholeFileBytes(scratch_.PathOf("out"));
  ASSERT_EQ(after.size(), c.newSize);
  const size_t kept = std::min<size_t>(1000, c.newSize);
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + kept, after.begin()));
  EXPECT_TRUE(std::all_of(after.begin() + kept, after.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(SetSize, SetSizeTest,
                         ::testing::Values(SetSizeCase{"CutBelowPosition", 800, 100},
                                           SetSizeCase{"CutToZero", 1000, 0},
                                           SetSizeCase{"ExtendWithZeros", 10, 5000},
                                           SetSizeCase{"SameLength", 500, 1000}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileStreamTest, SetSizeFailureIsEFail) {
  CFileWriteStream stream;
  ASSERT_TRUE(stream.Create(scratch_.PathOf("out").c_str(), true));
  EXPECT_EQ(stream.SetSize(uint64_t{1} << 63), E_FAIL);
}

// Lengths whose low 32 bits are all ones, and lengths beyond 32 bits, are plain
// lengths. The files are sparse, so this costs no disk space.
TEST_F(FileStreamTest, LengthsBeyond32BitsAreReportedExactly) {
  for (const uint64_t length : {uint64_t{0xFFFFFFFF}, uint64_t{0x1FFFFFFFF}, uint64_t{0x100000005}}) {
    SCOPED_TRACE(length);
    const std::string name = scratch_.PathOf("sparse");
    {
      CFileWriteStream writer;
      ASSERT_TRUE(writer.Create(name.c_str(), true));
      ASSERT_EQ(writer.SetSize(length), S_OK);
      uint64_t end = 0;
      ASSERT_EQ(writer.Seek(0, 2, &end), S_OK);
      EXPECT_EQ(end, length);
      uint8_t last = 0x5A;
      ASSERT_EQ(writer.Seek(-1, 2, nullptr), S_OK);
      ASSERT_EQ(writer.Write(&last, 1, nullptr), S_OK);
    }
    CFileReadStream reader;
    ASSERT_TRUE(reader.Open(name.c_str()));
    uint64_t size = 0;
    EXPECT_EQ(reader.GetSize(&size), S_OK);
    EXPECT_EQ(size, length);
    uint64_t position = 0;
    EXPECT_EQ(reader.Seek(-1, 2, &position), S_OK);
    EXPECT_EQ(position, length - 1);
    uint8_t last = 0;
    uint32_t processed = 0;
    EXPECT_EQ(reader.Read(&last, 1, &processed), S_OK);
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(last, 0x5A);
  }
}

TEST_F(FileStreamTest, FileLayerReportsLengthAndCloseState) {
  WriteWholeFile(scratch_.PathOf("in"), MakeRandomBytes(77, 1));
  CFileReader reader;
  EXPECT_TRUE(reader.Close());  // nothing open: succeeds without a call
  ASSERT_TRUE(reader.Open(scratch_.PathOf("in").c_str()));
  uint64_t length = 0;
  EXPECT_TRUE(reader.GetLength(&length));
  EXPECT_EQ(length, 77u);
  uint64_t position = 0;
  EXPECT_TRUE(reader.SeekTo(70, &position));
  EXPECT_EQ(position, 70u);
  EXPECT_TRUE(reader.Close());
  EXPECT_FALSE(reader.GetLength(&length));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
