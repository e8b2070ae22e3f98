// Damaged compressed files through `d`: every prefix of a small compressed file,
// and single-byte changes at every position of its first 64 bytes and at sampled
// positions after them, for each kind of file the program writes. A run must end
// by exit, in time, with status 0 or with status 1 and one of the decoder's
// messages; the input stays as it was and no partial new file remains. A prefix
// can only succeed with the whole data (the decoder must notice missing bytes).
// The raw LZMA format carries no check value, so a changed byte may decode to
// other bytes: then the output must have exactly the length the header or the
// container stores, whenever it stores one. Last, a container forged to claim a
// dictionary too small for a match in it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "container/mem_container.h"
#include "fault_support.h"

namespace korvane_test {
namespace {

enum class EFileKind { kPacked, kTransformed, kEndMarker, kContainer };
enum class EDamage { kPrefix, kChangedByte };

struct CDamageCase {
  const char* name;
  EFileKind kind;
  EDamage damage;
};

constexpr size_t kPlainSize = 1500;
constexpr size_t kEveryPositionUpTo = 64;
constexpr size_t kSampleStep = 13;
constexpr int kRunTimeoutSeconds = 30;

const std::set<std::string> kDecoderMessages = {
    "Read error\n", "SetDecoderProperties error\n", "Decoder error\n",
    "\nError: data error\n", "\nError: Decoder error\n", "\nError: Can not allocate memory\n",
};

class FaultDamagedInput : public testing::TestWithParam<CDamageCase> {
 protected:
  void SetUp() override {
    plain_ = MakeTextData(kPlainSize, 91);
    ASSERT_TRUE(dir_.Write("plain", plain_));
    CProcessResult made;
    switch (GetParam().kind) {
      case EFileKind::kPacked:
        made = dir_.Run({"e", "plain", "good"});
        break;
      case EFileKind::kTransformed:
        made = dir_.Run({"eat", "plain", "good"});
        break;
      case EFileKind::kEndMarker:
        made = RunAfterShellSetup(dir_, "exec >good;", {"e", "plain", "-soeos"});
        break;
      case EFileKind::kContainer:
        made = RunAfterShellSetup(dir_, "exec >good;", {"e", "plain", "-sof86"});
        break;
    }
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;
    good_ = dir_.Read("good");
    ASSERT_GT(good_.size(), kEveryPositionUpTo);
  }

  bool IsContainer() const { return GetParam().kind == EFileKind::kContainer; }

  // The length a successful decoding of damaged must have: the container's stored
  // size, or the header's stored length (negated for a transformed stream); none
  // when the header holds the unknown length (all ones). A decoding that stops
  // short of a stored length is a failure, an end marker before it included.
  std::optional<uint64_t> StoredOutputLength(const std::string& damaged) const {
    if (IsContainer()) {
      if (damaged.size() < kMemContainerHeaderSize) return std::nullopt;
      uint64_t size = 0;  // unmasked, after the filter flag and the property block
      for (size_t i = 0; i < 8; ++i) size |= static_cast<uint64_t>(static_cast<uint8_t>(damaged[6 + i])) << (8 * i);
      return size;
    }
    if (damaged.size() < kHeaderSize) return std::nullopt;
    const uint64_t stored = StoredLength(damaged);
    if (stored == kAllOnes) return std::nullopt;
    return stored >> 63 ? ~stored + 1 : stored;
  }

  // Decodes damaged (written as "bad") and checks how the run ended.
  void Check(const std::string& damaged, bool mustBeWholeOnSuccess) {
    ASSERT_TRUE(dir_.Write("bad", damaged));
    CProcessOptions options;
    options.timeoutSeconds = kRunTimeoutSeconds;
    CProcessResult result;
    std::string output;
    if (IsContainer()) {
      result = dir_.Run({"d", "bad", "-sof86"}, options);
      output = result.standardOutput;
    } else {
      result = dir_.Run({"d", "bad", "out"}, options);
      output = dir_.Read("out");
    }
    ASSERT_FALSE(result.timedOut);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signalNumber;
    if (result.exitStatus == 0) {
      EXPECT_EQ(result.standardError, "");
      if (mustBeWholeOnSuccess) {
        EXPECT_TRUE(output == plain_) << "success with other data";
      }
      const std::optional<uint64_t> length = StoredOutputLength(damaged);
      if (length) {
        EXPECT_EQ(output.size(), *length) << "success with another length than the stored one";
      }
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(kDecoderMessages.count(result.standardError), 1u) << result.standardError;
    }
    EXPECT_TRUE(dir_.Read("bad") == damaged) << "the input was changed";
    EXPECT_EQ(PartialOutputFiles(dir_.Path()), std::vector<std::string>{});
  }

