// The match structure shared by all threads: the lists every position gets
// must not depend on how many threads build the stripes or in which order,
// every match must be real and within the limits a one-stream finder keeps,
// and where no hash table collides the lists must be the one-stream finder's.
// Inputs are fed through a mirrored ring no larger than the structure needs,
// so a long input wraps it many times while the stripes give their blocks
// back and take them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/mirrored_ring.h"
#include "encoder/match_finder.h"
#include "encoder/shared_matches.h"
#include "test_data_generators.h"

namespace encoder {
namespace {

using Bytes = std::vector<uint8_t>;
using Lists = std::vector<std::vector<CMatch>>;

constexpr uint32_t kMaxLength = 273;

enum class EBuildOrder { kOneThreadInOrder, kEightThreadsStripeOrder, kOneThreadReversed };
// When the input's end is known: at every Distribute, or only once the
// lookahead past a chunk would reach it.
enum class EEndKnown { kFromTheStart, kLate };

struct CRun {
  CMatchFinderSettings settings;
  EBuildOrder order = EBuildOrder::kOneThreadInOrder;
  EEndKnown end = EEndKnown::kLate;
  uint32_t numberLimit = UINT32_MAX;
  uint64_t* trimmed = nullptr;  // where the count of positions that lost matches goes
};

CMatchFinderSettings Settings(EFinderKind kind, uint32_t dictionarySize, uint32_t niceLength = 64,
                              uint32_t depth = 0) {
  CMatchFinderSettings settings;
  settings.kind = kind;
  settings.dictionarySize = dictionarySize;
  settings.niceLength = niceLength;
  settings.depth = depth;
  return settings;
}

void BuildChunk(CSharedMatches& matches, uint64_t chunk, EBuildOrder order) {
  const uint16_t* stripes = matches.StripeOrder(chunk);
  switch (order) {
    case EBuildOrder::kOneThreadInOrder:
      for (uint32_t s = 0; s < kStripeCount; ++s) matches.BuildStripe(chunk, s);
      break;
    case EBuildOrder::kOneThreadReversed:
      for (uint32_t s = kStripeCount; s-- > 0;) matches.BuildStripe(chunk, s);
      break;
    case EBuildOrder::kEightThreadsStripeOrder: {
      std::atomic<uint32_t> next{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
          for (uint32_t k; (k = next.fetch_add(1)) < kStripeCount;) matches.BuildStripe(chunk, stripes[k]);
        });
      }
      for (std::thread& thread : threads) thread.join();
      break;
    }
  }
}

// Every position's list, the input written into the ring only as far as each
// chunk needs it.
Lists BuildLists(const Bytes& data, const CRun& run, CSharedMatches& matches, const CMirroredRing& ring) {
  Lists lists(data.size());
  uint64_t written = 0;
  CMatch found[kMaxMatches];
  for (uint64_t chunk = 0; chunk * kSharedChunkSize < data.size(); ++chunk) {
    const uint64_t first = chunk * kSharedChunkSize;
    const uint64_t needed = std::min<uint64_t>(first + kSharedChunkSize + kSharedLookahead, data.size());
    for (; written < needed; ++written) *ring.At(written) = data[written];
    const bool endInSight = needed == data.size();
    matches.Distribute(chunk, run.end == EEndKnown::kFromTheStart || endInSight ? data.size() : kInputEndUnknown);
    BuildChunk(matches, chunk, run.order);
    const uint64_t last = std::min<uint64_t>(first + kSharedChunkSize, data.size());
    for (uint64_t p = first; p < last; ++p) {
      const uint32_t count = matches.Matches(p, found);
      lists[p].assign(found, found + count);
    }
  }
  if (run.trimmed) *run.trimmed = matches.TrimmedPositions();
  return lists;
}

size_t RingSize(const CMatchFinderSettings& settings) {
  return size_t{settings.dictionarySize} + 3 * size_t{kSharedChunkSize} + kSharedLookahead;
}

