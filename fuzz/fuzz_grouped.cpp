// Fuzzes the grouped coding with arbitrary data, settings and group plans: the
// pipeline on two thread counts must write the same bytes, and they must decode to
// the input through CLzmaDecoder and through liblzma's raw LZMA1 decoder. The plan
// is picked here rather than by the encoder, whose groups are two chunks of the
// shared structure: groups of one chunk too, so that inputs of up to 1 MiB make
// up to four groups; run it with -max_len=1048576 -len_control=0 (scripts/fuzz
// does) to reach those at once. The first bytes pick the settings, the plan, the
// two thread counts and the size of the reads; the rest is the data.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/encoder_settings.h"
#include "codec/own_encoder_backend.h"
#include "encoder/shared_matches.h"
#include "fuzz_checks.h"
#include "grouped/group_plan.h"
#include "grouped/group_scheduler.h"

namespace {
constexpr size_t kSettingsBytes = 12;
constexpr uint32_t kLiblzmaMaxLiteralBits = 4;      // liblzma codes lc + lp <= 4 only
constexpr uint32_t kLiblzmaMinDictionary = 4096;
constexpr uint32_t kMaxThreadsA = 8, kMaxThreadsB = 16;

struct CFuzzCase {
  CEncoderSettings settings;
  grouped::CGroupPlan plan;
  uint32_t threadsA, threadsB;
  size_t readPiece;
};

CFuzzCase PickCase(const uint8_t* b) {
  CFuzzCase c;
  CEncoderSettings& s = c.settings;
  s.lc = b[0] % (kLiblzmaMaxLiteralBits + 1);
  s.lp = b[1] % (kLiblzmaMaxLiteralBits + 1 - s.lc);
  s.pb = b[2] % (kMaxPosBits + 1);
  // Powers of two from 4 KiB to 1 MiB, or sizes between 4 KiB and 36 KiB.
  s.dictionarySize =
      b[3] & 0x80 ? kLiblzmaMinDictionary + (static_cast<uint32_t>(b[3] & 0x7F) << 8 | b[4]) : 1u << (12 + b[3] % 9);
  s.fastBytes = kMinFastBytes + b[5] % (kMaxFastBytes - kMinFastBytes + 1);
  s.fastMode = b[6] % 3 == 0;
  s.thoroughSearch = b[6] % 3 == 2;
  s.matchFinder = (b[6] >> 2) % kMatchFinderCount;
  s.endMarker = b[7] & 1;
  c.readPiece = b[7] >> 1 == 0 ? SIZE_MAX : size_t{1} << (b[7] >> 1) % 21;
  c.plan.groupSize = encoder::kSharedChunkSize * (1 + b[8] % 2);
  c.threadsA = 1 + b[11] % kMaxThreadsA;
  c.threadsB = 1 + (b[11] >> 3) % kMaxThreadsB;
  return c;
}

// The input in pieces of at most readPiece bytes; the output collected whole.
class CMemoryGroupedIo final : public grouped::IGroupedIo {
 public:
  CMemoryGroupedIo(const std::vector<uint8_t>& input, size_t readPiece) : input_(input), readPiece_(readPiece) {}

  bool Read(uint8_t* data, size_t size, size_t* got) override {
    *got = std::min({size, readPiece_, input_.size() - position_});
    if (*got) std::memcpy(data, input_.data() + position_, *got);
    position_ += *got;
    return true;
  }
  bool Write(const uint8_t* data, size_t size) override {
    output.insert(output.end(), data, data + size);
    return true;
  }
  bool Progress(uint64_t inSize, uint64_t outSize) override {
    Require(inSize <= input_.size() && outSize >= lastOutSize_);
    lastOutSize_ = outSize;
    return true;
  }

  std::vector<uint8_t> output;

 private:
  const std::vector<uint8_t>& input_;
  size_t readPiece_;
  size_t position_ = 0;
  uint64_t lastOutSize_ = 0;
};

std::vector<uint8_t> Encode(const CFuzzCase& c, uint32_t threads, const std::vector<uint8_t>& original) {
  grouped::CGroupedJob job;
  job.encoder = OwnEncoderSettings(c.settings, c.settings.dictionarySize);
  job.endMarker = c.settings.endMarker;
  job.plan = c.plan;
  job.threads = threads;
  CMemoryGroupedIo io(original, c.readPiece);
  Require(grouped::CodeGrouped(job, io) == grouped::EGroupedResult::kDone);
  return io.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CFuzzCase fuzzCase = PickCase(data);
  const std::vector<uint8_t> original(data + kSettingsBytes, data + size);
  const std::vector<uint8_t> stream = Encode(fuzzCase, fuzzCase.threadsA, original);
  Require(Encode(fuzzCase, fuzzCase.threadsB, original) == stream);
  const CEncoderSettings& s = fuzzCase.settings;
  const CStreamShape shape{s.lc, s.lp, s.pb, s.dictionarySize, s.endMarker};
  RequireDecodes(shape, stream, original);
  RequireLiblzmaDecodes(shape, stream, original);
  return 0;
}
