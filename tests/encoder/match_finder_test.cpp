// The match finders against a brute-force search of the same window: at a cut
// value that visits every position, each finder must report exactly the
// staircase of nearest matches (for each new length, the nearest distance that
// reaches it), cut after the first one of the nice length; at the default cut
// every match it reports must be real. Inputs are fed in pieces the way a parser
// feeds them, so the window moves, and the position limit is lowered so the
// stored positions are normalized many times.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder/finder_window.h"
#include "encoder/match_finder.h"
#include "test_data_generators.h"

namespace encoder {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMaxLength = 273;

const char* KindName(EFinderKind kind) {
  switch (kind) {
    case EFinderKind::kBinaryTree2: return "BT2";
    case EFinderKind::kBinaryTree3: return "BT3";
    case EFinderKind::kBinaryTree4: return "BT4";
    case EFinderKind::kHashChain3: return "HC3";
    case EFinderKind::kHashChain4: return "HC4";
  }
  return "?";
}

uint32_t HashBytes(EFinderKind kind) {
  switch (kind) {
    case EFinderKind::kBinaryTree2: return 2;
    case EFinderKind::kBinaryTree3:
    case EFinderKind::kHashChain3: return 3;
    default: return 4;
  }
}

constexpr EFinderKind kAllKinds[] = {EFinderKind::kBinaryTree2, EFinderKind::kBinaryTree3,
                                     EFinderKind::kBinaryTree4, EFinderKind::kHashChain3,
                                     EFinderKind::kHashChain4};

uint32_t CommonLength(const Bytes& data, size_t at, size_t distance, uint32_t limit) {
  uint32_t len = 0;
  while (len < limit && data[at + len] == data[at - distance + len]) ++len;
  return len;
}

// For each length a nearer match does not reach, the nearest distance reaching
// it; stops after the first match of `nice` bytes.
std::vector<CMatch> Staircase(const Bytes& data, size_t at, uint32_t dictionary, uint32_t nice) {
  std::vector<CMatch> stairs;
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxLength, data.size() - at));
  uint32_t best = 1;
  for (size_t distance = 1; distance <= std::min<size_t>(dictionary, at); ++distance) {
    const uint32_t len = CommonLength(data, at, distance, limit);
    if (len > best) {
      best = len;
      stairs.push_back(CMatch{len, static_cast<uint32_t>(distance - 1)});
      if (len >= nice || len == limit) break;
    }
  }
  return stairs;
}

std::string Describe(const std::vector<CMatch>& matches) {
  std::string text;
  for (const CMatch& m : matches) text += "(" + std::to_string(m.length) + "," + std::to_string(m.distance) + ")";
  return text;
}

struct CRunOptions {
  size_t feedPiece = 1 << 20;  // the most bytes one Feed offers
  bool skipSome = false;       // skip runs of positions between searches
  uint32_t seed = 1;
};

// Drives a finder over data the way a parser does; calls check(finder, at,
// matches) at each searched position (at counts from the start of data).
template <typename Check>
void RunFinder(CMatchFinder& finder, const Bytes& data, const CRunOptions& options, Check check) {
  std::mt19937 rng(options.seed);
  size_t fed = 0;
  bool finished = false;
  std::vector<CMatch> matches(kMaxMatches);
  while (true) {
    while (!finished && finder.Available() < kMaxLength) {
      if (fed == data.size()) {
        finished = true;
        break;
      }
      const size_t piece = std::min<size_t>(data.size() - fed, 1 + rng() % options.feedPiece);
      const size_t taken = finder.Feed(data.data() + fed, piece);
      fed += taken;
      if (taken == 0) break;
    }
    if (finder.Available() == 0) break;
    const size_t at = finder.Position();
    ASSERT_EQ(finder.Available(), fed - at);
    ASSERT_EQ(finder.Cursor()[0], data[at]);
    if (options.skipSome && rng() % 4 == 0) {
      finder.Skip(std::min<uint32_t>(finder.Available(), 1 + rng() % 40));
      continue;
    }
    const uint32_t count = finder.FindMatches(matches.data());
    ASSERT_LE(count, kMaxMatches);
    check(at, std::vector<CMatch>(matches.begin(), matches.begin() + count));
    if (::testing::Test::HasFatalFailure()) return;
  }
  ASSERT_EQ(finder.Position(), data.size());
}