Lists Build(const Bytes& data, const CRun& run) {
  CMirroredRing ring;
  EXPECT_TRUE(ring.Allocate(RingSize(run.settings)));
  CSharedMatches matches(run.settings, ring, 2, run.numberLimit);
  return BuildLists(data, run, matches, ring);
}

Lists BuildOnEightThreads(const Bytes& data, const CMatchFinderSettings& settings, uint64_t* trimmed = nullptr) {
  CRun run;
  run.settings = settings;
  run.order = EBuildOrder::kEightThreadsStripeOrder;
  run.trimmed = trimmed;
  return Build(data, run);
}

// Lengths strictly increasing from 2, each a real repeat within the dictionary
// and the input, none longer than 273.
void ExpectReal(const Bytes& data, const Lists& lists, uint32_t dictionarySize) {
  uint64_t faults = 0;
  for (size_t p = 0; p < lists.size() && faults < 5; ++p) {
    uint32_t previous = 1;
    for (const CMatch& m : lists[p]) {
      const bool fits = m.distance < dictionarySize && m.distance < p && m.length > previous &&
                        m.length <= std::min<size_t>(kMaxLength, data.size() - p);
      const bool repeats = fits && std::memcmp(&data[p], &data[p - m.distance - 1], m.length) == 0;
      if (!repeats) {
        ADD_FAILURE() << "position " << p << ": length " << m.length << " distance " << m.distance;
        ++faults;
      }
      previous = m.length;
    }
  }
}

// The first position whose lists differ, or SIZE_MAX.
size_t FirstDifference(const Lists& a, const Lists& b) {
  if (a.size() != b.size()) return 0;
  for (size_t p = 0; p < a.size(); ++p) {
    if (a[p].size() != b[p].size() || !std::equal(a[p].begin(), a[p].end(), b[p].begin(), [](auto& x, auto& y) {
          return x.length == y.length && x.distance == y.distance;
        })) {
      return p;
    }
  }
  return SIZE_MAX;
}

// The one-stream finder's lists at every position, fed in pieces.
Lists OneStreamLists(const Bytes& data, const CMatchFinderSettings& settings) {
  std::unique_ptr<CMatchFinder> finder = CreateMatchFinder(settings);
  Lists lists(data.size());
  size_t fed = 0;
  bool finished = false;
  CMatch found[kMaxMatches];
  for (size_t p = 0; p < data.size(); ++p) {
    while (!finished && finder->Available() < kMaxLength) {
      if (fed == data.size()) {
        finished = true;
        break;
      }
      fed += finder->Feed(data.data() + fed, std::min<size_t>(data.size() - fed, 1 << 16));
    }
    const uint32_t count = finder->FindMatches(found);
    lists[p].assign(found, found + count);
  }
  return lists;
}

Bytes Repeat(const std::string& unit, size_t size) {
  Bytes data;
  while (data.size() < size) data.insert(data.end(), unit.begin(), unit.end());
  data.resize(size);
  return data;
}

// Letters with runs and long repeats at random distances up to 1 MiB.
Bytes Structured(size_t size, uint32_t symbols, uint32_t seed) {
  return korvane_test::MakeStructuredBytes(size, symbols, seed, size_t{1} << 20);
}

// Random letters of a small alphabet: every position has matches of many
// lengths, more than a stripe's share of the records holds.
Bytes Letters(size_t size, uint32_t symbols, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>('a' + rng() % symbols);
  return data;
}

// The repository's own sources, concatenated: a few MB of real text.
Bytes Sources(size_t limit) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KORVANE_SOURCE_DIR "/src")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KORVANE_SOURCE_DIR "/tests")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  Bytes data;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.size() >= limit) break;
  }
  data.resize(std::min(data.size(), limit));
  return data;
}

struct CInput {
  const char* name;
  Bytes data;
  uint32_t dictionarySize;
};

