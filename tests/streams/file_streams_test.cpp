// File streams over real files in a scratch directory: opening, reads at and
// near the end, seeking, writes, lengths beyond 32 bits, and the error numbers
// that come back from failing system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "new_file_writer.h"
#include "open_descriptors.h"
#include "pipe_feeder.h"
#include "scratch_directory.h"
#include "test_data_generators.h"
#include "streams/file_streams.h"

namespace {

using namespace korvane_test;

// gtest builds a new fixture, and with it a new scratch_, for each test and each parameter case,
// so a name such as "in" can be used again without meeting the file of another test.
class FileStreamTest : public ::testing::Test {
 protected:
  CScratchDirectory scratch_;
};

TEST_F(FileStreamTest, OpenOfMissingFileFailsAndCreatesNothing) {
  const std::string name = scratch_.PathOf("missing");
  CFileReadStream stream;
  EXPECT_FALSE(stream.Open(name.c_str()));
  // Checked before PathExists, whose own system call may change errno.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(PathExists(name));
}

TEST_F(FileStreamTest, OpenOfDirectoryFails) {
  CFileReader reader;
  // On Linux a plain read-only open(2) of a directory succeeds and only a later read gives EISDIR,
  // so Open itself has to look at what it opened to refuse here.
  EXPECT_FALSE(reader.Open(scratch_.Path().c_str()));
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(FileStreamTest, DescriptorsAreNotInheritedByPrograms) {
  const std::string name = scratch_.PathOf("in");
  WriteWholeFile(name, std::vector<uint8_t>{1});
  CFileReader reader;
  ASSERT_TRUE(reader.Open(name.c_str()));
  // The reader is not asked for its descriptor; it is found by the name its entry in /proc/self/fd
  // leads to. The size check matters, because the loop below would pass on an empty list without
  // testing anything.
  const std::vector<int> descriptors = DescriptorsOpenOn(name);
  ASSERT_EQ(descriptors.size(), 1u);
  for (const int fd : descriptors) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

TEST_F(FileStreamTest, OpeningAgainClosesTheFirstFile) {
  WriteWholeFile(scratch_.PathOf("first"), std::vector<uint8_t>{1, 1, 1});
  WriteWholeFile(scratch_.PathOf("second"), std::vector<uint8_t>{2, 2});
  // Taken once both files are written, so that the descriptors used for writing them are not part
  // of the count. Only differences from this value mean anything.
  const int before = OpenDescriptorCount();

  CFileReadStream reader;
  ASSERT_TRUE(reader.Open(scratch_.PathOf("first").c_str()));
  ASSERT_TRUE(reader.Open(scratch_.PathOf("second").c_str()));
  // One more than before, not two: the second Open gave back the descriptor of the first file.
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  uint8_t buffer[8] = {};
  uint32_t processed = 0;
  // Eight bytes are asked of a file of two. A count of 2 and a first byte of 2 show that the data
  // comes from the second file, since the first holds three ones.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, &processed), S_OK);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(buffer[0], 2);

  // A failed open also leaves nothing open.
  EXPECT_FALSE(reader.Open(scratch_.PathOf("missing").c_str()));
  // Back to before, not before + 1: the second file is closed although nothing took its place.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// expectedCount is the smaller of asked and fileLength - startPosition, and 0 once the start lies
// at or past the end. ShortAtEnd has 100 - 60 = 40 bytes left of the 100 it asks for.
struct ReadCase {
  const char* label;
  size_t fileLength;
  int64_t startPosition;
  uint32_t asked;
  uint32_t expectedCount;
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in Test a second time.
class ReadTest : public FileStreamTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadsWhatRemainsUpToTheSizeAsked) {
  const ReadCase& c = GetParam();
  const std::vector<uint8_t> content = MakeRandomBytes(c.fileLength, 1);
  WriteWholeFile(scratch_.PathOf("in"), content);
  CFileReadStream stream;
  ASSERT_TRUE(stream.Open(scratch_.PathOf("in").c_str()));
  ASSERT_EQ(stream.Seek(c.startPosition, 0, nullptr), S_OK);

  // The extra byte is a guard behind the area Read may fill, and it keeps buffer[processed] a
  // valid index when the full size arrives or when asked is 0.
  std::vector<uint8_t> buffer(c.asked + 1, 0xCC);
  // Starts at a value no case expects, so a count of 0 proves that Read stored it.
  uint32_t processed = 12345;
  EXPECT_EQ(stream.Read(buffer.data(), c.asked, &processed), S_OK);
  ASSERT_EQ(processed, c.expectedCount);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + processed, content.begin() + c.startPosition));
  // Nothing may be written behind the bytes reported. In ShortAtEnd they fill indexes 0 to 39, so
  // index 40 must still hold 0xCC.
  EXPECT_EQ(buffer[processed], 0xCC);
  // By now each case is at or past the end of its file, or asks for 0 bytes. ReadPartial must
  // still return S_OK, and must accept a null count pointer.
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
  // Opening a FIFO for one direction blocks until the other end is opened, so the writer needs its
  // own thread. Its open and the one in stream.Open below release each other.
  std::thread writer([&] {
    const int fd = open(name.c_str(), O_WRONLY);
    fed = FeedInPieces(fd, content, std::vector<size_t>(15, 100));
    close(fd);
  });
  CFileReadStream stream;
  // Kept in a variable and asserted only after the join: an ASSERT that returned from here would
  // destroy a joinable std::thread, which terminates the process.
  const bool opened = stream.Open(name.c_str());
  std::vector<uint8_t> received(2000);
  uint32_t first = 0;
  uint32_t second = 0;
  // Takes ten pieces of 100 bytes to fill. The second read asks for 1000 with only 500 left, so it
  // ends when the writer closes its descriptor.
  const HRESULT firstResult = opened ? stream.Read(received.data(), 1000, &first) : E_FAIL;
  const HRESULT secondResult = opened ? stream.Read(received.data() + first, 1000, &second) : E_FAIL;
  // The join also orders the thread's write to fed before the check below.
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
  // The errno value is passed on as it is. It is positive, so a caller has to compare with S_OK; a
  // test for negative results would miss this failure.
  EXPECT_EQ(result, EIO);
  EXPECT_GT(result, 0);
  EXPECT_EQ(processed, 0u);
}

TEST_F(FileStreamTest, WriteStoresEverythingAndReportsTheCount) {
  const std::vector<uint8_t> content = MakeRandomBytes(200000, 1);
  {
    // The scope destroys the writer before the file is read back.
    CFileWriter writer;
    ASSERT_TRUE(CreateForWriting(writer, scratch_.PathOf("out")));
    uint32_t processed = 0;
    EXPECT_TRUE(writer.Write(content.data(), 150000, &processed));
    EXPECT_EQ(processed, 150000u);
    EXPECT_TRUE(writer.Write(content.data() + 150000, 50000, &processed));
    // An empty write succeeds, adds nothing to the file and replaces the count left by the write
    // before it with 0.
    EXPECT_TRUE(writer.Write(content.data(), 0, &processed));
    EXPECT_EQ(processed, 0u);
  }
  EXPECT_EQ(ReadWholeFileBytes(scratch_.PathOf("out")), content);
}

TEST_F(FileStreamTest, FailingWriteLeavesTheErrorNumber) {
  // The full device through a link in the scratch directory, so a faulty open
  // cannot replace the real /dev/full.
  const std::string full = scratch_.PathOf("full");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  CFileWriter writer;
  ASSERT_TRUE(CreateForWriting(writer, full));
  uint8_t buffer[16] = {};
  uint32_t processed = 99;
  // Cleared so that the ENOSPC below can only come from the Write.
  errno = 0;
  EXPECT_FALSE(writer.Write(buffer, sizeof buffer, &processed));
  EXPECT_EQ(errno, ENOSPC);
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
  ASSERT_TRUE(reader.Open(scratch_.PathOf("in").c_str()));
  ISeekableReadStream* stream = &reader;
  ASSERT_EQ(stream->Seek(300, 0, nullptr), S_OK);
  uint64_t position = 777777;
  EXPECT_EQ(stream->Seek(c.offset, c.origin, &position), c.expectedResult);
  // On a refusal the test leaves open what position holds; callers should use it only after S_OK.
  if (c.expectedResult == S_OK) {
    EXPECT_EQ(position, c.expectedPosition);
  }
  uint64_t now = 0;
  // A move of 0 from the current position reports where the stream is without changing it, which
  // shows that a refused seek left it at 300.
  ASSERT_EQ(stream->Seek(0, 1, &now), S_OK);
  EXPECT_EQ(now, c.expectedPosition);
}

// FromCurrent gives 300 - 100 = 200 and BeforeEnd 1000 - 1 = 999. PastEnd is allowed on a
// 1000-byte file and needs more than 32 bits. Linux's lseek knows 3 and 4 as SEEK_DATA and
// SEEK_HOLE, so an origin handed on unchecked could move the position instead of being refused.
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

// Lengths whose low 32 bits are all ones, and lengths beyond 32 bits, are plain
// lengths. The files are sparse, so this costs no disk space.
TEST_F(FileStreamTest, LengthsBeyond32BitsAreReportedExactly) {
  // Cut to 32 bits, the second length would become 0xFFFFFFFF and the third 5.
  for (const uint64_t length : {uint64_t{0xFFFFFFFF}, uint64_t{0x1FFFFFFFF}, uint64_t{0x100000005}}) {
    SCOPED_TRACE(length);
    const std::string name = scratch_.PathOf("sparse");
    {
      // The name is used again for each length, so the file is emptied first; truncate then
      // extends it from 0 as one hole.
      WriteWholeFile(name, std::vector<uint8_t>{});
      ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(length)), 0);
      const int fd = open(name.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const uint8_t last = 0x5A;
      // Fills the last position, which leaves the length as it is and puts the one nonzero byte
      // where the read below looks for it.
      EXPECT_TRUE(WriteAtPosition(fd, length - 1, &last, 1));
      close(fd);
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
    // A position cut to 32 bits would land in the hole and read 0: for length 0x100000005 that is
    // offset 4 instead of 0x100000004.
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
  // Close must make the reader forget its descriptor number, because the system may give that
  // number to the next file opened.
  EXPECT_FALSE(reader.GetLength(&length));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
