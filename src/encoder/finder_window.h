// What every match finder shares: the window it copies the input into (history
// of the dictionary size and kParserLag behind the cursor, moved down when the
// buffer is full), the tables of 32-bit positions (hash heads, then the tree's or
// chain's links, one block from the page allocator) and their normalization:
// positions grow by one per byte, and before they overflow every stored one is
// lowered by the same offset, the ones that left the window becoming empty (0).
// The finders differ only in how they insert and search a position. A restart moves the position a whole cycle on
// instead of clearing the tables (unless that would pass the position limit):
// every stored position is then farther back than a match may reach, as an empty
// entry is.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "encoder/finder_heads.h"
#include "encoder/match_finder.h"
#include "lzma/lzma_model.h"

namespace encoder {

// The sizes of one finder's window and tables, from its settings.
struct CFinderLayout {
  uint32_t hashBytes = 4;      // bytes hashed for the root of a search
  bool binaryTree = true;      // two links per position, else one
  uint32_t hash2Entries = 0;   // exact table of byte pairs (the root of BT2, else a shortcut)
  uint32_t hash3Bits = 0;      // 3-byte heads: the root of BT3/HC3, a shortcut for the 4-byte kinds
  uint32_t hash4Bits = 0;      // 4-byte heads, the root of BT4/HC4
  uint32_t cyclicSize = 0;     // positions the links keep: the dictionary and the current one
  size_t windowSize = 0;       // bytes of the window, without the over-read padding
  uint32_t niceLength = 0;
  uint32_t depth = 0;          // the search's cut value, already defaulted

  size_t Hash3Entries() const { return hash3Bits ? size_t{1} << hash3Bits : 0; }
  size_t Hash4Entries() const { return hash4Bits ? size_t{1} << hash4Bits : 0; }
  size_t LinkWords() const { return size_t{cyclicSize} * (binaryTree ? 2 : 1); }
  size_t TableWords() const { return hash2Entries + Hash3Entries() + Hash4Entries() + LinkWords(); }
};

CFinderLayout FinderLayout(const CMatchFinderSettings& settings);

// Prefetching reads the 4 bytes two positions on.
constexpr uint32_t kPrefetchLookahead = 8;

// Reads past the window's end by a few bytes are allowed (hashing 4 bytes where
// 2 or 3 remain); the window is allocated this much longer.
constexpr size_t kWindowPadding = 16;

// Where a finder's window comes from and goes back to: the page allocator, but
// in the test that puts an inaccessible page just before the window, so that a
// read before it faults.
struct CWindowPages {
  void* (*allocate)(size_t size);
  void (*release)(void* block);
};

class CWindowedFinder : public CMatchFinder {
 public:
  size_t Feed(const uint8_t* data, size_t size) override;
  void Restart() override;
  uint32_t Available() const override { return static_cast<uint32_t>(end_ - cur_); }
  const uint8_t* Cursor() const override { return window_.get() + cur_; }
  const uint8_t* Oldest() const override { return window_.get(); }
  uint64_t Position() const override { return advanced_; }

 protected:
  // positionLimit: the position at which the stored ones are lowered (tests
  // pass a small one to see many normalizations in a short input).
  CWindowedFinder(const CFinderLayout& layout, uint32_t positionLimit, const CWindowPages& windowPages);
  ~CWindowedFinder() override = default;

  uint32_t Lookahead() const { return static_cast<uint32_t>(end_ - cur_); }
  const uint8_t* Current() const { return window_.get() + cur_; }
  void Advance() {
    ++cur_;
    ++advanced_;
    if (++cyclicPos_ == cyclicSize_) cyclicPos_ = 0;
    if (++pos_ == positionLimit_) Normalize();
  }
  // The heads, the links and the window are read at random: the head two
  // positions on and the root of the next position (its links and its bytes)
  // are fetched while this position is searched. Needs kPrefetchLookahead bytes.
  template <uint32_t kHashBytes>
  void PrefetchAhead(const uint8_t* cur, uint32_t linkWords) const {
    __builtin_prefetch(RootHead<kHashBytes>(heads_, cur + 2));
    const uint32_t delta = pos_ + 1 - *RootHead<kHashBytes>(heads_, cur + 1);
    if (delta <= dictionarySize_) {
      __builtin_prefetch(links_ + linkWords * CyclicIndex(delta - 1));
      __builtin_prefetch(cur + 1 - delta);
    }
  }