// Every reported match is real: lengths rise, each is the full common length at
// its distance (up to the lookahead's limit), and nothing follows a nice one.
void ExpectValid(const Bytes& data, size_t at, const std::vector<CMatch>& matches, uint32_t dictionary, uint32_t nice) {
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxLength, data.size() - at));
  uint32_t previous = 1;
  for (size_t i = 0; i < matches.size(); ++i) {
    const CMatch& m = matches[i];
    ASSERT_GT(m.length, previous) << "at " << at << ": " << Describe(matches);
    ASSERT_LT(m.distance, std::min<size_t>(dictionary, at)) << "at " << at;
    ASSERT_EQ(CommonLength(data, at, m.distance + 1u, limit), m.length) << "at " << at << ": " << Describe(matches);
    if (m.length >= nice) {
      ASSERT_EQ(i + 1, matches.size()) << "at " << at << ": " << Describe(matches);
    }
    previous = m.length;
  }
}

struct CExhaustiveCase {
  const char* name;
  uint32_t dictionary;
  uint32_t nice;
  size_t size;
  uint32_t symbols;  // 0: random bytes
  CRunOptions options;
};

const CExhaustiveCase kExhaustiveCases[] = {
    {"OneByteDictionary", 1, 273, 3000, 3, {}},
    {"TinyDictionary", 7, 273, 3000, 2, {}},
    {"Window4KiB", 4096, 273, 20000, 4, {}},
    {"NiceLength16", 4096, 16, 20000, 3, {}},
    {"NiceLength5", 2048, 5, 20000, 2, {}},
    {"RandomBytes", 4096, 64, 20000, 0, {}},
    {"SmallFeeds", 1024, 273, 10000, 4, {7, false, 3}},
    {"WindowMoves", 1024, 100, 300000, 5, {1 << 15, false, 4}},
    {"WithSkips", 4096, 273, 30000, 4, {1 << 12, true, 5}},
};

class ExhaustiveSearch : public ::testing::TestWithParam<std::tuple<EFinderKind, CExhaustiveCase>> {};

