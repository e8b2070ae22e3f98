// The in-memory mode's buffer sizing and the failures its streams and buffers can
// cause, shown on memory streams.
#include "driver/in_memory_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_errors.h"
#include "driver_harness.h"
#include "memory_test_streams.h"

namespace {

// The text of the message exception the request raises; empty when none.
std::string RaisedMessage(const CInMemoryRequest& request) {
  try {
    RunInMemoryMode(request);
  } catch (const CMessageException& exception) {
    return exception.Text();
  }
  return "";
}

TEST(InMemoryModeTest, PackCapacityIsTwentyOneTwentiethsPlus64KiB) {
  EXPECT_EQ(InMemoryPackCapacity(0), 65536u);
  EXPECT_EQ(InMemoryPackCapacity(19), 65536u);
  EXPECT_EQ(InMemoryPackCapacity(20), 65557u);
  EXPECT_EQ(InMemoryPackCapacity(0xF0000000u), 0xF0000000u / 20 * 21 + 65536);
}

TEST(InMemoryModeTest, StreamFailuresRaiseTheirMessages) {
  CRefPtr<CTestReadStream> failingInput(new CTestReadStream({}));
  failingInput->failOffset = 0;
  CRefPtr<CTestReadStream> shortInput(new CTestReadStream(std::vector<uint8_t>(10, 'a')));
  CRefPtr<CTestReadStream> goodInput(new CTestReadStream(std::vector<uint8_t>(20, 'a')));
  CRefPtr<CTestWriteStream> failingOutput(new CTestWriteStream);
  failingOutput->acceptLimit = 0;
  CRefPtr<CTestWriteStream> goodOutput(new CTestWriteStream);

  CRefPtr<CTestReadStream> longInput(new CTestReadStream(std::vector<uint8_t>(21, 'a')));

  struct {
    const char* label;
    IReadStream* in;
    IWriteStream* out;
    const char* message;
  } const cases[] = {
      {"input read fails", failingInput, goodOutput, "Can not read"},
      {"input shorter than its length", shortInput, goodOutput, "Read size error"},
      {"input longer than its length", longInput, goodOutput, "the input changed while it was read"},
      {"output write fails", goodInput, failingOutput, "Can not write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CInMemoryRequest request;
    request.in = c.in;
    request.inputLength = 20;
    request.out = c.out;
    request.dictionarySize = 1u << 16;
    EXPECT_EQ(RaisedMessage(request), c.message);
  }
}

TEST(InMemoryModeTest, SizeLimitIsCheckedOnTheLengthAlone) {
  // The failing input shows how far a request got without any data behind it.
  CRefPtr<CTestReadStream> input(new CTestReadStream({}));
  input->failOffset = 0;
  CRefPtr<CTestWriteStream> output(new CTestWriteStream);
  CInMemoryRequest request;
  request.in = input;
  request.out = output;
  request.inputLength = kMaxInMemoryInputSize + 1;
  EXPECT_EQ(RaisedMessage(request), "File is too big");
  request.inputLength = kMaxInMemoryInputSize;
  const std::string atLimit = RaisedMessage(request);
  EXPECT_TRUE(atLimit == "Can not read" || atLimit == "Can not allocate memory") << atLimit;
}

TEST(InMemoryModeTest, BufferThatCannotBeAllocatedRaises) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address space limits do not work under the address sanitizer";
  EXPECT_TRUE(HoldsUnderMemoryLimit(256u << 20, [] {
    CRefPtr<CTestReadStream> input(new CTestReadStream({}));
    input->failOffset = 0;
    CRefPtr<CTestWriteStream> output(new CTestWriteStream);
    CInMemoryRequest request;
    request.in = input;
    request.out = output;
    request.inputLength = 1u << 30;
    return RaisedMessage(request) == "Can not allocate memory";
  }));
}

}  // namespace
