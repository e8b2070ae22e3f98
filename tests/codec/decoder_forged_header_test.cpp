// A property block claiming a 4 GiB dictionary must not make the decoder allocate
// gigabytes: with a small known size the window follows that size, and with an
// unknown or huge size it grows only as far as the decoded data reach.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codec/lzma_decoder.h"
#include "decoder_test_support.h"

namespace {

struct ForgedCase {
  const char* name;
  bool truncateToHeader;  // no LZMA data at all
  uint64_t outSize;
  bool useDataSize;  // pass the data's own size instead of outSize
  HRESULT expected;
};

TEST(DecoderForgedHeader, HugeClaimedDictionaryCostsOnlyWhatTheDataNeed) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  const Bytes data = MakeTextBytes(100000, 5);
  const Bytes stream = EncodeWithLiblzma(data, {});
  const Bytes forgedBlock = MaskedPropertyBlock(3, 0, 2, 0xFFFFFFFF);
  const ForgedCase cases[] = {
      {"known small size", false, 0, true, S_OK},
      {"unknown size, marker", false, ~uint64_t{0}, false, S_OK},
      {"huge size, marker before it", false, uint64_t{1} << 40, false, S_FALSE},
      {"header only, unknown size", true, ~uint64_t{0}, false, S_FALSE},
      {"header only, huge size", true, uint64_t{1} << 40, false, S_FALSE},
  };
  // The limit must be tight enough to stop a window sized by the claim alone.
  ASSERT_EQ(RunWithAddressSpaceLimit(256u << 20, []() {
              void* block = std::malloc(size_t{1} << 30);
              std::free(block);
              return block ? 1 : 0;
            }),
            0);
  for (const ForgedCase& c : cases) {
    const int status = RunWithAddressSpaceLimit(256u << 20, [&]() {
      const uint64_t size = c.useDataSize ? data.size() : c.outSize;
      const CDecodeOutcome outcome = DecodeStream(forgedBlock, c.truncateToHeader ? Bytes() : stream, &size);
      if (outcome.result != c.expected) return 1;
      if (!c.truncateToHeader && outcome.output != data) return 2;
      return 0;
    });
    EXPECT_EQ(status, 0) << c.name;
  }
}

}  // namespace
