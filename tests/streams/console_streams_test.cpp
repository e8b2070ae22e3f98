// The standard input and output streams with descriptors 0 and 1 pointed at
// pipes and sockets: request sizes, raw bytes, closed pipes and error numbers.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_directory.h"
#include "streams/console_streams.h"

namespace {

using namespace korvane_test;

// Points descriptor target at replacement (or closes it, for -1) until Restore.
class RedirectedDescriptor {
 public:
  // The original descriptor is duplicated before it is replaced. Flushing stdout first sends
  // buffered test output to its real destination rather than into the pipe or socket under test.
  RedirectedDescriptor(int target, int replacement) : target_(target), saved_(dup(target)) {
    std::fflush(stdout);
    if (replacement >= 0) {
      dup2(replacement, target);
    } else {
      close(target);
    }
  }
  ~RedirectedDescriptor() { Restore(); }
  RedirectedDescriptor(const RedirectedDescriptor&) = delete;
  RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

  // Setting saved_ to -1 makes a second call do nothing, so a test may restore early and the
  // destructor still covers an early return. The dup2 also closes the copy of the replacement held
  // at target_.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, target_);
    close(saved_);
    saved_ = -1;
  }

 private:
  int target_;
  int saved_;
};

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; while it
// is ignored, the write fails with EPIPE instead.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() { previous_ = signal(SIGPIPE, SIG_IGN); }
  ~IgnoredSigpipe() { signal(SIGPIPE, previous_); }

 private:
  void (*previous_)(int);
};

