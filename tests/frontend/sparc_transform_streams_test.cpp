// The address transform as the driver runs it, on streams in pieces: for every
// piece size, in both directions and for the read and the write side, the
// bytes are those of one call over the whole file, on real SPARC code whose
// length is no multiple of four. A failing inner stream ends the transfer with
// its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/sparc_transform.h"
#include "memory_test_streams.h"
#include "streams/word_filter_streams.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes WholeFileTransform(Bytes data, bool encoding) {
  TransformSparcCalls(data.data(), static_cast<uint32_t>(data.size()), 0, encoding);
  return data;
}

// Reads the filtered stream to its end in requests of requestSize, while the
// inner stream hands out pieces of pieceSize.
Bytes ThroughReadStream(const Bytes& data, bool encoding, uint32_t pieceSize, uint32_t requestSize) {
  CRefPtr<CTestReadStream> inner(new CTestReadStream(data));
  inner->pieceSize = pieceSize;
  CRefPtr<CWordFilterReadStream> filtered(new CWordFilterReadStream(inner, TransformSparcCalls, encoding));
  Bytes out;
  Bytes piece(requestSize);
  for (;;) {
    uint32_t processed = 0;
    EXPECT_EQ(filtered->Read(piece.data(), requestSize, &processed), S_OK);
    if (processed == 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + processed);
  }
  return out;
}

Bytes ThroughWriteStream(const Bytes& data, bool encoding, uint32_t pieceSize) {
  CRefPtr<CTestWriteStream> inner(new CTestWriteStream);
  CRefPtr<CWordFilterWriteStream> filtered(
      new CWordFilterWriteStream(inner, TransformSparcCalls, encoding, data.size()));
  for (size_t offset = 0; offset < data.size(); offset += pieceSize) {
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(pieceSize, data.size() - offset));
    EXPECT_EQ(filtered->Write(data.data() + offset, size, nullptr), S_OK);
  }
  return inner->written;
}

TEST(SparcTransformStreams, AnyPieceSizeGivesTheWholeFileResult) {
  const std::string code = korvane_test::ReadWholeFile(korvane_test::kSparcLibrary);
  ASSERT_GT(code.size(), 1u << 20);
  const Bytes data(code.begin(), code.begin() + (1 << 20) + 3);
  const uint32_t pieceSizes[] = {1, 3, 4, 5, 4096, 65537, 1u << 20, UINT32_MAX};
  for (const bool encoding : {true, false}) {
    const Bytes expected = WholeFileTransform(data, encoding);
    ASSERT_NE(expected, data);
    for (const uint32_t pieceSize : pieceSizes) {
      SCOPED_TRACE(std::string(encoding ? "encoding" : "decoding") + ", pieces of " + std::to_string(pieceSize));
      EXPECT_TRUE(ThroughReadStream(data, encoding, pieceSize, 1u << 16) == expected);
      EXPECT_TRUE(ThroughReadStream(data, encoding, UINT32_MAX, std::min<uint32_t>(pieceSize, 1u << 21)) == expected);
      EXPECT_TRUE(ThroughWriteStream(data, encoding, std::min<uint32_t>(pieceSize, 1u << 21)) == expected);
    }
  }
}

TEST(SparcTransformStreams, ShortDataIsPassedOnUnchanged) {
  for (const Bytes& data : {Bytes{}, Bytes{0x40}, Bytes{0x40, 0x00, 0x00}}) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(ThroughReadStream(data, true, 1, 2), data);
    EXPECT_EQ(ThroughWriteStream(data, false, 1), data);
  }
}

TEST(SparcTransformStreams, InnerFailureEndsTheTransfer) {
  const Bytes data(100000, 0x40);
  CRefPtr<CTestReadStream> failingInput(new CTestReadStream(data));
  failingInput->failOffset = 5000;
  CRefPtr<CWordFilterReadStream> reader(new CWordFilterReadStream(failingInput, TransformSparcCalls, true));
  Bytes piece(1u << 20);
  uint32_t processed = 0;
  EXPECT_EQ(reader->Read(piece.data(), static_cast<uint32_t>(piece.size()), &processed), 5);

  CRefPtr<CTestWriteStream> failingOutput(new CTestWriteStream);
  failingOutput->acceptLimit = 0;
  CRefPtr<CWordFilterWriteStream> writer(
      new CWordFilterWriteStream(failingOutput, TransformSparcCalls, false, data.size()));
  EXPECT_EQ(writer->Write(data.data(), static_cast<uint32_t>(data.size()), nullptr), failingOutput->failResult);
}

}  // namespace
