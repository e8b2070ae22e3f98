#include "encoder/finder_window.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/block_alloc.h"
#include "lzma/lzma_model.h"

namespace encoder {

namespace {

constexpr uint32_t kExactPairEntries = 1u << 16;
constexpr uint32_t kShortcut3Bits = 16;
// Room behind the history: the window moves once per this many bytes, so the
// copy costs at most two bytes per input byte.
constexpr size_t kMinWindowSlack = size_t{1} << 16;

uint32_t BitLength(uint32_t value) { return value == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(value)); }

// Heads for about half the dictionary's positions, a quarter beyond 2^24 heads:
// a collision only costs a search a few nodes, while the table's size is paid
// per dictionary byte.
uint32_t HeadBits(uint32_t dictionarySize) {
  uint32_t bits = std::max<uint32_t>(BitLength(dictionarySize - 1), 17) - 1;
  if (bits > 24) --bits;
  return bits;
}

uint32_t DefaultDepth(bool binaryTree, uint32_t niceLength) {
  return binaryTree ? 16 + niceLength / 2 : 4 + niceLength / 4;
}

}  // namespace

CFinderLayout FinderLayout(const CMatchFinderSettings& settings) {
  CFinderLayout layout;
  switch (settings.kind) {
    case EFinderKind::kBinaryTree2: layout.hashBytes = 2; break;
    case EFinderKind::kBinaryTree3: layout.hashBytes = 3; break;
    case EFinderKind::kBinaryTree4: layout.hashBytes = 4; break;
    case EFinderKind::kHashChain3: layout.hashBytes = 3; layout.binaryTree = false; break;
    case EFinderKind::kHashChain4: layout.hashBytes = 4; layout.binaryTree = false; break;
  }
  const uint32_t dictionarySize = settings.dictionarySize;
  layout.hash2Entries = kExactPairEntries;
  if (layout.hashBytes == 3) layout.hash3Bits = std::min<uint32_t>(HeadBits(dictionarySize), 24);
  if (layout.hashBytes == 4) {
    layout.hash3Bits = kShortcut3Bits;
    layout.hash4Bits = HeadBits(dictionarySize);
  }
  layout.cyclicSize = dictionarySize + 1;
  const size_t slack = std::max<size_t>(dictionarySize / 2, kMinWindowSlack);
  // The history kept at a move is the dictionary and kParserLag: counting the lag
  // here too leaves each move the same room, so the window takes the input in
  // the same pieces and the parse passes end where they would without the lag.
  layout.windowSize = size_t{dictionarySize} + kParserLag + slack + lzma::kMatchMaxLength;
  layout.niceLength = std::clamp<uint32_t>(settings.niceLength, lzma::kMatchMinLength, lzma::kMatchMaxLength);
  layout.depth = settings.depth ? settings.depth : DefaultDepth(layout.binaryTree, layout.niceLength);
  return layout;
}

CWindowPages PageAllocatorWindows() { return CWindowPages{&AllocPages, &FreePages}; }

CWindowedFinder::CWindowedFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                 const CWindowPages& windowPages)
    : layout_(layout),
      dictionarySize_(layout.cyclicSize - 1),
      cyclicSize_(layout.cyclicSize),
      // Stored positions start above the dictionary size, so the empty entry (0)
      // is always farther back than any match may reach.
      pos_(layout.cyclicSize),
      window_(nullptr, CPageDeleter{windowPages.release}),
      tables_(nullptr, CPageDeleter{&FreePages}),
      positionLimit_(positionLimit) {
  if (dictionarySize_ < kMinDictionarySize || dictionarySize_ > kMaxDictionarySize) {
    throw std::invalid_argument("dictionary size out of range");
  }
  // Normalizing lowers the positions to cyclicSize_, which must leave room to grow.
  if (positionLimit_ <= cyclicSize_ + 1) throw std::invalid_argument("position limit within the dictionary");
  window_.reset(static_cast<uint8_t*>(windowPages.allocate(layout.windowSize + kWindowPadding)));
  // The page allocator's memory comes zeroed: every table starts empty.
  tables_.reset(static_cast<uint32_t*>(AllocPages(layout.TableWords() * sizeof(uint32_t))));
  if (!window_ || !tables_) throw std::bad_alloc();
  heads_.hash2 = tables_.get();
  heads_.hash3 = heads_.hash2 + layout.hash2Entries;
  heads_.hash4 = heads_.hash3 + layout.Hash3Entries();
  heads_.hash3Bits = layout.hash3Bits;
  heads_.hash4Bits = layout.hash4Bits;
  links_ = heads_.hash4 + layout.Hash4Entries();
}

size_t CWindowedFinder::Feed(const uint8_t* data, size_t size) { return Append(data, size); }

void CWindowedFinder::Restart() {
  const uint64_t moved = uint64_t{pos_} + cyclicSize_;
  if (moved < positionLimit_) {
    pos_ = static_cast<uint32_t>(moved);
  } else {
    std::fill_n(tables_.get(), layout_.TableWords(), 0u);
    pos_ = cyclicSize_;
  }
  cur_ = 0;
  end_ = 0;
  advanced_ = 0;
}

size_t CWindowedFinder::Append(const uint8_t* data, size_t size) {
  if (end_ == layout_.windowSize) MoveWindow();
  const size_t taken = std::min(size, layout_.windowSize - end_);
  if (taken > 0) std::memcpy(window_.get() + end_, data, taken);
  end_ += taken;
  return taken;
}

void CWindowedFinder::MoveWindow() {
  const size_t kept = size_t{dictionarySize_} + kParserLag;
  const size_t keepFrom = cur_ > kept ? cur_ - kept : 0;
  if (keepFrom == 0) return;
  std::memmove(window_.get(), window_.get() + keepFrom, end_ - keepFrom);
  cur_ -= keepFrom;
  end_ -= keepFrom;
  assert(HoldsHistory());
}

void CWindowedFinder::Normalize() {
  const uint32_t offset = pos_ - cyclicSize_;
  uint32_t* table = tables_.get();
  const size_t words = layout_.TableWords();
  for (size_t i = 0; i < words; ++i) table[i] = table[i] > offset ? table[i] - offset : 0;
  pos_ -= offset;
}

}  // namespace encoder