  CScratchDirectory dir_;
  std::string plain_;
  std::string good_;
};

TEST_P(FaultDamagedInput, EndsWithTheDataOrWithAMessage) {
  if (GetParam().damage == EDamage::kPrefix) {
    for (size_t length = 0; length < good_.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "prefix of " << length << " bytes");
      Check(good_.substr(0, length), true);
      if (HasFatalFailure()) return;
    }
    return;
  }
  for (size_t position = 0; position < good_.size();
       position += position < kEveryPositionUpTo ? 1 : kSampleStep) {
    for (uint8_t pattern : {0x01, 0x80, 0xFF}) {
      if (position >= kEveryPositionUpTo && pattern != 0xFF) continue;
      SCOPED_TRACE(testing::Message() << "byte " << position << " xor " << static_cast<int>(pattern));
      std::string damaged = good_;
      damaged[position] = static_cast<char>(damaged[position] ^ pattern);
      Check(damaged, false);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FaultDamagedInput,
    testing::Values(CDamageCase{"PackedPrefixes", EFileKind::kPacked, EDamage::kPrefix},
                    CDamageCase{"PackedChanges", EFileKind::kPacked, EDamage::kChangedByte},
                    CDamageCase{"TransformedPrefixes", EFileKind::kTransformed, EDamage::kPrefix},
                    CDamageCase{"TransformedChanges", EFileKind::kTransformed, EDamage::kChangedByte},
                    CDamageCase{"EndMarkerPrefixes", EFileKind::kEndMarker, EDamage::kPrefix},
                    CDamageCase{"EndMarkerChanges", EFileKind::kEndMarker, EDamage::kChangedByte},
                    CDamageCase{"ContainerPrefixes", EFileKind::kContainer, EDamage::kPrefix},
                    CDamageCase{"ContainerChanges", EFileKind::kContainer, EDamage::kChangedByte}),
    [](const testing::TestParamInfo<CDamageCase>& info) { return std::string(info.param.name); });

// A container whose header claims a dictionary smaller than a match in its data
// (random bytes, then their first 300 again: a match 4,097 bytes back) is damaged,
// as a stream is: `d -f86` refuses it with the decoder's message and writes
// nothing; with a dictionary that holds the match it gives the data back.
TEST(ForgedContainer, DistanceBeyondTheHeadersDictionaryIsADataError) {
  CScratchDirectory dir;
  const std::vector<uint8_t> random = MakeRandomBytes(4097, 31);
  std::string plain(random.begin(), random.end());
  plain += plain.substr(0, 300);
  ASSERT_TRUE(dir.Write("plain", plain));
  const CProcessResult made = dir.Run({"e", "plain", "packed", "-f86"});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  const std::string packed = dir.Read("packed");
  ASSERT_LT(packed.size(), 4097u + 200u) << "the repeat must be coded as a match";
  const struct {
    uint32_t dictionarySize;
    int status;
  } cases[] = {{4096, 1}, {4097, 0}};
  for (const auto& c : cases) {
    std::string forged = packed;
    for (int i = 0; i < 4; i++) forged[2 + i] = static_cast<char>(((c.dictionarySize >> (8 * i)) & 0xFF) ^ kHeaderMask);
    ASSERT_TRUE(dir.Write("forged", forged));
    const CProcessResult result = dir.Run({"d", "forged", "out", "-f86"});
    EXPECT_EQ(result.exitStatus, c.status) << c.dictionarySize;
    if (c.status == 0) {
      EXPECT_TRUE(dir.Read("out") == plain) << c.dictionarySize;
    } else {
      EXPECT_EQ(result.standardError, "\nError: Decoder error\n") << c.dictionarySize;
      EXPECT_FALSE(dir.Exists("out")) << c.dictionarySize;
    }
    EXPECT_TRUE(dir.Read("forged") == forged);
  }
}

}  // namespace
}  // namespace korvane_test
