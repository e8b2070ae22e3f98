// SetPropertyBlock acceptance, the dictionary-size distance check and the
// decoder's interface identities.
#include <gtest/gtest.h>

#include "codec/header_mask.h"
#include "codec/lzma_decoder.h"
#include "decoder_test_support.h"

namespace {

// Applies the mask by XOR to a block written in plain form. It takes any length and any first
// byte, so the cases can include blocks that no valid settings produce.
Bytes MaskedRaw(const Bytes& plain) {
  Bytes masked(plain);
  for (uint8_t& b : masked) b ^= kHeaderMask;
  return masked;
}

struct BlockCase {
  const char* name;
  Bytes plain;
  HRESULT expected;
};

TEST(DecoderSetPropertyBlock, AcceptsExactlyTheValidBlocks) {
  // The first byte is (pb * 5 + lp) * 9 + lc: 224 is (4 * 5 + 4) * 9 + 8, the largest valid value,
  // and 93 stands for lc 3, lp 0, pb 2. The next four bytes are the dictionary size, low byte
  // first, so 00 00 01 00 is 65536.
  const BlockCase cases[] = {
      {"lc8 lp4 pb4", {224, 0x00, 0x00, 0x01, 0x00}, S_OK},
      {"first byte 225", {225, 0x00, 0x00, 0x01, 0x00}, E_INVALIDARG},
      {"first byte 255", {255, 0x00, 0x00, 0x01, 0x00}, E_INVALIDARG},
      {"four bytes", {93, 0x00, 0x00, 0x01}, E_INVALIDARG},
      {"empty", {}, E_INVALIDARG},
      {"dictionary 0", {93, 0x00, 0x00, 0x00, 0x00}, S_OK},
      {"dictionary 2^32 - 1", {93, 0xFF, 0xFF, 0xFF, 0xFF}, S_OK},
      {"trailing bytes ignored", {0, 0x00, 0x10, 0x00, 0x00, 0xEE, 0xEE}, S_OK},
  };
  for (const BlockCase& c : cases) {
    CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
    const Bytes block = MaskedRaw(c.plain);
    EXPECT_EQ(decoder->SetPropertyBlock(block.data(), static_cast<uint32_t>(block.size())), c.expected) << c.name;
  }
}

// The period must not be empty, or the loop would not end.
Bytes Periodic(const Bytes& period, size_t size) {
  Bytes data;
  while (data.size() < size) data.insert(data.end(), period.begin(), period.end());
  data.resize(size);
  return data;
}

struct DistanceCase {
  const char* name;
  Bytes data;
  uint32_t claimedDictionary;
  HRESULT expected;
};

// The data repeat with one period, so every match the encoder finds has that
// distance; the decoder must refuse it exactly when the block's dictionary is not
// larger than the distance.
TEST(DecoderDictionaryCheck, RefusesMatchesAsFarAsTheDictionary) {
  const Bytes random3000 = MakeRandomBytes(3000, 1);
  const Bytes random10000 = MakeRandomBytes(10000, 2);
  // Counted in bytes back, a match may reach exactly as far as the claimed dictionary: period 3000
  // passes with 3000 and fails with 2999. A size of 0 still allows distance 1, which is all that a
  // run of one byte needs.
  const DistanceCase cases[] = {
      {"run, dictionary 0 acts as 1", Bytes(5000, 'a'), 0, S_OK},
      {"period 2, dictionary 0", Periodic({'a', 'b'}, 5000), 0, S_FALSE},
      {"period 2, dictionary 1", Periodic({'a', 'b'}, 5000), 1, S_FALSE},
      {"period 2, dictionary 2", Periodic({'a', 'b'}, 5000), 2, S_OK},
      {"period 3000, dictionary 2999", Periodic(random3000, 6000), 2999, S_FALSE},
      {"period 3000, dictionary 3000", Periodic(random3000, 6000), 3000, S_OK},
      {"period 10000, dictionary 8192", Periodic(random10000, 25000), 8192, S_FALSE},
      {"period 10000, dictionary 9999", Periodic(random10000, 25000), 9999, S_FALSE},
      {"period 10000, dictionary 10000", Periodic(random10000, 25000), 10000, S_OK},
  };
  for (const DistanceCase& c : cases) {
    // The encoder works with its default 64 KiB dictionary, so it finds the repeat at each of
    // these periods. Only the block built below makes the smaller claim.
    const Bytes stream = EncodeWithLiblzma(c.data, {});
    const Bytes block = MaskedPropertyBlock(3, 0, 2, c.claimedDictionary);
    // The all-ones value stands for an unknown size, so the check is tested on both ways of ending
    // a stream.
    for (const uint64_t size : {uint64_t{c.data.size()}, ~uint64_t{0}}) {
      const CDecodeOutcome outcome = DecodeStream(block, stream, &size);
      EXPECT_EQ(outcome.result, c.expected) << c.name << ", size " << size;
      // A refused stream may already have delivered the bytes before its first match, so its
      // output is not compared.
      if (c.expected == S_OK) {
        EXPECT_EQ(outcome.output, c.data) << c.name;
      }
    }
  }
}

TEST(DecoderInterfaces, AnswersItsFacesInOrderAndNothingElse) {
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  CLzmaDecoder* object = decoder.Get();
  const struct {
    const InterfaceId& iid;
    void* face;
  } answered[] = {
      {IID_IDecoderSetProperties, static_cast<IDecoderSetProperties*>(object)},
      {IID_ICoderSetInStream, static_cast<ICoderSetInStream*>(object)},
      {IID_ICoderSetOutSize, static_cast<ICoderSetOutSize*>(object)},
  };
  for (const auto& entry : answered) {
    void* face = nullptr;
    ASSERT_EQ(object->QueryInterface(entry.iid, &face), S_OK);
    EXPECT_EQ(face, entry.face);
    // Each interface is a separate base of the object with its own address. Handing out the
    // coder's pointer for one of them would send calls through the wrong function table.
    EXPECT_NE(face, static_cast<void*>(static_cast<IStreamCoder*>(object)));
    // The three are the local pointer, the query and this AddRef. The two releases give back the
    // last two, so the next entry starts from 1 again.
    EXPECT_EQ(object->AddRef(), 3u);  // the query added one to the object's count
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
  }
  for (const InterfaceId& iid : {IID_IReadStream, IID_ICoderSetProperties, IID_ICoderSetOutStream, IID_ICoderWriteProperties,
                                 IID_ISeekableReadStream, IID_IStreamSize}) {
    // The pointer starts with a value other than null to show that a refused query leaves it
    // untouched.
    void* face = &object;
    EXPECT_EQ(object->QueryInterface(iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, &object);
  }
}

}  // namespace