// With a cut value beyond the window every finder reports the staircase; the
// 4-byte kinds may miss a 3-byte step where their 3-byte shortcut head was taken
// by another prefix, which these inputs do not provoke.
TEST_P(ExhaustiveSearch, ReportsTheNearestMatchForEachLength) {
  const auto& [kind, c] = GetParam();
  const Bytes data = c.symbols ? korvane_test::MakeStructuredBytes(c.size, c.symbols, c.options.seed)
                               : korvane_test::MakeRandomBytes(c.size, c.options.seed);
  CMatchFinderSettings settings;
  settings.kind = kind;
  settings.dictionarySize = c.dictionary;
  settings.niceLength = c.nice;
  settings.depth = c.dictionary + 2;
  // Stored positions are lowered every few thousand bytes.
  const auto finder = CreateMatchFinder(FinderLayout(settings), c.dictionary + 3000);
  const uint32_t tail = HashBytes(kind) - 1;
  size_t searched = 0;
  RunFinder(*finder, data, c.options, [&](size_t at, const std::vector<CMatch>& matches) {
    ++searched;
    ExpectValid(data, at, matches, c.dictionary, c.nice);
    if (at + tail >= data.size()) {
      ASSERT_TRUE(matches.empty());
      return;
    }
    const std::vector<CMatch> expected = Staircase(data, at, c.dictionary, c.nice);
    ASSERT_EQ(Describe(matches), Describe(expected)) << "at " << at;
  });
  EXPECT_GT(searched, c.size / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Finders, ExhaustiveSearch, ::testing::Combine(::testing::ValuesIn(kAllKinds), ::testing::ValuesIn(kExhaustiveCases)),
    [](const auto& info) {
      return std::string(KindName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

class DefaultSearch : public ::testing::TestWithParam<EFinderKind> {};

// At the automatic cut value the matches are fewer but real, and on a text with
// many repeats a tree mostly finds the longest there is (a chain that short
// does not: every 4-byte prefix of the text has thousands of earlier copies).
TEST_P(DefaultSearch, ReportsRealMatches) {
  const Bytes data = korvane_test::MakeTextBytes(200000, 11);
  CMatchFinderSettings settings;
  settings.kind = GetParam();
  settings.dictionarySize = 1 << 16;
  settings.niceLength = 64;
  const auto finder = CreateMatchFinder(settings);
  size_t positions = 0;
  size_t longestFound = 0;
  RunFinder(*finder, data, CRunOptions{1 << 14, true, 12}, [&](size_t at, const std::vector<CMatch>& matches) {
    ExpectValid(data, at, matches, settings.dictionarySize, settings.niceLength);
    if (at % 97 != 0) return;
    const std::vector<CMatch> best = Staircase(data, at, settings.dictionarySize, settings.niceLength);
    ++positions;
    if (best.empty() || (!matches.empty() && matches.back().length >= std::min(best.back().length, 64u))) ++longestFound;
  });
  if (GetParam() != EFinderKind::kHashChain3 && GetParam() != EFinderKind::kHashChain4) {
    EXPECT_GT(longestFound, positions * 9 / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Finders, DefaultSearch, ::testing::ValuesIn(kAllKinds),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// A restarted finder finds exactly what a new one finds, on an input that repeats
// much of the last one. The first input fills the small position limit but for a
// few bytes, so the first restart clears the tables instead of moving past them,
// and the later inputs are normalized on the way.
TEST(MatchFinderRestart, FindsWhatANewFinderFinds) {
  const Bytes first = korvane_test::MakeStructuredBytes(40000, 4, 31);
  Bytes next(first.begin() + 10000, first.end());
  const Bytes tail = korvane_test::MakeStructuredBytes(15000, 4, 32);
  next.insert(next.end(), tail.begin(), tail.end());
  const CRunOptions options{1 << 12, true, 33};
  constexpr uint32_t kCycle = 4096 + 1;
  for (const EFinderKind kind : kAllKinds) {
    for (const uint32_t positionLimit : {UINT32_MAX, kCycle + 40000 + 100}) {
      SCOPED_TRACE(std::string(KindName(kind)) + " limit " + std::to_string(positionLimit));
      CMatchFinderSettings settings;
      settings.kind = kind;
      settings.dictionarySize = 4096;
      settings.niceLength = 64;
      const auto reused = CreateMatchFinder(FinderLayout(settings), positionLimit);
      std::vector<std::vector<CMatch>> expected;
      const auto fresh = CreateMatchFinder(FinderLayout(settings), positionLimit);
      RunFinder(*fresh, next, options, [&](size_t, const std::vector<CMatch>& matches) { expected.push_back(matches); });
      for (int restart = 0; restart < 3; restart++) {
        RunFinder(*reused, restart == 0 ? first : next, options, [](size_t, const std::vector<CMatch>&) {});
        reused->Restart();
        size_t searched = 0;
        RunFinder(*reused, next, options, [&](size_t at, const std::vector<CMatch>& matches) {
          ASSERT_LT(searched, expected.size());
          ASSERT_EQ(Describe(matches), Describe(expected[searched])) << "at " << at;
          ++searched;
        });
        ASSERT_EQ(searched, expected.size());
        reused->Restart();
      }
    }
  }
}

// The largest dictionary: its tables are allocated (the pages only where they
// are touched) and the search is exact as at any other size.
TEST(MatchFinderWindow, LargestDictionary) {
  const Bytes data = korvane_test::MakeStructuredBytes(20000, 4, 24);
  const CMatchFinderSettings settings{EFinderKind::kBinaryTree4, 1u << 28, 273, 1u << 20};
  const auto finder = CreateMatchFinder(settings);
  RunFinder(*finder, data, CRunOptions{}, [&](size_t at, const std::vector<CMatch>& matches) {
    if (at + 3 < data.size()) {
      ASSERT_EQ(Describe(matches), Describe(Staircase(data, at, 1u << 28, 273))) << at;
    }
  });
}

// The last bytes: once the whole input is fed the matches run up to the last byte.
TEST(MatchFinderEnd, MatchesRunToTheLastByte) {
  for (const EFinderKind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const Bytes data(1000, 'x');
    CMatchFinderSettings settings;
    settings.kind = kind;
    settings.dictionarySize = 4096;
    const auto finder = CreateMatchFinder(settings);
    ASSERT_EQ(finder->Feed(data.data(), data.size()), data.size());
    std::vector<CMatch> matches(kMaxMatches);
    for (size_t at = 0; at < data.size(); ++at) {
      const uint32_t count = finder->FindMatches(matches.data());
      const size_t left = data.size() - at;
      if (at == 0 || left < HashBytes(kind)) {
        EXPECT_EQ(count, 0u) << at;
      } else {
        ASSERT_GT(count, 0u) << at;
        EXPECT_EQ(matches[count - 1].length, std::min<size_t>(left, kMaxLength)) << at;
        EXPECT_EQ(matches[count - 1].distance, 0u) << at;
      }
    }
    EXPECT_EQ(finder->Available(), 0u);
    EXPECT_EQ(finder->FindMatches(matches.data()), 0u);
    EXPECT_EQ(finder->Position(), data.size());
  }
}

// A full window takes no more bytes until positions are consumed; then it moves
// and the history the cursor reads is intact.
TEST(MatchFinderWindow, FullWindowWaitsForTheCursor) {
  const Bytes data = korvane_test::MakeRandomBytes(1 << 20, 31);
  CMatchFinderSettings settings;
  settings.dictionarySize = 1 << 12;
  const auto finder = CreateMatchFinder(settings);
  const size_t first = finder->Feed(data.data(), data.size());
  ASSERT_LT(first, data.size());
  EXPECT_EQ(finder->Feed(data.data() + first, data.size() - first), 0u);
  finder->Skip(static_cast<uint32_t>(first - 100));
  const size_t second = finder->Feed(data.data() + first, data.size() - first);
  EXPECT_GT(second, 0u);
  EXPECT_EQ(finder->Position(), first - 100);
  EXPECT_EQ(0, std::memcmp(finder->Cursor() - 4096, data.data() + first - 100 - 4096, 4096 + 100 + second));
}

lzma_match_finder LiblzmaFinder(EFinderKind kind) {
  switch (kind) {
    case EFinderKind::kBinaryTree2: return LZMA_MF_BT2;
    case EFinderKind::kBinaryTree3: return LZMA_MF_BT3;
    case EFinderKind::kBinaryTree4: return LZMA_MF_BT4;
    case EFinderKind::kHashChain3: return LZMA_MF_HC3;
    case EFinderKind::kHashChain4: return LZMA_MF_HC4;
  }
  return LZMA_MF_BT4;
}

// No finder needs more memory than liblzma's encoder with the same finder and
// dictionary.
TEST(MatchFinderMemory, NoMoreThanLiblzmaForTheSameFinder) {
  for (const EFinderKind kind : kAllKinds) {
    for (uint32_t bits = 12; bits <= 28; ++bits) {
      for (const uint32_t dictionary : {1u << bits, (1u << bits) + (1u << (bits - 1)), (1u << bits) - 1}) {
        if (dictionary > (1u << 28)) continue;
        CMatchFinderSettings settings;
        settings.kind = kind;
        settings.dictionarySize = dictionary;
        lzma_options_lzma options;
        ASSERT_FALSE(lzma_lzma_preset(&options, 6));
        options.dict_size = dictionary;
        options.mf = LiblzmaFinder(kind);
        options.nice_len = settings.niceLength;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const uint64_t theirs = lzma_raw_encoder_memusage(filters);
        EXPECT_LE(MatchFinderMemory(settings), theirs) << KindName(kind) << " dictionary " << dictionary;
      }
    }
  }
}

// More than 4 GiB through one finder, so the stored positions really wrap: a
// periodic input must be matched at its period all the way. Too long for the
// default suite (minutes): run with --gtest_also_run_disabled_tests.
TEST(MatchFinderLongInput, DISABLED_MatchesThePeriodAcross4GiB) {
  constexpr size_t kPeriod = 4093;
  constexpr uint64_t kTotal = (uint64_t{1} << 32) + (uint64_t{1} << 28);
  const Bytes block = korvane_test::MakeRandomBytes(kPeriod, 41);
  Bytes chunk(kPeriod * 256);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = block[i % kPeriod];
  for (const EFinderKind kind : {EFinderKind::kBinaryTree4, EFinderKind::kHashChain4}) {
    SCOPED_TRACE(KindName(kind));
    CMatchFinderSettings settings;
    settings.kind = kind;
    settings.dictionarySize = 1 << 13;
    const auto finder = CreateMatchFinder(settings);
    std::vector<CMatch> matches(kMaxMatches);
    uint64_t fed = 0;
    uint64_t searched = 0;
    uint64_t found = 0;
    while (finder->Position() < kTotal) {
      while (finder->Available() < kMaxLength + 64) {
        const size_t offset = fed % kPeriod;
        fed += finder->Feed(chunk.data() + offset, chunk.size() - offset);
      }
      const uint64_t at = finder->Position();
      ASSERT_EQ(finder->Cursor()[0], block[at % kPeriod]) << at;
      if (at < kPeriod || at % 61 != 0) {
        finder->Skip(1);
        continue;
      }
      const uint32_t count = finder->FindMatches(matches.data());
      ++searched;
      if (count > 0 && matches[count - 1].length == kMaxLength && matches[count - 1].distance == kPeriod - 1) ++found;
      if (at % (uint64_t{1} << 28) < 61) {
        ASSERT_EQ(found, searched) << "at " << at;
      }
    }
    EXPECT_EQ(found, searched);
  }
}

}  // namespace
}  // namespace encoder