std::vector<CInput> StressInputs() {
  std::vector<CInput> inputs;
  inputs.push_back({"text", korvane_test::MakeTextBytes(700000, 3), 1u << 20});
  inputs.push_back({"zeros", Bytes(600000, 0), 1u << 16});
  inputs.push_back({"random", korvane_test::MakeRandomBytes(400000, 5), 1u << 20});
  inputs.push_back({"random over two letters", Letters(500000, 2, 6), 1u << 20});
  Bytes run = korvane_test::MakeTextBytes(300000, 7);
  run.insert(run.begin() + 1000, 500000, 'x');
  inputs.push_back({"one long run", run, 1u << 22});
  inputs.push_back({"periodic", Repeat("abcabdabcabeabcabd0123", 650000), 1u << 18});
  // Far more chunks than the dictionary reaches: blocks go back and are reused.
  inputs.push_back({"many chunks, small dictionary", Structured(3u << 20, 8, 11), 1u << 12});
  return inputs;
}

constexpr EFinderKind kAllKinds[] = {EFinderKind::kBinaryTree2, EFinderKind::kBinaryTree3,
                                     EFinderKind::kBinaryTree4, EFinderKind::kHashChain3,
                                     EFinderKind::kHashChain4};

TEST(SharedMatches, ListsDoNotDependOnThreadsOrOrder) {
  for (const CInput& input : StressInputs()) {
    for (EFinderKind kind : kAllKinds) {
      SCOPED_TRACE(std::string(input.name) + ", kind " + std::to_string(static_cast<int>(kind)));
      CRun run;
      run.settings = Settings(kind, input.dictionarySize);
      const Lists reference = Build(input.data, run);
      ExpectReal(input.data, reference, input.dictionarySize);
      for (EBuildOrder order : {EBuildOrder::kEightThreadsStripeOrder, EBuildOrder::kOneThreadReversed}) {
        run.order = order;
        EXPECT_EQ(FirstDifference(reference, Build(input.data, run)), SIZE_MAX);
      }
    }
  }
}

TEST(SharedMatches, InputEndKnownEarlyOrLateGivesTheSameLists) {
  // Ends inside a chunk, a few bytes past a chunk's end, and on a chunk's end.
  for (size_t size : {size_t{kSharedChunkSize} + 5000, size_t{2} * kSharedChunkSize + 3,
                      size_t{2} * kSharedChunkSize}) {
    const Bytes data = Structured(size, 6, static_cast<uint32_t>(size));
    for (EFinderKind kind : kAllKinds) {
      SCOPED_TRACE("size " + std::to_string(size) + ", kind " + std::to_string(static_cast<int>(kind)));
      CRun run;
      run.settings = Settings(kind, 1u << 16);
      run.end = EEndKnown::kFromTheStart;
      const Lists early = Build(data, run);
      ExpectReal(data, early, run.settings.dictionarySize);
      run.end = EEndKnown::kLate;
      EXPECT_EQ(FirstDifference(early, Build(data, run)), SIZE_MAX);
      // The last positions: nothing past the end, and none where too few bytes remain to hash.
      EXPECT_TRUE(early.back().empty());
      for (const CMatch& m : early[data.size() - 5]) EXPECT_LE(m.length, 5u);
    }
  }
}

TEST(SharedMatches, RenumberingKeepsTheLists) {
  // A run and a periodic input put most positions into a few stripes, whose
  // numbers then pass a small limit several times.
  const Bytes inputs[] = {Bytes(5u << 20, 0), Repeat("ab", 5u << 20), Structured(5u << 20, 3, 21)};
  for (const Bytes& data : inputs) {
    for (EFinderKind kind : {EFinderKind::kBinaryTree4, EFinderKind::kHashChain4, EFinderKind::kBinaryTree2}) {
      CRun run;
      run.settings = Settings(kind, 1u << 12);
      const Lists reference = Build(data, run);
      run.numberLimit = 1800000;
      run.order = EBuildOrder::kEightThreadsStripeOrder;
      EXPECT_EQ(FirstDifference(reference, Build(data, run)), SIZE_MAX) << static_cast<int>(kind);
    }
  }
}

