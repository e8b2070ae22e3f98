/*
 * Turns a match finder's name into its table index by a linear search that folds ASCII case, and
 * gives the search depth for such an index.
 */
#include "codec/encoder_settings.h"

#include "base/ascii_case.h"

const wchar_t* const kMatchFinderNames[kMatchFinderCount] = {
    L"BT2", L"BT3", L"BT4", L"BT4B", L"PAT2", L"PAT2H", L"PAT3H", L"PAT4H", L"PAT2R", L"HC3", L"HC4",
};

namespace {
bool EqualsFolded(const wchar_t* name, const wchar_t* entry) {
  for (;; name++, entry++) {
    // A name that is a mere prefix of the entry differs at its terminator, so neither string is
    // read past its end.
    if (LowerAsciiLetter(*name) != LowerAsciiLetter(*entry)) return false;
    if (*entry == 0) return true;
  }
}
}  // namespace

bool FindMatchFinder(const wchar_t* name, uint32_t* index) {
  for (uint32_t i = 0; i < kMatchFinderCount; i++) {
    if (EqualsFolded(name, kMatchFinderNames[i])) {
      *index = i;
      return true;
    }
  }
  return false;
}

uint32_t ThoroughSearchDepth(uint32_t matchFinder) {
  const bool hashChain = matchFinder == kMatchFinderHC3 || matchFinder == kMatchFinderHC4;
  return hashChain ? kThoroughSearchDepthHashChain : kThoroughSearchDepthBinaryTree;
}
