/*
 * Turns a table of settings into a configured encoder, runs one coding over memory streams and
 * checks the raw stream that comes out. A raw stream does not carry its settings, so the config
 * that built the encoder must also be handed to the check. The check goes to liblzma where it
 * supports the literal settings and to the project's decoder core otherwise. Mismatches are
 * recorded as test failures rather than returned, while the result of the coding itself is left to
 * the caller to judge.
 */
#include "encoder_test_support.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>

#include "liblzma_raw.h"
#include "lzma/decoder_core.h"

namespace {

void ExpectLiblzmaDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  lzma_options_lzma options;
  // The call returns true on failure. The preset fills every field first, so the settings below
  // must be assigned after it.
  ASSERT_FALSE(lzma_lzma_preset(&options, 6));
  options.lc = config.lc;
  options.lp = config.lp;
  options.pb = config.pb;
  // liblzma refuses dictionaries below 4096, so 4095 or 1 is raised to that. A larger window than
  // the encoder used still decodes the same bytes.
  options.dict_size = std::max<uint32_t>(config.dictionarySize, LZMA_DICT_SIZE_MIN);
  // With an unknown size the marker must be there; with a known size and no
  // permission for a marker, a marker is an error.
  options.ext_flags = 0;
  lzma_set_ext_size(options, config.endMarker ? UINT64_MAX : expected.size());
  const CRawRun run = RunRawLiblzma(false, options, stream, expected.size() + 1);
  EXPECT_EQ(run.result, LZMA_STREAM_END) << "liblzma rejects the stream";
  EXPECT_TRUE(run.output == expected) << "liblzma decodes " << run.output.size() << " bytes, expected "
                                      << expected.size();
}

// The project's own decoder over the whole stream at once: with a marker, into one
// spare byte of room, where it must stop on the marker; without one, into exactly
// the room of the data. Either way every byte of the stream must be used.
void ExpectOwnDecoderDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  // The decoder works in this array through a plain pointer, so the array must outlive it.
  std::vector<lzma::Probability> probabilities(lzma::DecoderProbabilityCount(config.lc, config.lp));
  lzma::CDecoderCore decoder({config.lc, config.lp, config.pb}, config.dictionarySize, probabilities.data());
  // For empty data without a marker there is no room at all, yet the decoder must still use up the
  // flush bytes to pass the check on consumed.
  Bytes output(expected.size() + (config.endMarker ? 1 : 0));
  lzma::CDecoderWindow window{output.data(), output.size(), 0, output.size()};
  size_t consumed = 0;
  const lzma::EDecodeResult result = decoder.Decode(&window, stream.data(), stream.size(), true, &consumed);
  // Cutting the buffer to the decoded length lets the comparison below catch short output as well
  // as wrong bytes.
  output.resize(window.position);
  EXPECT_EQ(result, config.endMarker ? lzma::EDecodeResult::kEndMarker : lzma::EDecodeResult::kProgress)
      << "no end marker, or one that should not be there";
  EXPECT_EQ(consumed, stream.size()) << "bytes after the stream's end";
  EXPECT_TRUE(output == expected) << "the own decoder decodes " << output.size() << " bytes, expected "
                                  << expected.size();
}

}  // namespace

std::string Describe(const CEncoderConfig& c) {
  std::string name;
  // The cast keeps plain ASCII names such as BT4 intact.
  for (const wchar_t* p = c.matchFinder; *p; p++) name += static_cast<char>(*p);
  return "lc" + std::to_string(c.lc) + " lp" + std::to_string(c.lp) + " pb" + std::to_string(c.pb) + " d" +
         std::to_string(c.dictionarySize) + " fb" + std::to_string(c.fastBytes) + " " + name + " a" +
         std::to_string(c.algorithm) + (c.endMarker ? " eos" : "");
}

CEncoderConfig Config(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize, uint32_t fastBytes,
                      const wchar_t* matchFinder, uint32_t algorithm, bool endMarker) {
  CEncoderConfig config;
  config.lc = lc;
  config.lp = lp;
  config.pb = pb;
  config.dictionarySize = dictionarySize;
  config.fastBytes = fastBytes;
  config.matchFinder = matchFinder;
  config.algorithm = algorithm;
  config.endMarker = endMarker;
  return config;
}

CRefPtr<CLzmaEncoder> MakeEncoder(const CEncoderConfig& config) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  // The order here is pb, lc, lp, unlike the config's lc, lp, pb. Each id must match the value at
  // its index: a swap of two numbers would still compile.
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,     kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropFastBytes, kPropMatchFinder, kPropAlgorithm,          kPropEndMarker};
  const PropertyValue values[] = {PropertyValue::UInt32(config.dictionarySize), PropertyValue::UInt32(config.pb),
                                  PropertyValue::UInt32(config.lc),             PropertyValue::UInt32(config.lp),
                                  PropertyValue::UInt32(config.fastBytes),      PropertyValue::Text(config.matchFinder),
                                  PropertyValue::UInt32(config.algorithm),      PropertyValue::Bool(config.endMarker)};
  // ASSERT cannot be used in a function that returns a value, so after a failure the encoder is
  // still returned.
  EXPECT_EQ(encoder->SetProperties(ids, values, 8), S_OK) << Describe(config);
  return encoder;
}

CEncodeOutcome EncodeBytes(CLzmaEncoder* encoder, const Bytes& data, ICoderProgress* progress,
                           const uint64_t* inSize) {
  CRefPtr<CTestReadStream> in(new CTestReadStream(data));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  const HRESULT result = encoder->Code(in, out, inSize, nullptr, progress);
  // The bytes written so far are returned even when the coding failed.
  return {result, out->written};
}

void ExpectLibraryDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  // Only lc + lp decides: 2 + 2 goes to liblzma, 8 + 4 does not. A dictionary below 4096 with
  // small lc and lp also goes to liblzma.
  if (config.lc + config.lp <= LZMA_LCLP_MAX) {
    ExpectLiblzmaDecodes(stream, config, expected);
  } else {
    ExpectOwnDecoderDecodes(stream, config, expected);
  }
}
