/*
 * Reads five bytes in parts through a CMemoryReadStream and checks that the end of the data is
 * S_OK with a count of 0, and that a second SetData starts again at the first byte of the new
 * data.
 */
#include "streams/memory_read_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryReadStream, DeliversTheRestThenEndOfStreamAndRestartsOnNewData) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  CRefPtr<CMemoryReadStream> stream = new CMemoryReadStream;
  stream->SetData(data, 5);
  uint8_t target[8] = {};
  uint32_t processed = 0;
  EXPECT_EQ(stream->Read(target, 3, &processed), S_OK);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(stream->ReadPartial(target + 3, 8, &processed), S_OK);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(std::memcmp(target, data, 5), 0);
  EXPECT_EQ(stream->Read(target, 8, &processed), S_OK);
  EXPECT_EQ(processed, 0u);
  // At the end a null count pointer is accepted too.
  EXPECT_EQ(stream->Read(target, 8, nullptr), S_OK);

  stream->SetData(data + 1, 2);
  EXPECT_EQ(stream->Read(target, 8, &processed), S_OK);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(target[0], 2);
  EXPECT_EQ(target[1], 3);
}

}  // namespace
