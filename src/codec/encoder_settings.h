// The settings one LZMA encoding runs with, as the encoder's coder properties set
// them, and the names of the eleven match finders a caller may ask for.
#pragma once

#include <cstdint>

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

// Match-search depth for algorithm 2 and above (liblzma's depth, the own
// encoder's search depth); algorithms 0 and 1 leave the encoders their automatic
// depth, which grows with the fast bytes but stays below both constants.
// How the two values were chosen: docs/performance.md, at the end.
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
  bool grouped = false;  // kPropThreads was set
  uint32_t threads = 0;  // for the grouped coding; 0: one per processor
  // The memory the grouped coding may take (its thread count is lowered to fit).
  uint64_t memoryLimit = UINT64_MAX;
  bool ownEncoder = false;  // kPropOwnEncoder was set to VARIANT_TRUE
};
