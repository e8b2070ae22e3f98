/*
 * Builds encoders from a CEncoderConfig, runs them over memory streams and checks the result with
 * liblzma or the reference decoder. MakeEncoder turns the config into property pairs, EncodeBytes
 * makes one Code call and returns its result with the bytes written, and ExpectLibraryDecodes
 * decodes those bytes. A raw stream carries no settings, so the check must get the same config the
 * encoder was given. The sum lc + lp decides which library does the decoding, and both paths also
 * check the end marker against the config.
 */
#include "encoder_test_support.h"

#include <LzmaDec.h>
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>

#include "liblzma_raw.h"

namespace {

void* TestAlloc(void*, size_t size) { return std::malloc(size); }
void TestFree(void*, void* block) { std::free(block); }

void ExpectLiblzmaDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  lzma_options_lzma options;
  // lzma_lzma_preset returns true on failure. It fills in the whole set of options, so the fields
  // not overwritten below hold valid values.
  ASSERT_FALSE(lzma_lzma_preset(&options, 6));
  options.lc = config.lc;
  options.lp = config.lp;
  options.pb = config.pb;
  // liblzma refuses a dictionary under its minimum, so a size of 1 becomes 4096. A larger window
  // decodes to the same bytes, since the distances in the stream do not change.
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

void ExpectReferenceDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  // The plain block, without the mask, as the library reads it. For lc 8, lp 4, pb 2 the first
  // byte is (2 * 5 + 4) * 9 + 8 = 134.
  const Byte props[LZMA_PROPS_SIZE] = {static_cast<Byte>((config.pb * 5 + config.lp) * 9 + config.lc),
                                       static_cast<Byte>(config.dictionarySize),
                                       static_cast<Byte>(config.dictionarySize >> 8),
                                       static_cast<Byte>(config.dictionarySize >> 16),
                                       static_cast<Byte>(config.dictionarySize >> 24)};
  ISzAlloc alloc = {TestAlloc, TestFree};
  // One spare byte of room: a stream with a marker stops on it; one without must
  // run dry of input there.
  Bytes output(expected.size() + 1);
  // Both sizes are limits on entry and hold the counts actually used on return.
  SizeT outSize = output.size();
  SizeT inSize = stream.size();
  ELzmaStatus status;
  const SRes res = LzmaDecode(output.data(), &outSize, stream.data(), &inSize, props, LZMA_PROPS_SIZE,
                              LZMA_FINISH_END, &status, &alloc);
  output.resize(outSize);
  if (config.endMarker) {
    EXPECT_EQ(res, SZ_OK);
    EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK) << "no end marker";
    EXPECT_EQ(inSize, stream.size()) << "bytes after the end marker";
  } else {
    // res is left out here: with the spare byte still to fill, the decoder asks for more input,
    // and LzmaDecode reports that as an error even for a good stream.
    EXPECT_NE(status, LZMA_STATUS_FINISHED_WITH_MARK) << "unexpected end marker";
  }
  EXPECT_TRUE(output == expected) << "reference decodes " << output.size() << " bytes, expected "
                                  << expected.size();
}

}  // namespace

std::string Describe(const CEncoderConfig& c) {
  std::string name;
  // The narrowing cast is enough for the plain ASCII names used here. The default config reads
  // "lc3 lp0 pb2 d1048576 fb32 BT4 a1".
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
  // Only the pointer is kept, so the text must outlive the config, as a string literal does.
  config.matchFinder = matchFinder;
  config.algorithm = algorithm;
  config.endMarker = endMarker;
  return config;
}

CRefPtr<CLzmaEncoder> MakeEncoder(const CEncoderConfig& config) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  // ids and values are paired by position, so an entry has to move in both arrays at once, and the
  // count of 8 passed below must match their length.
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,     kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropFastBytes, kPropMatchFinder, kPropAlgorithm,          kPropEndMarker};
  const PropertyValue values[] = {PropertyValue::UInt32(config.dictionarySize), PropertyValue::UInt32(config.pb),
                                  PropertyValue::UInt32(config.lc),             PropertyValue::UInt32(config.lp),
                                  PropertyValue::UInt32(config.fastBytes),      PropertyValue::Text(config.matchFinder),
                                  PropertyValue::UInt32(config.algorithm),      PropertyValue::Bool(config.endMarker)};
  EXPECT_EQ(encoder->SetProperties(ids, values, 8), S_OK) << Describe(config);
  return encoder;
}

CEncodeOutcome EncodeBytes(CLzmaEncoder* encoder, const Bytes& data, ICoderProgress* progress,
                           const uint64_t* inSize) {
  CRefPtr<CTestReadStream> in(new CTestReadStream(data));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  const HRESULT result = encoder->Code(in, out, inSize, nullptr, progress);
  return {result, out->written};
}

// For example, lc 3 with lp 0 goes to liblzma, while lc 8 with lp 4 exceeds the sum it supports.
void ExpectLibraryDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  if (config.lc + config.lp <= LZMA_LCLP_MAX) {
    ExpectLiblzmaDecodes(stream, config, expected);
  } else {
    ExpectReferenceDecodes(stream, config, expected);
  }
}