TEST(SharedMatches, TooSmallANumberLimitIsRefused) {
  CMirroredRing ring;
  ASSERT_TRUE(ring.Allocate(RingSize(Settings(EFinderKind::kBinaryTree4, 1u << 12))));
  EXPECT_THROW(CSharedMatches(Settings(EFinderKind::kBinaryTree4, 1u << 12), ring, 2, 1u << 20),
               std::invalid_argument);
  EXPECT_THROW(CSharedMatches(Settings(EFinderKind::kBinaryTree4, 1u << 12), ring, 1), std::invalid_argument);
  EXPECT_THROW(CSharedMatches(Settings(EFinderKind::kBinaryTree4, 0), ring, 2), std::invalid_argument);
}

TEST(SharedMatches, RestartGivesANewStructuresLists) {
  const Bytes first = korvane_test::MakeTextBytes(500000, 31);
  const Bytes second = Structured(400000, 5, 32);
  for (EFinderKind kind : kAllKinds) {
    CRun run;
    run.settings = Settings(kind, 1u << 16);
    CMirroredRing ring;
    ASSERT_TRUE(ring.Allocate(RingSize(run.settings)));
    CSharedMatches matches(run.settings, ring, 2);
    BuildLists(first, run, matches, ring);
    matches.Restart();
    const Lists again = BuildLists(second, run, matches, ring);
    EXPECT_EQ(FirstDifference(again, Build(second, run)), SIZE_MAX) << static_cast<int>(kind);
  }
}

TEST(SharedMatches, EqualsTheOneStreamFinderWhereNoTableCollides) {
  // Three letters: 9 pairs, 27 prefixes of 3 and 81 of 4 bytes.
  const Bytes data = Structured(900000, 3, 41);
  for (EFinderKind kind : kAllKinds) {
    const CMatchFinderSettings settings = Settings(kind, 1u << 18, 96);
    EXPECT_EQ(FirstDifference(OneStreamLists(data, settings), BuildOnEightThreads(data, settings)), SIZE_MAX)
        << static_cast<int>(kind);
  }
}

// Inside a run of one byte at least the nice length long a position goes into
// no tree or chain, but its list is still the one-stream finder's (its match at
// distance 0), and every later position finds matches into the run as long as
// the one-stream finder does: runs of zeros, of 0xFF and of a letter, shorter
// and longer than the nice length, one across a chunk's end, one at the input's
// end, each between text that repeats.
TEST(SharedMatches, ARunGivesTheOneStreamFindersListsAndLongestMatches) {
  const Bytes text = Structured(30000, 12, 43);
  Bytes data;
  for (const auto& [byte, length] : std::vector<std::pair<uint8_t, size_t>>{
           {0, 100000}, {0xFF, 40}, {'a', 5000}, {0, 70}, {0xFF, kSharedChunkSize}, {0, 300}}) {
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), length, byte);
  }
  for (EFinderKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const CMatchFinderSettings settings = Settings(kind, 1u << 20, 64);
    const Lists oneStream = OneStreamLists(data, settings);
    const Lists shared = BuildOnEightThreads(data, settings);
    ExpectReal(data, shared, settings.dictionarySize);
    size_t sameLongest = 0;
    for (size_t p = 1; p < data.size(); ++p) {
      const bool inRun = p + 64 < data.size() && std::all_of(data.begin() + p - 1, data.begin() + p + 65,
                                                            [&](uint8_t b) { return b == data[p]; });
      if (inRun && kind != EFinderKind::kBinaryTree2) {
        ASSERT_EQ(shared[p].size(), oneStream[p].size()) << p;
        ASSERT_EQ(shared[p][0].length, oneStream[p][0].length) << p;
        ASSERT_EQ(shared[p][0].distance, 0u) << p;
      }
      const uint32_t theirs = oneStream[p].empty() ? 0 : oneStream[p].back().length;
      const uint32_t ours = shared[p].empty() ? 0 : shared[p].back().length;
      sameLongest += ours >= theirs;
    }
    EXPECT_GT(sameLongest, (data.size() - 1) / 1000 * 999);
  }
}

