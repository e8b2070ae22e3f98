// The in-memory mode's buffer sizing and the failures its streams and buffers can
// cause, shown on memory streams.
#include "driver/in_memory_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/run_failure.h"
#include "driver_harness.h"
#include "memory_test_streams.h"

namespace {

// The text of the failure the request raises; empty when none.
std::string RaisedMessage(const CInMemoryRequest& request) {
  try {
    RunInMemoryMode(request);
  } catch (const CRunFailure& failure) {
    return failure.Text();
  }
  return "";
}

// A fixed text as the mode's failures print it.
std::string ErrorText(const std::string& text) { return "\nError: " + text + "\n"; }

TEST(InMemoryModeTest, PackCapacityIsTwentyOneTwentiethsPlus64KiB) {
  EXPECT_EQ(InMemoryPackCapacity(0), 65536u);
  EXPECT_EQ(InMemoryPackCapacity(19), 65536u);
  EXPECT_EQ(InMemoryPackCapacity(20), 65557u);
  EXPECT_EQ(InMemoryPackCapacity(39), 65557u);
  EXPECT_EQ(InMemoryPackCapacity(40), 65578u);
  // At the size limit the capacity still fits 32 bits: 3.75 GiB * 1.05 + 64 KiB.
  EXPECT_EQ(InMemoryPackCapacity(0xF0000000u), 4227923968u);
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
  // Fails in the second block an untrusted length is read into.
  CRefPtr<CTestReadStream> failingLaterInput(new CTestReadStream(std::vector<uint8_t>(200000, 'a')));
  failingLaterInput->failOffset = 65536;

  struct {
    const char* label;
    IReadStream* in;
    IWriteStream* out;
    bool lengthTrusted;
    const char* message;
  } const cases[] = {
      {"input read fails", failingInput, goodOutput, true, "Can not read"},
      {"input shorter than its length", shortInput, goodOutput, true, "Read size error"},
      {"input longer than its length", longInput, goodOutput, true, "the input changed while it was read"},
      {"output write fails", goodInput, failingOutput, true, "Can not write"},
      {"input of an untrusted length read fails", failingLaterInput, goodOutput, false, "Can not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CInMemoryRequest request;
    request.in = c.in;
    request.inputLength = 20;
    request.lengthTrusted = c.lengthTrusted;
    request.out = c.out;
    request.dictionarySize = 1u << 16;
    EXPECT_EQ(RaisedMessage(request), ErrorText(c.message));
  }
}

// A file whose size says nothing of its length (/proc, sysfs) is read up to its
// end, across the doublings of its buffer, whatever length it states, and
// comes back whole.
TEST(InMemoryModeTest, UntrustedLengthIsReadUpToTheEnd) {
  const size_t lengths[] = {0, 1, 65535, 65536, 65537, 300000};
  const uint64_t statedLengths[] = {0, 4096};
  for (const size_t length : lengths) {
    for (const uint64_t stated : statedLengths) {
      SCOPED_TRACE(std::to_string(length) + " bytes stated as " + std::to_string(stated));
      const std::vector<uint8_t> data = MakeTextBytes(length, 31);
      CRefPtr<CTestReadStream> input(new CTestReadStream(data));
      CRefPtr<CTestWriteStream> packed(new CTestWriteStream);
      CInMemoryRequest pack;
      pack.in = input;
      pack.inputLength = stated;
      pack.lengthTrusted = false;
      pack.out = packed;
      pack.dictionarySize = 1u << 16;
      ASSERT_EQ(RaisedMessage(pack), "");
      EXPECT_EQ(input->Position(), data.size());

      CRefPtr<CTestReadStream> container(new CTestReadStream(packed->written));
      CRefPtr<CTestWriteStream> unpacked(new CTestWriteStream);
      CInMemoryRequest unpack;
      unpack.encode = false;
      unpack.in = container;
      unpack.inputLength = packed->written.size();
      unpack.out = unpacked;
      ASSERT_EQ(RaisedMessage(unpack), "");
      EXPECT_TRUE(unpacked->written == data);
    }
  }
}

// A request without any data behind its length: the length alone decides. One
// byte over the limit is refused before anything is allocated; at the limit the
// request goes on to allocate its 3.75 GiB, which an address-space limit of
// 256 MiB refuses, so no test process ever holds that much.
std::string RaisedMessageForLength(uint64_t inputLength) {
  CRefPtr<CTestReadStream> input(new CTestReadStream({}));
  input->failOffset = 0;
  CRefPtr<CTestWriteStream> output(new CTestWriteStream);
  CInMemoryRequest request;
  request.in = input;
  request.out = output;
  request.inputLength = inputLength;
  return RaisedMessage(request);
}

TEST(InMemoryModeTest, SizeLimitIsCheckedOnTheLengthAlone) {
  EXPECT_EQ(RaisedMessageForLength(kMaxInMemoryInputSize + 1), ErrorText("File is too big"));
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  EXPECT_TRUE(HoldsUnderAddressSpaceLimit(256u << 20, [] {
    return RaisedMessageForLength(kMaxInMemoryInputSize + 1) == ErrorText("File is too big") &&
           RaisedMessageForLength(kMaxInMemoryInputSize) == ErrorText("Can not allocate memory");
  }));
}

TEST(InMemoryModeTest, BufferThatCannotBeAllocatedRaises) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  EXPECT_TRUE(
      HoldsUnderAddressSpaceLimit(256u << 20, [] { return RaisedMessageForLength(1u << 30) == ErrorText("Can not allocate memory"); }));
}

}  // namespace