// As 7 is odd, each full block of 256 bytes holds every value once. Adding i / 256 shifts each
// block by one: byte 0 is 0 and byte 256 is 1, so neighbouring blocks differ.
std::vector<uint8_t> EveryByteValue(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

struct ChunkCase {
  uint32_t size;
  std::vector<size_t> expectedRequests;
};

class StdoutChunkTest : public ::testing::TestWithParam<ChunkCase> {};

// A sequenced-packet socket keeps every write as one record, so the reader sees
// the size of each request the stream made.
TEST_P(StdoutChunkTest, WritesInRequestsOfAtMost32768Bytes) {
  const ChunkCase& c = GetParam();
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  std::vector<size_t> requests;
  std::vector<uint8_t> received;
  // The reader runs beside the writer, so a write that finds the socket buffer full can go on. Its
  // 1 MiB buffer exceeds the largest case, so even a single unsplit request would be recorded at
  // its true size.
  std::thread reader([&] {
    std::vector<uint8_t> record(1 << 20);
    for (;;) {
      const ssize_t count = recv(sockets[1], record.data(), record.size(), 0);
      if (count <= 0) break;
      requests.push_back(static_cast<size_t>(count));
      received.insert(received.end(), record.begin(), record.begin() + count);
    }
  });
  const std::vector<uint8_t> data = EveryByteValue(c.size);
  CStdoutStream stream;
  uint32_t processed = 0;
  // Until Restore, anything printed to stdout would become a record too, so the results are kept
  // and checked afterwards.
  RedirectedDescriptor output(1, sockets[0]);
  const HRESULT result = stream.Write(data.data(), c.size, &processed);
  output.Restore();
  // Restore has closed the copy at descriptor 1 and this closes the other. Only then does recv
  // report the end, so joining earlier would hang.
  close(sockets[0]);
  reader.join();
  close(sockets[1]);

  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(processed, c.size);
  EXPECT_EQ(requests, c.expectedRequests);
  EXPECT_EQ(received, data);
}

// 100000 is 3 * 32768 + 1696, and 32769 leaves a last request of a single byte.
INSTANTIATE_TEST_SUITE_P(Chunks, StdoutChunkTest,
                         ::testing::Values(ChunkCase{100000, {32768, 32768, 32768, 1696}},
                                           ChunkCase{32768, {32768}}, ChunkCase{32769, {32768, 1}},
                                           ChunkCase{1, {1}}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST(StdoutStream, ZeroSizeWriteMakesNoCall) {
  CStdoutStream stream;
  // The starting value 99 shows that the stream itself stores the 0.
  uint32_t processed = 99;
  // With descriptor 1 closed, any write call would fail with EBADF.
  RedirectedDescriptor output(1, -1);
  const HRESULT result = stream.Write(nullptr, 0, &processed);
  const HRESULT partialResult = stream.WritePartial(nullptr, 0, nullptr);
  output.Restore();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(partialResult, S_OK);
  EXPECT_EQ(processed, 0u);
}

TEST(StdoutStream, ClosedDescriptorGivesItsErrorNumber) {
  CStdoutStream stream;
  uint8_t byte = 1;
  uint32_t processed = 99;
  RedirectedDescriptor output(1, -1);
  const HRESULT result = stream.Write(&byte, 1, &processed);
  output.Restore();
  // The error is the plain errno value, not a code built from it.
  EXPECT_EQ(result, EBADF);
  EXPECT_EQ(processed, 0u);
}

TEST(StdoutStream, PipeWhoseReaderHasGoneReturnsEpipe) {
  IgnoredSigpipe ignored;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The read end must be closed before the write, or the 1000 bytes would simply enter the pipe.
  close(ends[0]);
  CStdoutStream stream;
  const std::vector<uint8_t> data(1000, 0x41);
  uint32_t processed = 99;
  RedirectedDescriptor output(1, ends[1]);
  const HRESULT result = stream.Write(data.data(), 1000, &processed);
  output.Restore();
  close(ends[1]);
  EXPECT_EQ(result, EPIPE);
  EXPECT_EQ(processed, 0u);
}

TEST(StdinStream, PipeWhoseWriterHasExitedReadsItsBytesThenEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::vector<uint8_t> data = EveryByteValue(3000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    const bool written = write(ends[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    _exit(written ? 0 : 1);
  }
  // End of input comes only when no write end is open, so the parent's copy must go too or the
  // second read would block. The 3000 bytes fit in the pipe, so the child can exit before anything
  // is read.
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);

  CStdinStream stream;
  std::vector<uint8_t> received(5000);
  uint32_t first = 0;
  uint32_t second = 99;
  RedirectedDescriptor input(0, ends[0]);
  const HRESULT firstResult = stream.Read(received.data(), 5000, &first);
  const HRESULT secondResult = stream.ReadPartial(received.data(), 5000, &second);
  input.Restore();
  close(ends[0]);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(firstResult, S_OK);
  ASSERT_EQ(first, 3000u);
  received.resize(first);
  EXPECT_EQ(received, data);
  // The end of input is a success with a count of 0, not an error.
  EXPECT_EQ(secondResult, S_OK);
  EXPECT_EQ(second, 0u);
}

// One read request per call: the stream hands back what the pipe holds now
// instead of waiting for the full size.
TEST(StdinStream, ReturnsWhatOneRequestGives) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  CStdinStream stream;
  uint8_t buffer[1000];
  uint32_t counts[2] = {};
  RedirectedDescriptor input(0, ends[0]);
  // The write end stays open throughout, so a stream that tried to fill all 1000 bytes would block
  // here for good.
  ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
  const HRESULT first = stream.Read(buffer, sizeof buffer, &counts[0]);
  ASSERT_EQ(write(ends[1], "abcde", 5), 5);
  const HRESULT second = stream.Read(buffer, sizeof buffer, &counts[1]);
  input.Restore();
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, S_OK);
  EXPECT_EQ(counts[0], 10u);
  EXPECT_EQ(counts[1], 5u);
  // The second read starts again at the front of the buffer, over the first five digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "abcde");
}

TEST(StdinStream, FailingReadReturnsThePositiveErrorNumber) {
  CScratchDirectory scratch;
  // A directory can be opened for reading, but read on it fails with EISDIR, which gives a failure
  // that does not depend on timing.
  const int directory = open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  CStdinStream stream;
  uint8_t buffer[16];
  uint32_t processed = 99;
  RedirectedDescriptor input(0, directory);
  const HRESULT result = stream.Read(buffer, sizeof buffer, &processed);
  input.Restore();
  close(directory);
  EXPECT_EQ(result, EISDIR);
  // A check for negative results alone would miss this error; comparing with S_OK catches it.
  EXPECT_GT(result, 0);
  EXPECT_EQ(processed, 0u);
}

}  // namespace
