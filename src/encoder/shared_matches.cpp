// The shared match structure's state: the tables, the pool and the stripes'
// nodes, the chunk slots, and the stripe builder of the finder kind (one
// instantiation of the search per kind, chosen once, so a walk has no branch on
// the kind).
#include "encoder/shared_matches.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/block_alloc.h"
#include "encoder/chunk_records.h"
#include "encoder/node_pool.h"
#include "encoder/shared_layout.h"
#include "encoder/stripe_nodes.h"
#include "encoder/stripe_search.h"

namespace encoder {

namespace {

// A chunk's positions are sorted into their stripes while the chunk before is
// built and read until its own stripes are: two chunks at a time.
constexpr uint32_t kSortBuffers = 2;

struct CPagesDeleter {
  void operator()(void* block) const { FreePages(block); }
};
using CPages = std::unique_ptr<uint8_t, CPagesDeleter>;

uint8_t* TakePages(CPages& holder, uint64_t bytes) {
  if (bytes > SIZE_MAX) throw std::bad_alloc();
  holder.reset(static_cast<uint8_t*>(AllocPages(static_cast<size_t>(bytes))));
  if (!holder) throw std::bad_alloc();
  return holder.get();
}

// One stripe: its nodes, and what the order of the next chunks' stripes is
// estimated from. Kept on cache lines of its own, since each is written by the
// thread building it.
struct alignas(64) CStripe {
  CStripeNodes nodes;  // written by the thread building the stripe
  // The work of one of its positions when last built (nodes visited plus one):
  // written by that thread, read by Distribute, relaxed.
  std::atomic<float> cost{1.0f};
  // Positions that lost matches to the record share: written by the builder, relaxed.
  std::atomic<uint64_t> trimmed{0};
};

// The stripe's positions ahead of the one searched whose heads are fetched.
constexpr uint32_t kStripePrefetchAhead = 2;

uint64_t HeadAndTableBytes(const CSharedLayout& layout) {
  return layout.HeadWords() * sizeof(uint32_t) + layout.BlockTableBytes();
}

}  // namespace

class CSharedMatches::CState {
 public:
  CState(const CMatchFinderSettings& settings, const CMirroredRing& input, uint32_t chunkSlots, uint32_t numberLimit)
      : layout_(SharedLayout(settings, numberLimit)),
        input_(input),
        pool_(layout_.poolBlocks, layout_.BlockBytes()),
        stripes_(kStripeCount) {
    if (chunkSlots < 2) throw std::invalid_argument("fewer than two chunk slots");
    uint8_t* tables = TakePages(tables_, HeadAndTableBytes(layout_));
    uint32_t* words = reinterpret_cast<uint32_t*>(tables);
    tables_view_.layout = &layout_;
    tables_view_.input = &input_;
    tables_view_.pairHeads = words;
    tables_view_.heads3 = words + layout_.finder.hash2Entries;
    tables_view_.heads4 = tables_view_.heads3 + layout_.finder.Hash3Entries();
    uint32_t* blockTables = words + layout_.HeadWords();
    for (uint32_t s = 0; s < kStripeCount; ++s) {
      stripes_[s].nodes.Attach(&pool_, blockTables + size_t{s} * layout_.blockTableSize, layout_.blockTableSize,
                               layout_.nodeBytes);
      stripes_[s].nodes.Clear();
    }
    uint8_t* records =
        TakePages(records_, uint64_t{chunkSlots} * CChunkRecords::Bytes() + kSortBuffers * CChunkRecords::SortBytes());
    sortBuffers_ = reinterpret_cast<uint32_t*>(records + size_t{chunkSlots} * CChunkRecords::Bytes());
    slots_.reserve(chunkSlots);
    for (uint32_t i = 0; i < chunkSlots; ++i) slots_.emplace_back(records + size_t{i} * CChunkRecords::Bytes());
    build_ = BuilderOf(layout_.finder);
  }

  static uint64_t Memory(const CSharedLayout& layout, uint32_t chunkSlots) {
    return CNodePool::Memory(layout.poolBlocks, layout.BlockBytes()) + HeadAndTableBytes(layout) +
           uint64_t{chunkSlots} * (CChunkRecords::Bytes() + sizeof(CChunkRecords)) +
           kSortBuffers * CChunkRecords::SortBytes() +
           uint64_t{kStripeCount} * sizeof(CStripe) + sizeof(CState);
  }

  uint32_t ChunkSlots() const { return static_cast<uint32_t>(slots_.size()); }

