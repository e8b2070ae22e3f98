// Round trips through the coder objects over real files: the encoder writes the
// property block and the stream into a file, the decoder reads them back from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "encoder_test_support.h"
#include "scratch_directory.h"
#include "streams/file_streams.h"
#include "streams/output_file.h"

namespace {

// Each test gets its own fixture and so its own scratch directory, while all round trips inside
// one test reuse the same packed and unpacked names.
class EncoderRoundTripTest : public ::testing::Test {
 protected:
  std::string InputName() const { return directory_.PathOf("input"); }
  std::string PackedName() const { return directory_.PathOf("packed"); }
  std::string UnpackedName() const { return directory_.PathOf("unpacked"); }

  // Packs inputName into the packed file (property block, then the stream), and
  // unpacks that into the unpacked file; the decoder is told the size only when
  // the stream has no end marker.
  void RoundTrip(const std::string& inputName, CLzmaEncoder* encoder, bool endMarker, uint64_t size) {
    {
      // The inner scope drops both streams before the packed file is opened again for reading.
      CRefPtr<CFileReadStream> in(new CFileReadStream);
      CRefPtr<COutputFile> out(new COutputFile);
      ASSERT_TRUE(in->Open(inputName.c_str()));
      ASSERT_TRUE(out->Open(PackedName().c_str(), nullptr, false));
      // The block has to go first: the reading half takes the first kPropertyBlockSize bytes as
      // settings and then stands at the first byte of the stream.
      ASSERT_EQ(encoder->WriteProperties(out), S_OK);
      ASSERT_EQ(encoder->Code(in, out, nullptr, nullptr, nullptr), S_OK);
      ASSERT_TRUE(out->Finish());
    }
    CRefPtr<CFileReadStream> in(new CFileReadStream);
    CRefPtr<COutputFile> out(new COutputFile);
    ASSERT_TRUE(in->Open(PackedName().c_str()));
    ASSERT_TRUE(out->Open(UnpackedName().c_str(), nullptr, false));
    uint8_t block[kPropertyBlockSize];
    uint32_t got = 0;
    ASSERT_EQ(in->Read(block, kPropertyBlockSize, &got), S_OK);
    ASSERT_EQ(got, kPropertyBlockSize);
    CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
    // The bytes go in as stored, still masked, so undoing the mask is the decoder's part.
    ASSERT_EQ(decoder->SetPropertyBlock(block, kPropertyBlockSize), S_OK);
    ASSERT_EQ(decoder->Code(in, out, nullptr, endMarker ? nullptr : &size, nullptr), S_OK);
    ASSERT_TRUE(out->Finish());
  }

  korvane_test::CScratchDirectory directory_;
};

// Joins 150000 bytes of text, 20000 random bytes, 30000 zeros and 60000 bytes of other text,
// 260000 in all. The encoder meets compressible data, data that hardly shrinks and one long run,
// and the total is longer than a 2^16 dictionary, so the window has to slide.
Bytes MixedData() {
  Bytes data = MakeTextBytes(150000, 21);
  const Bytes noise = MakeRandomBytes(20000, 22);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 30000, 0);
  const Bytes text = MakeTextBytes(60000, 23);
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

std::vector<CEncoderConfig> RoundTripConfigs() {
  std::vector<CEncoderConfig> configs;
  for (const wchar_t* name : kMatchFinderNames) {
    for (uint32_t algorithm : {0u, 1u, 2u}) {
      CEncoderConfig config;
      config.dictionarySize = 1u << 16;
      config.matchFinder = name;
      config.algorithm = algorithm;
      configs.push_back(config);
    }
  }
  // Sizes 1 and 4095 lie below the smallest dictionary liblzma takes, 4096 is exactly that, and
  // 2^23 exceeds the whole of MixedData.
  for (uint32_t dictionarySize : {1u, 4095u, 4096u, 1u << 23}) {
    for (bool endMarker : {false, true}) {
      CEncoderConfig wide;
      // lc + lp is 12 here, too much for liblzma, so ExpectLibraryDecodes hands these streams to
      // the reference decoder.
      wide.lc = 8;
      wide.lp = 4;
      wide.dictionarySize = dictionarySize;
      wide.endMarker = endMarker;
      configs.push_back(wide);
      CEncoderConfig program;  // what the command line uses by default
      program.lc = 0;
      program.lp = 1;
      program.pb = 2;
      program.fastBytes = 128;
      program.algorithm = 2;
      program.dictionarySize = dictionarySize;
      program.endMarker = endMarker;
      configs.push_back(program);
    }
  }
  CEncoderConfig extremes;
  extremes.lc = 4;
  extremes.pb = 4;
  extremes.fastBytes = 273;
  extremes.matchFinder = L"hc3";
  extremes.endMarker = true;
  configs.push_back(extremes);
  // The end marker and the 2^20 dictionary carry over from the first set. Fast bytes 273 and 5 are
  // the two ends of the accepted range, and lc + lp is 4 both times, the most that liblzma
  // decodes.
  extremes.fastBytes = 5;
  extremes.lc = 0;
  extremes.lp = 4;
  extremes.pb = 0;
  extremes.matchFinder = L"bt2";
  configs.push_back(extremes);
  return configs;
}

TEST_F(EncoderRoundTripTest, EverySettingDecodesBackThroughFiles) {
  const Bytes data = MixedData();
  ASSERT_TRUE(korvane_test::WriteWholeFile(InputName(), data));
  for (const CEncoderConfig& config : RoundTripConfigs()) {
    SCOPED_TRACE(Describe(config));
    RoundTrip(InputName(), MakeEncoder(config), config.endMarker, data.size());
    EXPECT_TRUE(korvane_test::ReadWholeFileBytes(UnpackedName()) == data);
    const Bytes packed = korvane_test::ReadWholeFileBytes(PackedName());
    // Stops the test if the file is too short, since the iterators below step over
    // kPropertyBlockSize bytes.
    ASSERT_GT(packed.size(), kPropertyBlockSize);
    EXPECT_TRUE(Bytes(packed.begin(), packed.begin() + kPropertyBlockSize) ==
                MaskedPropertyBlock(config.lc, config.lp, config.pb, config.dictionarySize));
    // The block is cut off because the library decoders take a raw stream. A second decoder also
    // catches an error that the encoder and CLzmaDecoder share, which would cancel out in the
    // round trip.
    ExpectLibraryDecodes(Bytes(packed.begin() + kPropertyBlockSize, packed.end()), config, data);
  }
}

// A real executable (this test program), with the settings the command line uses
// by default.
TEST_F(EncoderRoundTripTest, RealFileComesBackByteForByte) {
  char realFile[4096];
  // readlink adds no terminating zero, so one byte is kept free for it. The length is checked
  // before it serves as an index, because a failure returns -1.
  const ssize_t length = readlink("/proc/self/exe", realFile, sizeof realFile - 1);
  ASSERT_GT(length, 0);
  realFile[length] = 0;
  const Bytes original = korvane_test::ReadWholeFileBytes(realFile);
  ASSERT_GT(original.size(), 1u << 20);
  CEncoderConfig config;
  config.lc = 0;
  config.lp = 1;
  config.dictionarySize = 1u << 23;
  config.fastBytes = 128;
  config.algorithm = 2;
  RoundTrip(realFile, MakeEncoder(config), false, original.size());
  EXPECT_TRUE(korvane_test::ReadWholeFileBytes(UnpackedName()) == original);
  EXPECT_LT(korvane_test::ReadWholeFileBytes(PackedName()).size(), original.size() / 2);
}

}  // namespace