TEST(SharedMatches, AFullShareKeepsTheLongestMatchesOfEveryPosition) {
  // Two letters: four pairs in as many stripes, and lists of a dozen lengths.
  const Bytes data = Letters(600000, 2, 51);
  for (EFinderKind kind : {EFinderKind::kBinaryTree4, EFinderKind::kHashChain4}) {
    const CMatchFinderSettings settings = Settings(kind, 1u << 20, 273, 400);
    uint64_t trimmed = 0;
    const Lists shared = BuildOnEightThreads(data, settings, &trimmed);
    const Lists one = OneStreamLists(data, settings);
    EXPECT_GT(trimmed, data.size() / 4) << static_cast<int>(kind);
    uint64_t shorter = 0;
    for (size_t p = 0; p < data.size(); ++p) {
      // The longest ones of the one-stream finder's list, never none of them.
      ASSERT_EQ(shared[p].empty(), one[p].empty()) << p;
      ASSERT_LE(shared[p].size(), one[p].size()) << p;
      const size_t dropped = one[p].size() - shared[p].size();
      shorter += dropped > 0;
      for (size_t j = 0; j < shared[p].size(); ++j) {
        ASSERT_EQ(shared[p][j].length, one[p][dropped + j].length) << p;
        ASSERT_EQ(shared[p][j].distance, one[p][dropped + j].distance) << p;
      }
    }
    EXPECT_EQ(shorter, trimmed);
  }
}

TEST(SharedMatches, LongestMatchAgreesWithTheOneStreamFinderOnRealText) {
  const Bytes data = Sources(4u << 20);
  ASSERT_GT(data.size(), 1u << 20);
  for (EFinderKind kind : {EFinderKind::kBinaryTree4, EFinderKind::kHashChain4}) {
    const CMatchFinderSettings settings = Settings(kind, 1u << 22, 128);
    uint64_t trimmed = 0;
    const Lists shared = BuildOnEightThreads(data, settings, &trimmed);
    ExpectReal(data, shared, settings.dictionarySize);
    const Lists one = OneStreamLists(data, settings);
    size_t agree = 0;
    for (size_t p = 0; p < data.size(); ++p) {
      const uint32_t a = shared[p].empty() ? 0 : shared[p].back().length;
      const uint32_t b = one[p].empty() ? 0 : one[p].back().length;
      agree += a == b;
    }
    const double share = static_cast<double>(agree) / data.size();
    std::printf("kind %d: longest match equal at %.4f of %zu positions, %llu positions trimmed\n",
                static_cast<int>(kind), share, data.size(), static_cast<unsigned long long>(trimmed));
    EXPECT_GT(share, 0.99) << static_cast<int>(kind);
  }
}

TEST(SharedMatches, MemoryGrowsWithTheDictionaryAndTheSlots) {
  const CMatchFinderSettings small = Settings(EFinderKind::kBinaryTree4, 1u << 20);
  const CMatchFinderSettings large = Settings(EFinderKind::kBinaryTree4, 1u << 23);
  EXPECT_LT(CSharedMatches::Memory(small, 2), CSharedMatches::Memory(large, 2));
  EXPECT_LT(CSharedMatches::Memory(large, 2), CSharedMatches::Memory(large, 3));
  // Chains keep one link per node where trees keep two.
  EXPECT_LT(CSharedMatches::Memory(Settings(EFinderKind::kHashChain4, 1u << 23), 2),
            CSharedMatches::Memory(large, 2));
  // At least a node of 12 bytes per dictionary position.
  EXPECT_GT(CSharedMatches::Memory(large, 2), 12ull << 23);
}

}  // namespace
}  // namespace encoder
