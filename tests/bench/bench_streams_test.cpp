/*
 * Tests the benchmark's two output streams: one stores bytes up to a fixed capacity and reports an
 * overflow as text, the other keeps only a CRC-32 of what is written. Both are started with Init
 * and must start afresh when it is called again.
 */
#include "bench/bench_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "captured_report.h"
#include "codec/crc32.h"

namespace {

TEST(BenchOutStreamTest, WriteBeyondCapacityStoresWhatFitsAndReportsOnce) {
  CCapturedReport report;
  CRefPtr<CBenchOutStream> stream = new CBenchOutStream;
  stream->Init(report.File(), 10);
  const uint8_t bytes[] = {10, 11, 12, 13, 14, 15, 16, 17};
  uint32_t processed = 0;
  ASSERT_EQ(stream->Write(bytes, 8, &processed), S_OK);
  EXPECT_EQ(processed, 8u);
  EXPECT_EQ(report.Text(), "");

  const uint8_t more[] = {20, 21, 22, 23, 24};
  // 8 of 10 bytes are used, so 2 of these 5 fit: they are stored and counted although the call
  // fails.
  EXPECT_EQ(stream->WritePartial(more, 5, &processed), E_FAIL);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(stream->Position(), 10u);
  EXPECT_EQ(stream->Data()[8], 20);
  EXPECT_EQ(stream->Data()[9], 21);
  EXPECT_EQ(report.Text(), "\nERROR: Buffer is full\n");

  // A full buffer reports again on each failing call, and a null processed is accepted.
  EXPECT_EQ(stream->Write(more, 1, nullptr), E_FAIL);
  EXPECT_EQ(report.Text(), "\nERROR: Buffer is full\n\nERROR: Buffer is full\n");
}

TEST(BenchOutStreamTest, InitStartsAnEmptyBufferOfTheNewCapacity) {
  CCapturedReport report;
  CRefPtr<CBenchOutStream> stream = new CBenchOutStream;
  stream->Init(report.File(), 2);
  const uint8_t bytes[] = {1, 2, 3, 4};
  // Fills the first capacity completely, so the 4-byte write below would fail if either the old
  // position or the old capacity survived Init.
  stream->Write(bytes, 2, nullptr);
  stream->Init(report.File(), 4);
  EXPECT_EQ(stream->Position(), 0u);
  EXPECT_EQ(stream->Write(bytes, 4, nullptr), S_OK);
  EXPECT_EQ(std::memcmp(stream->Data(), bytes, 4), 0);
  EXPECT_EQ(report.Text(), "");
}

TEST(CrcOutStreamTest, DigestIsTheStandardCrcOverAllWrites) {
  const std::string check = "123456789";
  CRefPtr<CCrcOutStream> stream = new CCrcOutStream;
  stream->Init();
  EXPECT_EQ(stream->Digest(), 0u);
  uint32_t processed = 0;
  ASSERT_EQ(stream->Write(check.data(), 4, &processed), S_OK);
  EXPECT_EQ(processed, 4u);
  // An empty write between the two pieces must leave the digest unchanged.
  ASSERT_EQ(stream->WritePartial(check.data() + 4, 0, &processed), S_OK);
  EXPECT_EQ(processed, 0u);
  ASSERT_EQ(stream->Write(check.data() + 4, 5, nullptr), S_OK);
  // The well-known CRC-32 check value for these nine digits, here reached across split writes.
  EXPECT_EQ(stream->Digest(), 0xCBF43926u);

  stream->Init();
  stream->Write(check.data(), 9, nullptr);
  EXPECT_EQ(stream->Digest(), 0xCBF43926u);
}

}  // namespace
