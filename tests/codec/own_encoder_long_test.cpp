// The own encoder across 4 GiB of input, where the stream's position no longer fits
// in 32 bits: a generated input of 4 GiB and 64 MiB is encoded in the fast mode and
// decoded by liblzma while it is written, each decoded byte checked against the
// input made again. It takes minutes, so it stays out of the default suite: run it
// with  codec_tests --gtest_also_run_disabled_tests --gtest_filter='*Across4GiB*'
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/coder_interfaces.h"
#include "codec/lzma_encoder.h"
#include "test_data_generators.h"

namespace {

constexpr uint64_t kInputSize = (uint64_t{4} << 30) + (uint64_t{64} << 20);
constexpr size_t kChunkSize = 4096;
constexpr size_t kPoolChunks = 1021;

// Chunks of text drawn from a pool by a hash of their index, each starting with
// its own index: matches at every distance up to the dictionary and beyond it,
// and no two chunks alike.
class CGeneratedInput {
 public:
  CGeneratedInput() : pool_(korvane_test::MakeTextBytes(kChunkSize * kPoolChunks, 3)) {}

  void Fill(uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
      const uint64_t chunk = position_ / kChunkSize;
      const size_t offset = static_cast<size_t>(position_ % kChunkSize);
      const size_t count = std::min(size - done, kChunkSize - offset);
      uint8_t block[kChunkSize];
      std::memcpy(block, &pool_[(chunk * 2654435761u % kPoolChunks) * kChunkSize], kChunkSize);
      std::memcpy(block, &chunk, sizeof chunk);
      std::memcpy(data + done, block + offset, count);
      done += count;
      position_ += count;
    }
  }
  uint64_t Position() const { return position_; }

 private:
  std::vector<uint8_t> pool_;
  uint64_t position_ = 0;
};

class CGeneratedStream final : public CUnknownImpl<IReadStream> {
 public:
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, kInputSize - input_.Position()));
    input_.Fill(static_cast<uint8_t*>(data), count);
    if (processed) *processed = count;
    return S_OK;
  }
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override { return Read(data, size, processed); }

 private:
  CGeneratedInput input_;
};

// Decodes what it is given with liblzma and compares it with the input made again.
class CCheckingStream final : public CUnknownImpl<IWriteStream> {
 public:
  explicit CCheckingStream(const lzma_options_lzma& options) : options_(options) {
    options_.ext_flags = 0;
    options_.ext_size_low = static_cast<uint32_t>(kInputSize);
    options_.ext_size_high = static_cast<uint32_t>(kInputSize >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
    started = lzma_raw_decoder(&decoder_, filters) == LZMA_OK;
  }
  ~CCheckingStream() override { lzma_end(&decoder_); }

  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = size;
    decoder_.next_in = static_cast<const uint8_t*>(data);
    decoder_.avail_in = size;
    while (decoder_.avail_in > 0 && started && !ended) {
      decoder_.next_out = decoded_.data();
      decoder_.avail_out = decoded_.size();
      const lzma_ret ret = lzma_code(&decoder_, LZMA_RUN);
      const size_t got = decoded_.size() - decoder_.avail_out;
      expected_.resize(got);
      again_.Fill(expected_.data(), got);
      if (!std::equal(expected_.begin(), expected_.end(), decoded_.begin())) mismatch = true;
      if (ret != LZMA_OK) ended = true;
      if (ret != LZMA_OK && ret != LZMA_STREAM_END) failed = true;
    }
    return mismatch || failed ? E_FAIL : S_OK;
  }
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override {
    return Write(data, size, processed);
  }

  uint64_t Decoded() const { return again_.Position(); }

  bool started = false;
  bool ended = false;
  bool failed = false;
  bool mismatch = false;

 private:
  lzma_options_lzma options_;
  lzma_stream decoder_ = LZMA_STREAM_INIT;
  std::vector<uint8_t> decoded_ = std::vector<uint8_t>(1u << 20);
  std::vector<uint8_t> expected_;
  CGeneratedInput again_;
};

TEST(OwnEncoderLong, DISABLED_DecodesAcross4GiB) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,     kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropFastBytes, kPropMatchFinder, kPropAlgorithm,          kPropOwnEncoder};
  const PropertyValue values[] = {PropertyValue::UInt32(1u << 22), PropertyValue::UInt32(2),
                                  PropertyValue::UInt32(3),        PropertyValue::UInt32(1),
                                  PropertyValue::UInt32(32),       PropertyValue::Text(L"HC4"),
                                  PropertyValue::UInt32(0),        PropertyValue::Bool(true)};
  ASSERT_EQ(encoder->SetProperties(ids, values, 8), S_OK);
  lzma_options_lzma options{};
  options.dict_size = 1u << 22;
  options.lc = 3;
  options.lp = 1;
  options.pb = 2;
  CRefPtr<CGeneratedStream> in(new CGeneratedStream);
  CRefPtr<CCheckingStream> out(new CCheckingStream(options));
  ASSERT_TRUE(out->started);
  EXPECT_EQ(encoder->Code(in, out, &kInputSize, nullptr, nullptr), S_OK);
  EXPECT_FALSE(out->mismatch);
  EXPECT_FALSE(out->failed);
  EXPECT_TRUE(out->ended);
  EXPECT_EQ(out->Decoded(), kInputSize);
}

}  // namespace
