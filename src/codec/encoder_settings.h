// The settings one LZMA encoding runs with, as the encoder's coder properties set
// them, and the names of the eleven match finders a caller may ask for.
#pragma once

#include <cstdint>

constexpr uint32_t kMinDictionarySize = 1;
constexpr uint32_t kMaxDictionarySize = uint32_t{1} << 28;
constexpr uint32_t kMinFastBytes = 5;
constexpr uint32_t kMaxFastBytes = 273;
constexpr uint32_t kMaxLiteralContextBits = 8;
constexpr uint32_t kMaxLiteralPosBits = 4;
constexpr uint32_t kMaxPosBits = 4;

// The index into this table is the match-finder index.
enum EMatchFinder : uint32_t {
  kMatchFinderBT2,
  kMatchFinderBT3,
  kMatchFinderBT4,
  kMatchFinderBT4B,
  kMatchFinderPAT2,
  kMatchFinderPAT2H,
  kMatchFinderPAT3H,
  kMatchFinderPAT4H,
  kMatchFinderPAT2R,
  kMatchFinderHC3,
  kMatchFinderHC4,
  kMatchFinderCount
};
extern const wchar_t* const kMatchFinderNames[kMatchFinderCount];

// Compares name with each entry in table order, ASCII letters without regard to
// case and every other character as it is; stores the first equal entry's index.
// False when none is equal.
bool FindMatchFinder(const wchar_t* name, uint32_t* index);

// Match-search depth for algorithm 2 and above (liblzma's depth, the reference
// encoder's match cycles); algorithms 0 and 1 leave the libraries their automatic
// depth, which grows with the fast bytes but stays below both constants. Measured
// on 24 MB each of x86-64 executables, SPARC libraries and C headers with an 8 MiB
// dictionary:
// - binary trees, 200: with BT4, lc 0, lp 1 (the command line's default) and fast
//   bytes 32, 64, 128 or 273 the output is 0.01 to 0.3 % smaller than algorithm 1's
//   on every corpus. With the other literal settings, and with BT2 and BT3, it is
//   within 0.4 % either way, sometimes larger on the SPARC libraries (mostly zero
//   padding, where any change of the search shifts the parse at random). The extra
//   time is below the measurement noise (under 5 %). Deeper searches (300, 500,
//   1000) saved a little more in total but were larger at the default settings.
// - hash chains, 80: with HC4 and HC3 at fast bytes 128, 0.06 to 2.4 % smaller, at
//   70 to 125 % more time.
constexpr uint32_t kThoroughSearchDepthBinaryTree = 200;
constexpr uint32_t kThoroughSearchDepthHashChain = 80;

uint32_t ThoroughSearchDepth(uint32_t matchFinder);

struct CEncoderSettings {
  uint32_t lc = 3;
  uint32_t lp = 0;
  uint32_t pb = 2;
  uint32_t dictionarySize = uint32_t{1} << 20;
  uint32_t fastBytes = 32;
  bool fastMode = false;        // algorithm 0
  bool thoroughSearch = false;  // algorithm 2 and above
  uint32_t matchFinder = kMatchFinderBT4;
  bool endMarker = false;
};