  void Distribute(uint64_t chunk, uint64_t inputEnd) {
    assert(chunk == nextChunk_);
    nextChunk_ = chunk + 1;
    const uint64_t first = chunk * kSharedChunkSize;
    assert(inputEnd > first);
    const uint64_t left = inputEnd == kInputEndUnknown ? kSharedChunkSize : inputEnd - first;
    const uint32_t positions = static_cast<uint32_t>(std::min<uint64_t>(left, kSharedChunkSize));
    const uint32_t hashBytes = layout_.finder.hashBytes;
    // Positions with fewer than the root hash's bytes left are not inserted.
    uint32_t hashed = positions;
    if (inputEnd != kInputEndUnknown && left < uint64_t{positions} + hashBytes - 1) {
      hashed = static_cast<uint32_t>(left >= hashBytes ? left - hashBytes + 1 : 0);
    }
    CChunkRecords& slot = SlotOf(chunk);
    slot.Begin(chunk, positions, inputEnd, SortBufferOf(chunk));
    // The ring is contiguous a whole ring's size on from any position.
    const uint8_t* const bytes = input_.At(first);
    slot.Sort([bytes](uint32_t i) { return StripeOf(bytes + i); }, hashed);
    Order(slot);
  }

  const uint16_t* StripeOrder(uint64_t chunk) const {
    const CChunkRecords& slot = SlotOf(chunk);
    assert(slot.Chunk() == chunk);
    return slot.Order();
  }

  void BuildStripe(uint64_t chunk, uint32_t stripe) {
    assert(stripe < kStripeCount);
    CChunkRecords& slot = SlotOf(chunk);
    assert(slot.Chunk() == chunk);
    build_(*this, slot, stripe);
  }

  uint32_t Matches(uint64_t position, CMatch* out) const {
    const CChunkRecords& slot = SlotOf(position / kSharedChunkSize);
    assert(slot.Chunk() == position / kSharedChunkSize);
    return slot.Read(static_cast<uint32_t>(position % kSharedChunkSize), out);
  }

  void Restart() {
    std::fill_n(tables_view_.pairHeads, layout_.HeadWords(), 0u);
    for (CStripe& stripe : stripes_) {
      stripe.nodes.Clear();
      stripe.cost.store(1.0f, std::memory_order_relaxed);
      stripe.trimmed.store(0, std::memory_order_relaxed);
    }
    assert(pool_.FreeBlocks() == layout_.poolBlocks);
    for (CChunkRecords& slot : slots_) slot.Begin(UINT64_MAX, 1, kInputEndUnknown, sortBuffers_);
    nextChunk_ = 0;
  }

  uint64_t TrimmedPositions() const {
    uint64_t total = 0;
    for (const CStripe& stripe : stripes_) total += stripe.trimmed.load(std::memory_order_relaxed);
    return total;
  }

 private:
  using CBuilder = void (*)(CState&, CChunkRecords&, uint32_t);

  CChunkRecords& SlotOf(uint64_t chunk) { return slots_[chunk % slots_.size()]; }
  uint32_t* SortBufferOf(uint64_t chunk) const {
    return sortBuffers_ + chunk % kSortBuffers * (CChunkRecords::SortBytes() / sizeof(uint32_t));
  }
  const CChunkRecords& SlotOf(uint64_t chunk) const { return slots_[chunk % slots_.size()]; }

