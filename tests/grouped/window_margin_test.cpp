// The encoder of our own with an inaccessible page just before its finder's
// window: a parser that trails the finder (the fast parser holding the next
// position's matches) and reaches a whole dictionary back from there must still
// find the bytes in the window. A read before it faults here instead of reading
// the allocator's header, and the stream must decode to the input.
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/finder_window.h"
#include "encoder/lzma_stream_encoder.h"
#include "grouped/serial_coder.h"
#include "liblzma_raw_decode.h"

namespace grouped {
namespace {

using Bytes = std::vector<uint8_t>;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

size_t RoundToPages(size_t size) { return (size + PageSize() - 1) / PageSize() * PageSize(); }

// The one guarded window a test has at a time (the release gets only the block).
size_t guardedSize = 0;

// A block that starts on a page whose page before it may not be read or written.
void* AllocateGuarded(size_t size) {
  guardedSize = RoundToPages(size);
  void* mapping = mmap(nullptr, PageSize() + guardedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  if (mprotect(mapping, PageSize(), PROT_NONE) != 0) {
    munmap(mapping, PageSize() + guardedSize);
    return nullptr;
  }
  return static_cast<uint8_t*>(mapping) + PageSize();
}

void ReleaseGuarded(void* block) {
  if (block) munmap(static_cast<uint8_t*>(block) - PageSize(), PageSize() + guardedSize);
}

// Codes each pass into the serial coder, whose model the parser prices from.
class CCodingSink final : public encoder::IDecisionSink {
 public:
  explicit CCodingSink(CSerialCoder& coder) : coder_(coder) {}
  void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) override {
    EXPECT_EQ(coder_.CodeWhole(span, decisions), ESerialResult::kCoded);
  }

 private:
  CSerialCoder& coder_;
};

// A block of four symbols, then copies of it with about one byte in a hundred
// changed in each: every copy repeats the one a dictionary before it, so
// matches and reps reach exactly a dictionary back.
Bytes RepeatedWithMutations(size_t blockSize, size_t copies, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(blockSize);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>("acgt"[random() % 4]);
  for (size_t copy = 1; copy < copies; copy++) {
    const Bytes last(data.end() - static_cast<ptrdiff_t>(blockSize), data.end());
    data.insert(data.end(), last.begin(), last.end());
    for (int mutation = 0; mutation < 600; mutation++) {
      data[data.size() - 1 - random() % blockSize] = static_cast<uint8_t>("acgt"[random() % 4]);
    }
  }
  return data;
}

TEST(WindowMargin, ATrailingParserReachesAWholeDictionaryInsideTheWindow) {
  struct CMarginCase {
    encoder::EFinderKind kind;
    encoder::EParserKind parser;
    uint32_t niceLength;
  } const cases[] = {
      {encoder::EFinderKind::kBinaryTree4, encoder::EParserKind::kFast, 32},
      {encoder::EFinderKind::kHashChain4, encoder::EParserKind::kFast, 32},
      {encoder::EFinderKind::kBinaryTree4, encoder::EParserKind::kOptimal, 32},
  };
  constexpr uint32_t kDictionary = 1u << 16;
  const Bytes input = RepeatedWithMutations(kDictionary, 32, 5);
  for (const CMarginCase& c : cases) {
    SCOPED_TRACE("finder " + std::to_string(static_cast<int>(c.kind)) + ", parser " +
                 std::to_string(static_cast<int>(c.parser)));
    encoder::CStreamEncoderSettings settings;
    settings.shape = {3, 0, 2};
    settings.finder = {c.kind, kDictionary, c.niceLength, 0};
    settings.parser = c.parser;
    const auto finder = encoder::CreateMatchFinder(encoder::FinderLayout(settings.finder), UINT32_MAX,
                                                   encoder::CWindowPages{&AllocateGuarded, &ReleaseGuarded});
    CSerialCoder coder(settings.shape, kDictionary);
    CCodingSink sink(coder);
    encoder::CStreamEncoder encoder(settings, *finder, coder.Model());
    size_t fed = 0;
    while (!encoder.Done()) {
      if (fed < input.size()) fed += encoder.Feed(input.data() + fed, input.size() - fed);
      if (fed == input.size() && !encoder.Finished()) encoder.Finish();
      encoder.Encode(sink, UINT64_MAX);
    }
    coder.Finish(false);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = kDictionary;
    EXPECT_TRUE(DecodeWithLiblzma(coder.Output(), options, input.size(), false) == input);
  }
}

}  // namespace
}  // namespace grouped
