/*
 * Writes through CMemoryWriteStream into fixed buffers and checks that a write larger than the
 * space left stores the part that fits, returns E_FAIL and raises the overflow flag. The parameter
 * test picks its start with Rewind and looks at the copied bytes and at those behind them. The
 * last test runs over a two-byte buffer and then rewinds into it. The tests own the buffers and
 * declare them before the streams that use them.
 */
#include "streams/memory_write_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

struct WriteCase {
  const char* name;
  uint32_t capacity;
  uint32_t startPosition;
  uint32_t size;
  uint32_t expectedProcessed;
  HRESULT expectedResult;
};

// gtest finds this by argument-dependent lookup and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class MemoryWriteStreamWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MemoryWriteStreamWriteTest, CopiesWhatFitsAndFlagsTheRest) {
  const WriteCase& c = GetParam();
  // The four bytes past the capacity show a write beyond the end.
  std::vector<uint8_t> buffer(c.capacity + 4, 0xCC);
  std::vector<uint8_t> source(c.size);
  for (uint32_t i = 0; i < c.size; i++) source[i] = static_cast<uint8_t>(i + 1);
  CRefPtr<CMemoryWriteStream> stream = new CMemoryWriteStream(buffer.data(), c.capacity);
  stream->Rewind(c.startPosition);

  uint32_t processed = 12345;
  EXPECT_EQ(stream->Write(source.data(), c.size, &processed), c.expectedResult);
  EXPECT_EQ(processed, c.expectedProcessed);
  EXPECT_EQ(stream->Position(), c.startPosition + c.expectedProcessed);
  EXPECT_EQ(stream->Overflowed(), c.expectedResult != S_OK);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + c.expectedProcessed, buffer.begin() + c.startPosition));
  for (uint32_t i = c.startPosition + c.expectedProcessed; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0xCC) << i;
}

// shortByOne has 16 - 7 = 9 bytes free for 10, so 9 are stored. An empty write at the end is no
// overflow.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryWriteStreamWriteTest,
                         ::testing::Values(WriteCase{"fits", 16, 0, 10, 10, S_OK},
                                           WriteCase{"fillsExactly", 16, 6, 10, 10, S_OK},
                                           WriteCase{"shortByOne", 16, 7, 10, 9, E_FAIL},
                                           WriteCase{"alreadyFull", 16, 16, 3, 0, E_FAIL},
                                           WriteCase{"emptyWriteWhenFull", 16, 16, 0, 0, S_OK}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(MemoryWriteStreamTest, WriteByteOverflowsAtCapacityAndRewindClearsTheFlag) {
  uint8_t buffer[2] = {0, 0};
  CRefPtr<CMemoryWriteStream> stream = new CMemoryWriteStream(buffer, 2);
  EXPECT_EQ(stream->WriteByte(0x11), S_OK);
  EXPECT_EQ(stream->WriteByte(0x22), S_OK);
  EXPECT_EQ(stream->WriteByte(0x33), E_FAIL);
  EXPECT_TRUE(stream->Overflowed());
  EXPECT_EQ(stream->Position(), 2u);

  // Rewind moves the position and clears the flag but leaves the contents: 0x11 stays and 0x44
  // replaces 0x22.
  stream->Rewind(1);
  EXPECT_FALSE(stream->Overflowed());
  EXPECT_EQ(stream->WritePartial("\x44", 1, nullptr), S_OK);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[1], 0x44);
}

}  // namespace