  // The stripes with positions by expected work, most first, then the empty ones.
  void Order(CChunkRecords& slot) const {
    std::pair<float, uint16_t> expected[kStripeCount];
    uint32_t filled = 0;
    uint16_t* order = slot.Order();
    uint32_t empty = kStripeCount;
    for (uint32_t s = kStripeCount; s-- > 0;) {
      const uint32_t size = slot.StripeSize(s);
      if (size == 0) {
        order[--empty] = static_cast<uint16_t>(s);
      } else {
        expected[filled++] = {size * stripes_[s].cost.load(std::memory_order_relaxed), static_cast<uint16_t>(s)};
      }
    }
    std::sort(expected, expected + filled, [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (uint32_t k = 0; k < filled; ++k) order[k] = expected[k].second;
    assert(filled == empty);
  }

  static CBuilder BuilderOf(const CFinderLayout& finder) {
    if (finder.binaryTree) {
      switch (finder.hashBytes) {
        case 2: return &Build<2, true>;
        case 3: return &Build<3, true>;
        default: return &Build<4, true>;
      }
    }
    return finder.hashBytes == 3 ? &Build<3, false> : &Build<4, false>;
  }

  template <uint32_t kHashBytes, bool kTree>
  static void Build(CState& state, CChunkRecords& slot, uint32_t stripe) {
    using TSearch = CStripeSearch<kHashBytes, kTree>;
    using TNode = typename TSearch::TNode;
    CStripe& s = state.stripes_[stripe];
    const uint64_t first = slot.First();
    const uint32_t dictionarySize = state.layout_.finder.cyclicSize - 1;
    s.nodes.Retire<TNode>(static_cast<uint32_t>(first), dictionarySize);
    const uint32_t size = slot.StripeSize(stripe);
    if (size == 0) return;
    if (uint64_t{s.nodes.Next()} + size > state.layout_.numberLimit) state.Renumber<TNode>(stripe);
    assert(uint64_t{s.nodes.Next()} + size <= state.layout_.numberLimit);
    TSearch search(state.tables_view_, s.nodes, stripe);
    const uint32_t* const offsets = slot.StripePositions(stripe);
    const uint64_t inputEnd = slot.InputEnd();
    const uint8_t* const bytes = state.input_.At(first);
    uint64_t trimmed = 0;
    CMatch matches[kMaxMatches];
    for (uint32_t k = 0; k < size; ++k) {
      const uint64_t position = first + offsets[k];
      const uint32_t avail = static_cast<uint32_t>(
          std::min<uint64_t>(inputEnd == kInputEndUnknown ? lzma::kMatchMaxLength : inputEnd - position,
                             lzma::kMatchMaxLength));
      if (k + kStripePrefetchAhead < size) {
        search.PrefetchAhead(bytes + offsets[k + 1], bytes + offsets[k + kStripePrefetchAhead]);
      }
      const uint32_t count = search.Insert(position, bytes + offsets[k], avail, matches);
      assert(count <= kMaxMatches);
      trimmed += !slot.Write(stripe, k, offsets[k], matches, count);
    }
    if (trimmed) s.trimmed.store(s.trimmed.load(std::memory_order_relaxed) + trimmed, std::memory_order_relaxed);
    s.cost.store(static_cast<float>(search.Steps() + size) / size, std::memory_order_relaxed);
  }

  // Lowers every node number of stripe by the same multiple of the number
  // cycle (so the block table stays), mapping dead references to empty.
  template <class TNode>
  void Renumber(uint32_t stripe) {
    CStripeNodes& nodes = stripes_[stripe].nodes;
    const uint32_t oldFirstLive = nodes.FirstLive();
    const uint64_t cycle = layout_.NumberCycle();
    const uint32_t offset = static_cast<uint32_t>((oldFirstLive - 1) / cycle * cycle);
    assert(offset > 0);
    const auto renumber = [oldFirstLive, offset](uint32_t& ref) {
      ref = CStripeNodes::Renumbered(ref, oldFirstLive, offset);
    };
    for (uint32_t pair = 0; pair < layout_.finder.hash2Entries; ++pair) {
      if (StripeOfPair(pair) == stripe) renumber(tables_view_.pairHeads[pair]);
    }
    RenumberPartition(tables_view_.heads3, layout_.finder.hash3Bits, stripe, renumber);
    RenumberPartition(tables_view_.heads4, layout_.finder.hash4Bits, stripe, renumber);
    for (uint32_t number = oldFirstLive; number < nodes.Next(); ++number) {
      TNode* const node = nodes.At<TNode>(number);
      if constexpr (std::is_same_v<TNode, CTreeNode>) {
        renumber(node->child[0]);
        renumber(node->child[1]);
      } else {
        renumber(node->next);
      }
    }
    nodes.Shift(offset, cycle);
  }

  template <class TRenumber>
  static void RenumberPartition(uint32_t* table, uint32_t bits, uint32_t stripe, const TRenumber& renumber) {
    if (bits == 0) return;
    const size_t entries = size_t{1} << (bits - kStripeBits);
    uint32_t* const part = table + size_t{stripe} * entries;
    for (size_t i = 0; i < entries; ++i) renumber(part[i]);
  }

  const CSharedLayout layout_;
  const CMirroredRing& input_;
  CNodePool pool_;
  std::vector<CStripe> stripes_;
  CPages tables_;   // the head tables, then the stripes' block tables
  CPages records_;  // the records of every slot
  CStripeTables tables_view_{};
  std::vector<CChunkRecords> slots_;
  uint32_t* sortBuffers_ = nullptr;  // kSortBuffers of them, after the slots' records
  CBuilder build_ = nullptr;
  uint64_t nextChunk_ = 0;  // the next chunk to distribute: written by Distribute only
};

CSharedMatches::CSharedMatches(const CMatchFinderSettings& settings, const CMirroredRing& input, uint32_t chunkSlots)
    : CSharedMatches(settings, input, chunkSlots, kDefaultNumberLimit) {}

CSharedMatches::CSharedMatches(const CMatchFinderSettings& settings, const CMirroredRing& input, uint32_t chunkSlots,
                               uint32_t numberLimit)
    : state_(std::make_unique<CState>(settings, input, chunkSlots, numberLimit)) {}

CSharedMatches::~CSharedMatches() = default;

uint64_t CSharedMatches::Memory(const CMatchFinderSettings& settings, uint32_t chunkSlots) {
  return CState::Memory(SharedLayout(settings, kDefaultNumberLimit), chunkSlots);
}

uint32_t CSharedMatches::ChunkSlots() const { return state_->ChunkSlots(); }
void CSharedMatches::Distribute(uint64_t chunk, uint64_t inputEnd) { state_->Distribute(chunk, inputEnd); }
const uint16_t* CSharedMatches::StripeOrder(uint64_t chunk) const { return state_->StripeOrder(chunk); }
void CSharedMatches::BuildStripe(uint64_t chunk, uint32_t stripe) { state_->BuildStripe(chunk, stripe); }
uint32_t CSharedMatches::Matches(uint64_t position, CMatch* out) const { return state_->Matches(position, out); }
void CSharedMatches::Restart() { state_->Restart(); }
uint64_t CSharedMatches::TrimmedPositions() const { return state_->TrimmedPositions(); }

}  // namespace encoder