  // What a search at the cursor starts with: its limits, the root of its tree or
  // chain, and the shortcut heads' matches (out points behind them).
  struct CSearchStart {
    const uint8_t* cur;
    uint32_t lenLimit;     // the nice length, or less where the input ends
    uint32_t reportLimit;  // the longest match there can be
    uint32_t root;
    uint32_t maxLen;       // of the matches written so far, 1 when none
    CMatch* out;
    bool Done() const { return maxLen >= lenLimit; }
  };
  // Reads and replaces the heads of the cursor's position and writes the
  // shortcut matches, the last one extended when it already reaches the nice
  // length. False (and the cursor advanced) where too few bytes are left to hash.
  template <uint32_t kHashBytes>
  bool StartSearch(CMatch* matches, uint32_t linkWords, CSearchStart* s) {
    const uint32_t avail = Lookahead();
    if (avail < kHashBytes) {
      if (avail > 0) Advance();
      return false;
    }
    assert(HoldsHistory());
    s->cur = Current();
    s->lenLimit = std::min(layout_.niceLength, avail);
    s->reportLimit = std::min(lzma::kMatchMaxLength, avail);
    if (avail >= kPrefetchLookahead) PrefetchAhead<kHashBytes>(s->cur, linkWords);
    const CHeads heads = UpdateHeads<kHashBytes>(heads_, s->cur, pos_);
    s->root = heads.root;
    s->out = matches;
    uint32_t lastDelta = 0;
    s->maxLen = ShortMatches<kHashBytes>(heads, s->cur, dictionarySize_, s->lenLimit, s->out, &lastDelta);
    if (s->Done()) s->out[-1].length = ExtendMatch(s->cur - lastDelta, s->cur, s->maxLen, s->reportLimit);
    return true;
  }

  // The window holds a dictionary and kParserLag behind the cursor, or every
  // byte since the restart: no delta a search accepts (at most the dictionary)
  // reaches before it.
  bool HoldsHistory() const { return cur_ >= std::min<uint64_t>(advanced_, uint64_t{dictionarySize_} + kParserLag); }

  // The nodes as the walks of finder_walks.h read them: the kLinkWords links of
  // a position in its cyclic slot, its bytes in the window before cur.
  template <uint32_t kLinkWords>
  struct CWindowNodes {
    const CWindowedFinder& finder;
    const uint8_t* cur;

    bool Resolve(uint32_t node, uint32_t* delta, uint32_t** links) const {
      *delta = finder.pos_ - node;
      if (*delta > finder.dictionarySize_) return false;
      *links = finder.links_ + kLinkWords * finder.CyclicIndex(*delta);
      return true;
    }
    void Prefetch(uint32_t node, uint32_t len) const {
      const uint32_t delta = finder.pos_ - node;
      if (delta > finder.dictionarySize_) return;
      __builtin_prefetch(finder.links_ + kLinkWords * finder.CyclicIndex(delta));
      __builtin_prefetch(cur - delta + len);
    }
  };

  // The link slot of the position delta bytes back.
  uint32_t CyclicIndex(uint32_t delta) const {
    return cyclicPos_ >= delta ? cyclicPos_ - delta : cyclicPos_ - delta + cyclicSize_;
  }

  const CFinderLayout layout_;
  CHeadTables heads_{};
  uint32_t* links_ = nullptr;
  const uint32_t dictionarySize_;
  const uint32_t cyclicSize_;
  uint32_t pos_;            // the cursor's position as the tables store it
  uint32_t cyclicPos_ = 0;  // the cursor's link slot

 private:
  struct CPageDeleter {
    void (*release)(void* block);
    void operator()(void* block) const { release(block); }
  };
  size_t Append(const uint8_t* data, size_t size);
  void MoveWindow();
  void Normalize();

  std::unique_ptr<uint8_t, CPageDeleter> window_;
  std::unique_ptr<uint32_t, CPageDeleter> tables_;
  const uint32_t positionLimit_;
  size_t cur_ = 0;
  size_t end_ = 0;
  uint64_t advanced_ = 0;
};

// The page allocator's CWindowPages.
CWindowPages PageAllocatorWindows();

// CreateMatchFinder for a layout, the position at which stored positions are
// lowered and where the window comes from: the tests reach it with short inputs
// and a guarded window.
std::unique_ptr<CMatchFinder> CreateMatchFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                const CWindowPages& windowPages = PageAllocatorWindows());

}  // namespace encoder
