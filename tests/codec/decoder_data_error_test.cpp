// Streams that refer to data before their own start: made by encoding against a
// preset dictionary the decoder does not have. Both decoders must call them corrupt.
#include <gtest/gtest.h>

#include "codec/flat_decoder.h"
#include "codec/lzma_decoder.h"
#include "decoder_test_support.h"

namespace {

struct ReachBackCase {
  const char* name;
  Bytes presetDictionary;
  Bytes data;
};

// The first case copies the start of the preset dictionary, so its first match reaches back 4096
// bytes from position 0. In the second the dictionary ends in a run of 'A', so the encoder can
// open with a repeat at LZMA's initial distance of one byte, where the decoder has no byte yet.
std::vector<ReachBackCase> ReachBackCases() {
  const Bytes random = MakeRandomBytes(4096, 4);
  Bytes endsInRun = MakeRandomBytes(4000, 5);
  endsInRun.insert(endsInRun.end(), 96, 'A');
  return {
      {"match before the start", random, Bytes(random.begin(), random.begin() + 2000)},
      {"repeat at the first position", endsInRun, Bytes(3000, 'A')},
  };
}

TEST(DecoderDataErrors, MatchesBeforeTheStartAreCorrupt) {
  for (const ReachBackCase& c : ReachBackCases()) {
    CRawStreamOptions options;
    options.presetDictionary = &c.presetDictionary;
    const Bytes stream = EncodeWithLiblzma(c.data, options);
    // Random data do not compress by themselves, so 2000 such bytes fit under 100 only as matches
    // into the dictionary.
    ASSERT_LT(stream.size(), 100u) << c.name << ": the data must be coded from the preset dictionary";

    const uint64_t size = c.data.size();
    // The corruption must be found with the size unknown and with the exact size given.
    for (const uint64_t* outSize : {static_cast<const uint64_t*>(nullptr), &size}) {
      EXPECT_EQ(DecodeStream(MaskedPropertyBlock(3, 0, 2, 1u << 16), stream, outSize).result, S_FALSE) << c.name;
    }

    // The function counts bytes and the table holds 16-bit entries, hence the division by 2.
    std::vector<uint16_t> probabilities(FlatDecoderProbabilityBytes(3, 0) / 2);
    Bytes output(c.data.size());
    uint32_t consumed, produced;
    EXPECT_EQ(DecodeFlatBuffer({3, 0, 2}, probabilities.data(), stream.data(),
                               static_cast<uint32_t>(stream.size()), &consumed, output.data(),
                               static_cast<uint32_t>(output.size()), &produced),
              kFlatDecodeDataError)
        << c.name;
  }
}

}  // namespace
