// The match finders' benchmark (perf/match_finder_bench runs it): for each row of
// settings, the time per byte of a search at every position, of a parse-like run
// (search, then skip the longest match), and of liblzma's whole encoder at the
// same settings, all on one processor. The fastest of ROUNDS runs, alternating
// the measured code (on a shared machine the fastest run is the one least
// disturbed).
//
//   match_finder_bench INPUT ROUNDS ROW...   ROW: name:kind:dictbits:nice:depth
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder/match_finder.h"

namespace {

using encoder::CMatch;
using encoder::CMatchFinder;
using encoder::EFinderKind;

// Pairs the project's finder settings with liblzma's constant for the same kind of finder, so both
// sides of a row are measured alike.
struct CRow {
  std::string name;
  encoder::CMatchFinderSettings settings;
  lzma_match_finder liblzmaFinder;
};

// Taken from the steady clock, so a change of the system time can't distort a difference between
// two readings.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// values must not be empty, since the iterator is dereferenced unchecked; main runs at least one
// round.
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Turns "a:hc4:23:64:16" into hash chains of 4 bytes, a dictionary of 1 << 23 = 8388608 bytes,
// nice length 64 and depth 16. An unknown kind or a missing field gives false.
bool ParseRow(const char* text, CRow* row) {
  char name[64], kind[8];
  unsigned bits, nice, depth;
  // The widths 63 and 7 leave a byte for the terminating null in each buffer. An empty name or
  // kind fails too, as %[ needs at least one character.
  if (std::sscanf(text, "%63[^:]:%7[^:]:%u:%u:%u", name, kind, &bits, &nice, &depth) != 5) return false;
  row->name = name;
  // A std::string makes the comparison below one of contents, not of pointers.
  const std::string k = kind;
  const struct { const char* name; EFinderKind kind; lzma_match_finder theirs; } kinds[] = {
      {"bt2", EFinderKind::kBinaryTree2, LZMA_MF_BT2}, {"bt3", EFinderKind::kBinaryTree3, LZMA_MF_BT3},
      {"bt4", EFinderKind::kBinaryTree4, LZMA_MF_BT4}, {"hc3", EFinderKind::kHashChain3, LZMA_MF_HC3},
      {"hc4", EFinderKind::kHashChain4, LZMA_MF_HC4}};
  for (const auto& entry : kinds) {
    if (k != entry.name) continue;
    row->settings.kind = entry.kind;
    row->liblzmaFinder = entry.theirs;
    row->settings.dictionarySize = 1u << bits;
    row->settings.niceLength = nice;
    row->settings.depth = depth;
    return true;
  }
  return false;
}

// Feeds data and calls step(finder) while positions remain; returns the seconds.
template <typename Step>
double Drive(CMatchFinder& finder, const uint8_t* data, size_t size, Step step) {
  const double start = Seconds();
  size_t fed = 0;
  bool finished = false;
  for (;;) {
    // Keeps 273 bytes, LZMA's longest match, ahead of the cursor, so that only searches near the
    // input's end see less.
    while (!finished && finder.Available() < 273) {
      if (fed == size) {
        finished = true;
        break;
      }
      const size_t taken = finder.Feed(data + fed, size - fed);
      fed += taken;
      // The finder takes no more for now: step has to consume positions before feeding goes on.
      if (taken == 0) break;
    }
    if (finder.Available() == 0) break;
    // step must advance the finder by at least one position, or this loop never ends.
    step(finder);
  }
  return Seconds() - start;
}

double SearchEvery(const CRow& row, const std::vector<uint8_t>& input, uint64_t* checksum) {
  // A new finder for each run starts without earlier history, and creating it stays outside the
  // time Drive measures.
  const auto finder = encoder::CreateMatchFinder(row.settings);
  CMatch matches[encoder::kMaxMatches];
  return Drive(*finder, input.data(), input.size(), [&](CMatchFinder& f) {
    const uint32_t count = f.FindMatches(matches);
    if (count) *checksum += matches[count - 1].length + matches[count - 1].distance;
  });
}

// A greedy parse: the longest match is taken and its bytes skipped. Returns the
// seconds and counts the tokens.
double ParseGreedy(CMatchFinder& finder, const uint8_t* data, size_t size, uint64_t* tokens) {
  CMatch matches[encoder::kMaxMatches];
  return Drive(finder, data, size, [&](CMatchFinder& f) {
    const uint32_t count = f.FindMatches(matches);
    ++*tokens;
    // FindMatches has already passed one byte, so a match of 10 skips 9 more. A longest match of 2
    // advances a single byte, like a literal.
    if (count && matches[count - 1].length >= 3) f.Skip(matches[count - 1].length - 1);
  });
}

double Liblzma(const CRow& row, const std::vector<uint8_t>& input, size_t* packed) {
  lzma_options_lzma options;
  // The preset fills every field first; the assignments below then replace those the row or the
  // comparison fixes.
  lzma_lzma_preset(&options, 6);
  options.dict_size = row.settings.dictionarySize;
  options.lc = 3, options.lp = 0, options.pb = 2;
  options.mode = LZMA_MODE_NORMAL;
  options.mf = row.liblzmaFinder;
  options.nice_len = row.settings.niceLength;
  options.depth = row.settings.depth;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) std::exit(2);
  // Half as much again plus 64 KiB leaves room for input that doesn't compress: 1000000 bytes get
  // 1565536. Allocating before the clock starts keeps that cost out of the result.
  std::vector<uint8_t> out(input.size() + input.size() / 2 + 65536);
  const double start = Seconds();
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // All input is offered at once, so the loop ends at the first code other than LZMA_OK, normally
  // LZMA_STREAM_END.
  while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
  }
  const double seconds = Seconds() - start;
  *packed = out.size() - stream.avail_out;
  lzma_end(&stream);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: match_finder_bench INPUT ROUNDS ROW...\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::printf("input %s, %zu bytes\n", argv[1], input.size());
  for (int i = 3; i < argc; ++i) {
    CRow row;
    if (!ParseRow(argv[i], &row)) {
      std::fprintf(stderr, "bad row %s\n", argv[i]);
      return 2;
    }
    std::vector<double> every, greedy, theirs;
    uint64_t checksum = 0, tokens = 0;
    size_t packed = 0;
    for (int r = 0; r < rounds; ++r) {
      every.push_back(SearchEvery(row, input, &checksum));
      // Reset each round, so the count printed is that of one parse and not a sum over the rounds.
      tokens = 0;
      const auto finder = encoder::CreateMatchFinder(row.settings);
      greedy.push_back(ParseGreedy(*finder, input.data(), input.size(), &tokens));
      theirs.push_back(Liblzma(row, input, &packed));
    }
    const double n = static_cast<double>(input.size());
    // Seconds over bytes times 1e9 gives ns/byte: 0.25 s for 10000000 bytes is 25. The last figure
    // divides the fastest search by liblzma's fastest run, so 25 against 100 prints 0.25.
    std::printf("%-10s every position %.1f ns/byte, greedy %.1f ns/byte (%llu tokens); liblzma encoder %.1f ns/byte "
                "(%zu bytes): search = %.2f of it\n",
                row.name.c_str(), Fastest(every) / n * 1e9, Fastest(greedy) / n * 1e9,
                static_cast<unsigned long long>(tokens), Fastest(theirs) / n * 1e9, packed,
                Fastest(every) / Fastest(theirs));
  }
  return 0;
}
