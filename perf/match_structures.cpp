// Prototypes of one match structure for the whole input, built by several
// threads, measured against today's one-stream finder (BT4 at the command line's
// defaults: 8 MiB dictionary, nice length 128, cut value 200). Each structure is a
// source of every position's matches, chunk by chunk and in position order, in
// the form the parsers read (lengths increasing, each with the shortest distance
// the structure knows):
//
//   bt4     today's finder, searched at every position with full lookahead: the
//           reference the others are compared to (one thread).
//   split   the binary tree split by 4-byte hash bucket: each thread owns a
//           contiguous range of the 4-byte heads and the nodes of their positions
//           in a ring of its own, and walks its trees in position order, so its
//           matches are those of one tree over the whole input with the same cut
//           value. The 2- and 3-byte heads are a pass of their own on a thread
//           of their own, ahead of the trees; the reader merges both.
//   stripes the same trees in 256 hash ranges, which the threads take chunk by
//           chunk by their expected work: the same matches, better balanced.
//   shared  the product's structure (encoder/shared_matches.h): stripes by the
//           first two bytes, every head of a position in its stripe, the nodes
//           in blocks of one pool; the threads take a chunk's stripes in the
//           structure's order, the next chunk's once the last is built.
//   radix   a bucket match table per block: the positions of each 2-byte bucket
//           are refined by their next bytes until a bucket is small, where they
//           are compared directly; each position keeps the nearest earlier one of
//           the longest common prefix found, up to the nice length (extended to
//           273). The 2- and 3-byte heads give the shorter lengths.
//   sarray  a suffix array per block (libdivsufsort) with its LCP interval tree:
//           walked left to right, every interval on a position's path holds the
//           latest position below it, which is the nearest earlier occurrence
//           of that interval's length: every length gets its nearest distance.
//
// Blocks of radix and sarray hold 8 MiB of new positions and the dictionary before
// them; threads take whole blocks.
//
//   match_structures INPUT STRUCTURE THREADS MODE
//     MODE build:  every position's matches, folded into a digest.
//     MODE code:   the stream the project's optimal parser and serial coder make
//                  from them (for bt4: the one-stream encoder as it runs, and
//                  "bt4-lists" replays bt4's lists through the same adapter).
//     MODE verify: each position's list against bt4's; exits 1 for split and
//                  stripes when any differs, since theirs must be bt4's by construction.
//
// Prints one line of key=value fields: processor and wall seconds, peak resident
// memory, the digest and the size.
#include <divsufsort.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/finder_heads.h"
#include "encoder/finder_window.h"
#include "encoder/lzma_stream_encoder.h"
#include "encoder/match_compare.h"
#include "encoder/match_finder.h"
#include "encoder/shared_matches.h"
#include "base/mirrored_ring.h"
#include "grouped/serial_coder.h"
#include "lzma/lzma_model.h"

namespace {

using encoder::CMatch;
using encoder::ExtendMatch;
using encoder::Load16;
using encoder::Load32;

constexpr uint32_t kDictionarySize = 1u << 23;
constexpr uint32_t kNiceLength = 128;
constexpr uint32_t kCutValue = 200;  // the command line's -a2, its default
constexpr uint32_t kMaxLength = lzma::kMatchMaxLength;
constexpr uint32_t kChunkSize = 1u << 18;       // positions the split trees pass at a time
constexpr uint32_t kBlockSize = 1u << 23;       // new positions of a radix or suffix-array block
constexpr uint32_t kStoredBase = kDictionarySize + 1;  // a stored head is position + this; 0 is empty
constexpr unsigned kStripes = 256;              // hash ranges of the striped trees

encoder::CMatchFinderSettings FinderSettings() {
  encoder::CMatchFinderSettings settings;
  settings.kind = encoder::EFinderKind::kBinaryTree4;
  settings.dictionarySize = kDictionarySize;
  settings.niceLength = kNiceLength;
  settings.depth = kCutValue;
  return settings;
}

// The matches of the positions [begin, end): those of position p are
// matches[offsets[p - begin]] up to matches[offsets[p - begin + 1]].
struct CChunk {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::vector<uint32_t> offsets;
  std::vector<CMatch> matches;

  void Reset(uint64_t first) {
    begin = end = first;
    offsets.assign(1, 0);
    matches.clear();
  }
  void Add(const CMatch* list, uint32_t count) {
    matches.insert(matches.end(), list, list + count);
    offsets.push_back(static_cast<uint32_t>(matches.size()));
    ++end;
  }
  const CMatch* List(uint64_t position, uint32_t* count) const {
    const size_t i = position - begin;
    *count = offsets[i + 1] - offsets[i];
    return matches.data() + offsets[i];
  }
};

class CMatchSource {
 public:
  virtual ~CMatchSource() = default;
  // The next positions' matches; false after the last position.
  virtual bool Next(CChunk& chunk) = 0;
};

// Reads a source's lists position by position; positions only go forward.
class CListCursor {
 public:
  explicit CListCursor(CMatchSource& source) : source_(source) {}
  const CMatch* At(uint64_t position, uint32_t* count) {
    while (position >= chunk_.end) {
      if (!source_.Next(chunk_)) {
        std::fprintf(stderr, "match source ended before position %llu\n", static_cast<unsigned long long>(position));
        std::exit(2);
      }
    }
    return chunk_.List(position, count);
  }

 private:
  CMatchSource& source_;
  CChunk chunk_;
};

// The short lengths every structure but the trees' shares: the 2- and 3-byte
// heads, exactly as the finder's shortcut heads. Heads for position p need the
// heads of every earlier position, so they are one sequential pass.
class CShortHeads {
 public:
  explicit CShortHeads(const encoder::CFinderLayout& layout)
      : hash2_(layout.hash2Entries, 0), hash3_(layout.Hash3Entries(), 0), hash3Bits_(layout.hash3Bits) {}

  // Writes the shortcut matches of position p (avail >= 4 bytes from it) to out,
  // the last extended when it reaches lenLimit; returns the longest length, 1 if none.
  uint32_t Matches(const uint8_t* input, uint32_t p, uint32_t lenLimit, uint32_t reportLimit, CMatch*& out) {
    const uint8_t* cur = input + p;
    const uint32_t stored = p + kStoredBase;
    encoder::CHeads heads;
    const uint32_t pair = Load16(cur);
    heads.delta2 = stored - hash2_[pair];
    hash2_[pair] = stored;
    const uint32_t h3 = encoder::Hash3(Load32(cur), hash3Bits_);
    heads.delta3 = stored - hash3_[h3];
    hash3_[h3] = stored;
    uint32_t lastDelta = 0;
    CMatch* const first = out;
    const uint32_t maxLen = encoder::ShortMatches<4>(heads, cur, kDictionarySize, lenLimit, out, &lastDelta);
    if (maxLen >= lenLimit && out > first) out[-1].length = ExtendMatch(cur - lastDelta, cur, maxLen, reportLimit);
    return maxLen;
  }

 private:
  std::vector<uint32_t> hash2_;
  std::vector<uint32_t> hash3_;
  uint32_t hash3Bits_;
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The calling thread's processor seconds.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

uint64_t MemoryOf(size_t count, size_t size) { return uint64_t{count} * size; }

// ---- bt4: today's finder at every position -------------------------------------------------

class CBinaryTreeSource final : public CMatchSource {
 public:
  explicit CBinaryTreeSource(const std::vector<uint8_t>& input)
      : input_(input), finder_(encoder::CreateMatchFinder(FinderSettings())) {}

  bool Next(CChunk& chunk) override {
    chunk.Reset(finder_->Position());
    CMatch matches[encoder::kMaxMatches];
    while (chunk.end - chunk.begin < kChunkSize) {
      Refill();
      if (finder_->Available() == 0) break;
      chunk.Add(matches, finder_->FindMatches(matches));
    }
    return chunk.end > chunk.begin;
  }

 private:
  void Refill() {
    while (!finished_ && finder_->Available() < kMaxLength) {
      if (fed_ == input_.size()) {
        finished_ = true;
        break;
      }
      const size_t taken = finder_->Feed(input_.data() + fed_, input_.size() - fed_);
      fed_ += taken;
      if (taken == 0) break;
    }
  }

  const std::vector<uint8_t>& input_;
  std::unique_ptr<encoder::CMatchFinder> finder_;
  size_t fed_ = 0;
  bool finished_ = false;
};

// ---- split: the binary tree split by hash bucket --------------------------------------------

// One thread's trees: the heads of its range of 4-byte hashes and the nodes of
// the positions inserted into them, numbered from 1 in insertion order and kept
// in a ring. A node leaves the ring only once it is farther back than the
// dictionary reaches; before one nearer would be overwritten, the ring grows, so
// no thread ever loses a node the whole-input tree would still have.
class CBucketTrees {
 public:
  CBucketTrees(uint32_t firstHash, uint32_t hashCount, size_t capacity)
      : firstHash_(firstHash), heads_(hashCount, 0) {
    Resize(capacity);
  }

  // Inserts position p of hash h as the root of its tree, walking at most the
  // cut value of nodes; writes every match longer than the ones before it.
  CMatch* Insert(const uint8_t* input, uint32_t p, uint32_t h, uint32_t lenLimit, uint32_t reportLimit,
                 CMatch* out) {
    MakeRoom(p);
    const uint32_t fresh = ++count_;
    if (count_ >= nodes_.size()) firstLive_ = std::max<uint32_t>(firstLive_, count_ - nodes_.size() + 1);
    CNode& node = At(fresh);
    node.position = p;
    uint32_t& head = heads_[h - firstHash_];
    uint32_t next = head;
    head = fresh;
    uint32_t* smaller = &node.smaller;
    uint32_t* larger = &node.larger;
    uint32_t smallerLen = 0, largerLen = 0, maxLen = 0;
    const uint8_t* cur = input + p;
    for (uint32_t depth = kCutValue;; --depth) {
      if (depth == 0 || !Live(next) || p - At(next).position > kDictionarySize) {
        *smaller = 0;
        *larger = 0;
        return out;
      }
      CNode& pair = At(next);
      const uint32_t delta = p - pair.position;
      const uint8_t* pb = cur - delta;
      uint32_t len = std::min(smallerLen, largerLen);
      Prefetch(pair.smaller);
      Prefetch(pair.larger);
      if (pb[len] == cur[len]) {
        len = ExtendMatch(pb, cur, len + 1, lenLimit);
        if (len > maxLen) {
          maxLen = len;
          *out++ = CMatch{len, delta - 1};
        }
        if (len == lenLimit) {
          *smaller = pair.smaller;
          *larger = pair.larger;
          out[-1].length = ExtendMatch(pb, cur, len, reportLimit);
          return out;
        }
      }
      if (pb[len] < cur[len]) {
        *smaller = next;
        smaller = &pair.larger;
        next = *smaller;
        smallerLen = len;
      } else {
        *larger = next;
        larger = &pair.smaller;
        next = *larger;
        largerLen = len;
      }
    }
  }

  uint64_t Memory() const { return MemoryOf(heads_.size(), sizeof(uint32_t)) + MemoryOf(nodes_.size(), sizeof(CNode)); }
  uint32_t Grown() const { return grown_; }

 private:
  struct CNode {
    uint32_t position;
    uint32_t smaller;  // node numbers, 0 for none
    uint32_t larger;
  };

  bool Live(uint32_t number) const { return number >= firstLive_; }
  // number % capacity by two multiplications: the ring's size is no power of two,
  // so that a single thread's ring holds a dictionary's nodes and no more.
  size_t Slot(uint32_t number) const {
    return static_cast<size_t>((static_cast<unsigned __int128>(slotFactor_ * number) * nodes_.size()) >> 64);
  }
  CNode& At(uint32_t number) { return nodes_[Slot(number)]; }
  void Prefetch(uint32_t number) const { __builtin_prefetch(&nodes_[Slot(number)]); }
  void Resize(size_t capacity) {
    std::vector<CNode> nodes(capacity);
    const uint64_t factor = UINT64_MAX / capacity + 1;
    for (uint64_t number = firstLive_; number <= count_; ++number) {
      nodes[(static_cast<unsigned __int128>(factor * number) * capacity) >> 64] = At(static_cast<uint32_t>(number));
    }
    nodes_.swap(nodes);
    slotFactor_ = factor;
  }

  // The next node takes the slot of the one capacity numbers older: the ring grows
  // when that one is still within the dictionary of p.
  void MakeRoom(uint32_t p) {
    const size_t capacity = nodes_.size();
    const uint64_t next = uint64_t{count_} + 1;
    if (next <= capacity || capacity > kDictionarySize) return;
    if (p - At(static_cast<uint32_t>(next - capacity)).position > kDictionarySize) return;
    Resize(std::min<size_t>(capacity + capacity / 2 + 1, size_t{kDictionarySize} + 1));
    ++grown_;
  }

  const uint32_t firstHash_;
  std::vector<uint32_t> heads_;
  std::vector<CNode> nodes_;
  uint64_t slotFactor_ = 0;  // 2^64 / nodes_.size(), rounded up
  uint32_t count_ = 0;
  uint32_t firstLive_ = 1;  // the oldest node the ring holds: older ones were out of reach
  uint32_t grown_ = 0;
};

// The stages run on threads of their own and meet at a ring of kSlots chunks: the
// heads pass runs ahead as far as the ring has a free slot, each tree thread
// passes the chunks in order as soon as their heads are ready, and Next merges
// the oldest chunk once every tree thread has passed it, which frees its slot. A
// thread slow on one chunk (a long run of one byte is a single tree) catches up
// while the others are still ahead.
//
// With stripes, the hash ranges are many more than the threads: each stripe has
// its own heads and ring, and the threads take a chunk's stripes one by one, the
// ones of most expected work first (the chunk's positions in the stripe times
// what a position of it cost last time), so that the work evens out within the
// chunk; a chunk's trees start when the last chunk's have all been passed, since
// a stripe's tree must be walked in position order.
class CSplitTreeSource final : public CMatchSource {
 public:
  // stripes 0: one hash range per thread, kept by it.
  CSplitTreeSource(const std::vector<uint8_t>& input, unsigned threads, unsigned stripes)
      : input_(input),
        layout_(encoder::FinderLayout(FinderSettings())),
        shortHeads_(layout_),
        chunkCount_((input.size() + kChunkSize - 1) / kChunkSize),
        striped_(stripes != 0),
        threadCount_(threads),
        costs_(striped_ ? stripes : threads),
        busy_(threads, 0.0) {
    const unsigned ranges = striped_ ? stripes : threads;
    const uint64_t hashes = uint64_t{1} << layout_.hash4Bits;
    for (unsigned t = 0; t < ranges; ++t) {
      // The hashes h with h * ranges / 2^bits == t (see HeadPass).
      const uint32_t first = static_cast<uint32_t>((hashes * t + ranges - 1) / ranges);
      const uint32_t last = static_cast<uint32_t>((hashes * (t + 1) + ranges - 1) / ranges);
      // A quarter more than the range's share of a dictionary; a skewed input grows it.
      const size_t share = (size_t{kDictionarySize} + 1) / ranges;
      trees_.push_back(std::make_unique<CBucketTrees>(first, last - first,
                                                      std::min<size_t>(share + share / 4, kDictionarySize + 1)));
    }
    for (CSlot& slot : slots_) {
      slot.owned.resize(ranges);
      slot.trees.resize(ranges);
    }
    for (auto& cost : costs_) cost.store(1.0f, std::memory_order_relaxed);
    headThread_ = std::thread([this] { RunHeads(); });
    for (unsigned t = 0; t < threads; ++t) treeThreads_.emplace_back([this, t] { RunTrees(t); });
  }
  ~CSplitTreeSource() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    headThread_.join();
    for (std::thread& t : treeThreads_) t.join();
  }

  bool Next(CChunk& chunk) override {
    const size_t c = merged_;
    if (c == chunkCount_) return false;
    CSlot& slot = slots_[c % kSlots];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const double start = Now();
      changed_.wait(lock, [&] { return slot.treesDone == threadCount_; });
      waited_ += Now() - start;
    }
    const double start = ThreadSeconds();
    Merge(c, slot, chunk);
    mergeSeconds_ += ThreadSeconds() - start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.treesDone = 0;
      ++merged_;
    }
    changed_.notify_all();
    return true;
  }

  uint64_t TreeMemory() const {
    uint64_t total = 0;
    for (const auto& t : trees_) total += t->Memory();
    return total;
  }
  // The busiest tree thread's processor seconds over their mean: 1 when balanced.
  double Imbalance() const {
    double sum = 0, most = 0;
    for (double b : busy_) sum += b, most = std::max(most, b);
    return sum > 0 ? most * busy_.size() / sum : 0;
  }
  double Waited() const { return waited_; }
  // Processor seconds of the two sequential stages, the heads pass and the merge.
  double HeadSeconds() const { return headSeconds_; }
  double MergeSeconds() const { return mergeSeconds_; }
  double TreeSeconds() const {
    double sum = 0;
    for (double b : busy_) sum += b;
    return sum;
  }
  uint32_t Growths() const {
    uint32_t total = 0;
    for (const auto& t : trees_) total += t->Grown();
    return total;
  }

 private:
  static constexpr uint16_t kNoOwner = 0xFFFF;  // too few bytes left to hash
  static constexpr size_t kSlots = 8;

  // One thread's tree matches of a chunk, in the order of its positions.
  struct CTreeMatches {
    std::vector<uint16_t> counts;
    std::vector<CMatch> matches;
  };
  // A chunk in the ring: its heads pass (each position's shortcut matches, and
  // the positions each thread's trees take) and the trees' matches.
  struct CSlot {
    std::vector<CMatch> shortMatches;  // two per position
    std::vector<uint8_t> shortCount;
    std::vector<uint8_t> done;         // the shortcut matches reach the nice length
    std::vector<uint16_t> owner;               // the hash range of each position
    std::vector<std::vector<uint32_t>> owned;  // [range]: position, hash, position, hash...
    std::vector<CTreeMatches> trees;           // [range] written by the thread passing it
    std::vector<uint16_t> order;               // with stripes: the ranges, most expected work first
    std::atomic<size_t> nextInOrder{0};        // with stripes: the next one a thread takes
    size_t treesDone = 0;                      // threads done with the chunk, under mutex_
  };

  uint64_t ChunkBegin(size_t c) const { return uint64_t{c} * kChunkSize; }
  uint64_t ChunkEnd(size_t c) const { return std::min<uint64_t>(ChunkBegin(c) + kChunkSize, input_.size()); }

  void RunHeads() {
    for (size_t c = 0; c < chunkCount_; ++c) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || c < merged_ + kSlots; });
        if (stop_) return;
      }
      const double start = ThreadSeconds();
      HeadPass(c, slots_[c % kSlots]);
      headSeconds_ += ThreadSeconds() - start;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        headsDone_ = c + 1;
      }
      changed_.notify_all();
    }
  }

  void RunTrees(unsigned t) {
    for (size_t c = 0; c < chunkCount_; ++c) {
      CSlot& slot = slots_[c % kSlots];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || (c < headsDone_ && (!striped_ || c == treesPassed_)); });
        if (stop_) return;
      }
      const double start = ThreadSeconds();
      if (striped_) {
        for (size_t k; (k = slot.nextInOrder.fetch_add(1)) < slot.order.size();) {
          const unsigned stripe = slot.order[k];
          const double stripeStart = ThreadSeconds();
          TreePass(slot, stripe);
          const size_t positions = slot.owned[stripe].size() / 2;
          if (positions > 0) {
            costs_[stripe].store(static_cast<float>((ThreadSeconds() - stripeStart) / positions),
                                 std::memory_order_relaxed);
          }
        }
      } else {
        TreePass(slot, t);
      }
      busy_[t] += ThreadSeconds() - start;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++slot.treesDone == threadCount_) treesPassed_ = c + 1;
      }
      changed_.notify_all();
    }
  }

  void HeadPass(size_t c, CSlot& slot) {
    const uint32_t begin = static_cast<uint32_t>(ChunkBegin(c)), end = static_cast<uint32_t>(ChunkEnd(c));
    const uint32_t n = end - begin;
    slot.shortMatches.resize(size_t{2} * n);
    slot.shortCount.resize(n);
    slot.done.resize(n);
    slot.owner.resize(n);
    for (auto& list : slot.owned) list.clear();
    const unsigned ranges = static_cast<unsigned>(trees_.size());
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t i = p - begin;
      const uint32_t avail = static_cast<uint32_t>(input_.size() - p);
      if (avail < 4) {
        slot.owner[i] = kNoOwner;
        continue;
      }
      const uint32_t lenLimit = std::min(kNiceLength, avail);
      CMatch* out = &slot.shortMatches[size_t{2} * i];
      CMatch* const first = out;
      const uint32_t maxLen = shortHeads_.Matches(input_.data(), p, lenLimit, std::min(kMaxLength, avail), out);
      slot.shortCount[i] = static_cast<uint8_t>(out - first);
      slot.done[i] = maxLen >= lenLimit;
      const uint32_t h = encoder::Hash4(Load32(input_.data() + p), layout_.hash4Bits);
      const unsigned owner = static_cast<unsigned>((uint64_t{h} * ranges) >> layout_.hash4Bits);
      slot.owner[i] = static_cast<uint16_t>(owner);
      slot.owned[owner].push_back(p);
      slot.owned[owner].push_back(h);
    }
    if (striped_) Order(slot);
  }

  // The stripes with positions in the chunk, by expected work, most first; the
  // costs are the latest the tree threads measured (the heads run ahead of them).
  void Order(CSlot& slot) const {
    std::vector<std::pair<float, uint16_t>> expected;
    for (unsigned stripe = 0; stripe < slot.owned.size(); ++stripe) {
      const size_t positions = slot.owned[stripe].size() / 2;
      if (positions == 0) continue;
      expected.emplace_back(positions * costs_[stripe].load(std::memory_order_relaxed), stripe);
    }
    std::sort(expected.begin(), expected.end(), std::greater<>());
    slot.order.clear();
    for (const auto& e : expected) slot.order.push_back(e.second);
    slot.nextInOrder.store(0);
  }

  void TreePass(CSlot& slot, unsigned t) {
    const std::vector<uint32_t>& owned = slot.owned[t];
    CTreeMatches& out = slot.trees[t];
    out.counts.clear();
    out.matches.clear();
    CBucketTrees& trees = *trees_[t];
    CMatch found[encoder::kMaxMatches];
    for (size_t k = 0; k < owned.size(); k += 2) {
      const uint32_t p = owned[k];
      const uint32_t avail = static_cast<uint32_t>(input_.size() - p);
      CMatch* end = trees.Insert(input_.data(), p, owned[k + 1], std::min(kNiceLength, avail),
                                 std::min(kMaxLength, avail), found);
      out.counts.push_back(static_cast<uint16_t>(end - found));
      out.matches.insert(out.matches.end(), found, end);
    }
  }

  // Each position's list: the shortcut matches, then the tree's longer ones.
  void Merge(size_t c, const CSlot& slot, CChunk& chunk) {
    std::vector<size_t> record(trees_.size(), 0), match(trees_.size(), 0);
    chunk.Reset(ChunkBegin(c));
    CMatch list[encoder::kMaxMatches];
    const uint32_t n = static_cast<uint32_t>(ChunkEnd(c) - ChunkBegin(c));
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t owner = slot.owner[i];
      if (owner == kNoOwner) {
        chunk.Add(list, 0);
        continue;
      }
      uint32_t count = slot.shortCount[i];
      std::copy_n(&slot.shortMatches[size_t{2} * i], count, list);
      const CTreeMatches& mine = slot.trees[owner];
      const uint32_t found = mine.counts[record[owner]++];
      const CMatch* tree = &mine.matches[match[owner]];
      match[owner] += found;
      if (!slot.done[i]) {
        const uint32_t shortest = count ? list[count - 1].length : 1;
        for (uint32_t k = 0; k < found; ++k) {
          if (tree[k].length > shortest) list[count++] = tree[k];
        }
      }
      chunk.Add(list, count);
    }
  }

  const std::vector<uint8_t>& input_;
  const encoder::CFinderLayout layout_;
  CShortHeads shortHeads_;  // the heads thread's
  const size_t chunkCount_;
  const bool striped_;
  const size_t threadCount_;
  // [range]: without stripes only touched by tree thread range; with them by the
  // thread that took the range for the chunk, one chunk after another.
  std::vector<std::unique_ptr<CBucketTrees>> trees_;
  std::vector<std::atomic<float>> costs_;  // [stripe]: seconds per position, last measured
  CSlot slots_[kSlots];  // chunk c's in slots_[c % kSlots], written by the stage that holds it
  std::vector<double> busy_;  // [t]: tree thread t's seconds, written by it, read once it has ended
  double waited_ = 0;         // Next's seconds waiting for the trees
  double mergeSeconds_ = 0;   // Next's
  double headSeconds_ = 0;    // the heads thread's, read once it has ended
  std::mutex mutex_;
  std::condition_variable changed_;  // any of the three fields below changed
  size_t merged_ = 0;                // chunks merged by Next
  size_t headsDone_ = 0;             // chunks the heads thread has passed
  size_t treesPassed_ = 0;           // chunks every tree thread has passed
  bool stop_ = false;                // the destructor's
  std::thread headThread_;
  std::vector<std::thread> treeThreads_;
};

// ---- blocks of radix and sarray ---------------------------------------------------------------

// The bytes a block's structure sorts: the dictionary before its new positions,
// the new positions, and the longest match's bytes after them.
struct CBlockText {
  uint64_t textBegin;
  uint64_t begin;  // the first new position
  uint64_t end;    // after the last new one
  uint64_t textEnd;
};

CBlockText BlockText(size_t block, size_t inputSize) {
  CBlockText b;
  b.begin = uint64_t{block} * kBlockSize;
  b.end = std::min<uint64_t>(b.begin + kBlockSize, inputSize);
  b.textBegin = b.begin - std::min<uint64_t>(b.begin, kDictionarySize);
  b.textEnd = std::min<uint64_t>(b.end + kMaxLength, inputSize);
  return b;
}

// Builds T blocks at a time, one per thread, and hands them out in order.
class CBlockSource : public CMatchSource {
 public:
  CBlockSource(const std::vector<uint8_t>& input, unsigned threads)
      : input_(input), threads_(threads), blockCount_((input.size() + kBlockSize - 1) / kBlockSize) {}

  bool Next(CChunk& chunk) override {
    if (next_ == blockCount_) return false;
    if (next_ == waveEnd_) {
      const size_t first = next_;
      waveEnd_ = std::min(blockCount_, first + threads_);
      ready_.resize(waveEnd_ - first);
      std::vector<std::thread> running;
      for (size_t b = first; b < waveEnd_; ++b) {
        running.emplace_back([this, b, first] { Build(BlockText(b, input_.size()), ready_[b - first]); });
      }
      for (std::thread& t : running) t.join();
      waveStart_ = first;
    }
    std::swap(chunk, ready_[next_ - waveStart_]);
    ++next_;
    return true;
  }

 protected:
  virtual void Build(const CBlockText& block, CChunk& out) const = 0;

  const std::vector<uint8_t>& input_;

 private:
  const unsigned threads_;
  const size_t blockCount_;
  size_t next_ = 0;
  size_t waveStart_ = 0;
  size_t waveEnd_ = 0;
  std::vector<CChunk> ready_;
};

// ---- sarray: suffix array and LCP interval tree -------------------------------------------------

class CSuffixArraySource final : public CBlockSource {
 public:
  using CBlockSource::CBlockSource;

 private:
  void Build(const CBlockText& block, CChunk& out) const override {
    const uint8_t* text = input_.data() + block.textBegin;
    const int32_t n = static_cast<int32_t>(block.textEnd - block.textBegin);
    std::vector<int32_t> sa(n);
    if (divsufsort(text, sa.data(), n) != 0) std::exit(3);
    std::vector<uint16_t> lcp = LongestCommonPrefixes(text, sa);
    // The interval tree: node 0 the root; leafParent[i] the deepest interval
    // holding the suffix at text index i.
    std::vector<uint16_t> nodeLcp{0};
    std::vector<int32_t> nodeParent{-1};
    std::vector<int32_t> leafParent(n);
    std::vector<int32_t> open{0};
    for (int32_t r = 0; r < n; ++r) {
      const uint32_t right = r + 1 < n ? lcp[r + 1] : 0;
      const int32_t top = open.back();
      if (right > nodeLcp[top]) {
        nodeLcp.push_back(static_cast<uint16_t>(right));
        nodeParent.push_back(-1);
        open.push_back(static_cast<int32_t>(nodeLcp.size() - 1));
        leafParent[sa[r]] = open.back();
        continue;
      }
      leafParent[sa[r]] = top;
      while (nodeLcp[open.back()] > right) {
        const int32_t closed = open.back();
        open.pop_back();
        if (nodeLcp[open.back()] < right) {
          nodeLcp.push_back(static_cast<uint16_t>(right));
          nodeParent.push_back(-1);
          open.push_back(static_cast<int32_t>(nodeLcp.size() - 1));
        }
        nodeParent[closed] = open.back();
      }
    }
    std::vector<int32_t>().swap(sa);
    std::vector<uint16_t>().swap(lcp);
    Walk(block, leafParent, nodeLcp, nodeParent, out);
  }

  // lcp[r]: the common prefix of the suffixes of ranks r - 1 and r, at most 273
  // bytes (Kasai's order through the text, with the rank's predecessor array).
  static std::vector<uint16_t> LongestCommonPrefixes(const uint8_t* text, const std::vector<int32_t>& sa) {
    const int32_t n = static_cast<int32_t>(sa.size());
    std::vector<int32_t> previous(n);
    for (int32_t r = 0; r < n; ++r) previous[sa[r]] = r ? sa[r - 1] : -1;
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t j = previous[i];
      if (j < 0) {
        previous[i] = 0;
        h = 0;
        continue;
      }
      const uint32_t limit = std::min<uint32_t>(kMaxLength, static_cast<uint32_t>(n - std::max(i, j)));
      h = ExtendMatch(text + i, text + j, std::min(h, limit), limit);
      previous[i] = static_cast<int32_t>(h);
      if (h > 0) --h;
    }
    std::vector<uint16_t> lcp(n);
    for (int32_t r = 0; r < n; ++r) lcp[r] = r ? static_cast<uint16_t>(previous[sa[r]]) : 0;
    return lcp;
  }

  // Left to right: each interval on a position's path holds the latest position
  // below it, the nearest earlier occurrence of the interval's length.
  void Walk(const CBlockText& block, const std::vector<int32_t>& leafParent, const std::vector<uint16_t>& nodeLcp,
            const std::vector<int32_t>& nodeParent, CChunk& out) const {
    std::vector<int32_t> latest(nodeLcp.size(), -1);
    out.Reset(block.begin);
    CMatch path[kMaxLength + 1];
    const int32_t walked = static_cast<int32_t>(block.end - block.textBegin);
    const int32_t firstNew = static_cast<int32_t>(block.begin - block.textBegin);
    for (int32_t i = 0; i < walked; ++i) {
      uint32_t count = 0;
      int32_t nearest = INT32_MAX;
      for (int32_t node = leafParent[i]; node >= 0 && nodeLcp[node] >= lzma::kMatchMinLength;
           node = nodeParent[node]) {
        const int32_t q = latest[node];
        latest[node] = i;
        if (i < firstNew || q < 0 || i - q >= nearest) continue;
        nearest = i - q;
        if (static_cast<uint32_t>(nearest) <= kDictionarySize) {
          path[count++] = CMatch{nodeLcp[node], static_cast<uint32_t>(nearest) - 1};
        }
      }
      if (i < firstNew) continue;
      std::reverse(path, path + count);
      out.Add(path, count);
    }
  }
};

// ---- shared: the product's structure --------------------------------------------------------

// The builder threads meet at the structure's chunk slots: the first thread
// that finds no stripe of a chunk left to take writes the ring on and
// distributes the next chunk (once its slot is no longer read), and every
// thread takes that chunk's stripes once the chunk before is built; the reader
// copies a built chunk's lists out and frees its slot.
class CSharedSource final : public CMatchSource {
 public:
  CSharedSource(const std::vector<uint8_t>& input, unsigned threads)
      : input_(input), chunkCount_((input.size() + encoder::kSharedChunkSize - 1) / encoder::kSharedChunkSize) {
    if (!ring_.Allocate(size_t{kDictionarySize} + 3 * size_t{encoder::kSharedChunkSize} + encoder::kSharedLookahead)) {
      std::fprintf(stderr, "no memory for the ring\n");
      std::exit(2);
    }
    matches_ = std::make_unique<encoder::CSharedMatches>(FinderSettings(), ring_, kSlots);
    DistributeNext();
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { Run(); });
  }
  ~CSharedSource() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  bool Next(CChunk& chunk) override {
    if (read_ == chunkCount_) return false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return built_ > read_; });
    }
    const uint64_t first = read_ * encoder::kSharedChunkSize;
    const uint64_t last = std::min<uint64_t>(first + encoder::kSharedChunkSize, input_.size());
    const double start = ThreadSeconds();
    chunk.Reset(first);
    CMatch list[encoder::kMaxMatches];
    for (uint64_t p = first; p < last; ++p) chunk.Add(list, matches_->Matches(p, list));
    readSeconds_ += ThreadSeconds() - start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++read_;
    }
    changed_.notify_all();
    return true;
  }

  uint64_t Trimmed() const { return matches_->TrimmedPositions(); }
  // Processor seconds of the stripes, and what they take at least on the
  // threads: per chunk the largest stripe or an even share, whichever is more.
  double StripeSeconds() const { return stripeSum_; }
  double CriticalSeconds() const { return critical_; }
  // Processor seconds the reader took to copy the lists out.
  double ReadSeconds() const { return readSeconds_; }
  uint64_t Memory() const { return encoder::CSharedMatches::Memory(FinderSettings(), kSlots); }

 private:
  static constexpr uint32_t kSlots = 3;

  // By the thread that built a chunk's last stripe.
  void Account() {
    double sum = 0, most = 0;
    for (double seconds : stripeSeconds_) sum += seconds, most = std::max(most, seconds);
    stripeSum_ += sum;
    critical_ += std::max(most, sum / threads_.size());
  }

  // Writes the ring up to what the next chunk needs and distributes it.
  void DistributeNext() {
    const uint64_t chunk = distributed_;
    const uint64_t first = chunk * encoder::kSharedChunkSize;
    const uint64_t needed =
        std::min<uint64_t>(first + encoder::kSharedChunkSize + encoder::kSharedLookahead, input_.size());
    for (; written_ < needed; written_ += std::min<uint64_t>(needed - written_, 4096)) {
      std::memcpy(ring_.At(written_), input_.data() + written_, std::min<uint64_t>(needed - written_, 4096));
    }
    matches_->Distribute(chunk, needed == input_.size() ? input_.size() : encoder::kInputEndUnknown);
    std::lock_guard<std::mutex> lock(mutex_);
    distributed_ = chunk + 1;
  }

  void Run() {
    for (uint64_t chunk = 0; chunk < chunkCount_; ++chunk) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || (distributed_ > chunk && built_ >= chunk); });
        if (stop_) return;
      }
      const uint16_t* order = matches_->StripeOrder(chunk);
      const uint64_t end = (chunk + 1) * encoder::kStripeCount;
      for (uint64_t ticket = taken_.load(); ticket < end;) {
        // A ticket of the next chunk is never taken here: that chunk may not be distributed yet.
        if (!taken_.compare_exchange_weak(ticket, ticket + 1)) continue;
        const unsigned stripe = order[ticket % encoder::kStripeCount];
        const double start = ThreadSeconds();
        matches_->BuildStripe(chunk, stripe);
        stripeSeconds_[stripe] = ThreadSeconds() - start;
        ticket = taken_.load();
        if (done_.fetch_add(1) + 1 < end) continue;
        Account();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          built_ = chunk + 1;
        }
        changed_.notify_all();
      }
      // The first thread out of tickets distributes the next chunk while the
      // others build this one's last stripes, once that chunk's slot is read.
      uint64_t expected = chunk + 1;
      if (chunk + 1 < chunkCount_ && claimed_.compare_exchange_strong(expected, chunk + 2)) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || chunk + 1 < read_ + kSlots; });
          if (stop_) return;
        }
        DistributeNext();
        changed_.notify_all();
      }
    }
  }

  const std::vector<uint8_t>& input_;
  const uint64_t chunkCount_;
  CMirroredRing ring_;
  std::unique_ptr<encoder::CSharedMatches> matches_;
  std::vector<std::thread> threads_;
  // Stripes handed out and built, counted over every chunk (chunk c's are the
  // tickets from c * kStripeCount on).
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> claimed_{1};  // the next chunk a thread may take to distribute
  std::vector<double> stripeSeconds_ = std::vector<double>(encoder::kStripeCount);  // each by its stripe's builder
  double stripeSum_ = 0;  // by the thread that built a chunk's last stripe
  double critical_ = 0;
  double readSeconds_ = 0;  // by the reader
  uint64_t written_ = 0;            // ring bytes written: by the distributor
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t distributed_ = 0;  // under mutex_
  uint64_t built_ = 0;        // under mutex_
  uint64_t read_ = 0;         // under mutex_ (the reader's own reads need none)
  bool stop_ = false;         // under mutex_
};

// ---- radix: a bucket match table per block --------------------------------------------------------

class CRadixSource final : public CBlockSource {
 public:
  CRadixSource(const std::vector<uint8_t>& input, unsigned threads)
      : CBlockSource(input, threads), layout_(encoder::FinderLayout(FinderSettings())) {}

 private:
  // A bucket this small is finished by comparing each position with the ones before it.
  static constexpr size_t kDirectBucket = 16;

  struct CTable {
    const uint8_t* text;
    uint32_t n;
    std::vector<uint32_t> link;    // text index of the nearest earlier position of the longest prefix, or UINT32_MAX
    std::vector<uint16_t> length;  // that prefix's length
  };

  void Build(const CBlockText& block, CChunk& out) const override {
    CTable table;
    table.text = input_.data() + block.textBegin;
    table.n = static_cast<uint32_t>(block.textEnd - block.textBegin);
    table.link.assign(table.n, UINT32_MAX);
    table.length.assign(table.n, 0);
    // Every position of the block's text in its 2-byte bucket, in text order.
    const uint32_t sorted = table.n > 1 ? table.n - 1 : 0;
    std::vector<uint32_t> start(65537, 0);
    for (uint32_t i = 0; i < sorted; ++i) ++start[Load16(table.text + i) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<uint32_t> order(sorted);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < sorted; ++i) order[fill[Load16(table.text + i)]++] = i;
    std::vector<uint32_t> scratch(sorted);
    for (size_t b = 0; b + 1 < start.size(); ++b) {
      Refine(table, order.data() + start[b], scratch.data() + start[b], start[b + 1] - start[b], 2);
    }
    Emit(block, table, out);
  }

  // positions[0..count) share depth bytes and are in text order: each gets its
  // predecessor as the nearest earlier of that prefix, then the bucket is split
  // by the next byte (stably) and each part refined one byte deeper.
  static void Refine(CTable& table, uint32_t* positions, uint32_t* scratch, size_t count, uint32_t depth) {
    while (count > 1) {
      if (count <= kDirectBucket && depth < kNiceLength) {
        Direct(table, positions, count, depth);
        return;
      }
      for (size_t k = 1; k < count; ++k) {
        table.link[positions[k]] = positions[k - 1];
        table.length[positions[k]] = static_cast<uint16_t>(depth);
      }
      // At the nice length the nearest is all a search wants; the match is extended later.
      if (depth >= kNiceLength) return;
      // Positions whose suffix ends here have no next byte: they stay out.
      uint32_t counts[257] = {};
      size_t kept = 0;
      for (size_t k = 0; k < count; ++k) {
        if (positions[k] + depth < table.n) ++counts[table.text[positions[k] + depth] + 1], ++kept;
      }
      for (int b = 1; b <= 256; ++b) counts[b] += counts[b - 1];
      uint32_t at[256];
      std::copy(counts, counts + 256, at);
      for (size_t k = 0; k < count; ++k) {
        if (positions[k] + depth < table.n) scratch[at[table.text[positions[k] + depth]]++] = positions[k];
      }
      std::copy(scratch, scratch + kept, positions);
      // The largest part is refined in this loop, the others by recursion.
      int largest = 0;
      for (int b = 0; b < 256; ++b) {
        if (counts[b + 1] - counts[b] > counts[largest + 1] - counts[largest]) largest = b;
      }
      for (int b = 0; b < 256; ++b) {
        if (b != largest) Refine(table, positions + counts[b], scratch + counts[b], counts[b + 1] - counts[b], depth + 1);
      }
      positions += counts[largest];
      scratch += counts[largest];
      count = counts[largest + 1] - counts[largest];
      ++depth;
    }
  }

  // Each position against every earlier one of its bucket: the longest common
  // prefix (up to the nice length), the nearest on a tie.
  static void Direct(CTable& table, const uint32_t* positions, size_t count, uint32_t depth) {
    for (size_t k = 1; k < count; ++k) {
      const uint32_t p = positions[k];
      const uint32_t limit = std::min(kNiceLength, table.n - p);
      uint32_t best = 0, bestAt = UINT32_MAX;
      for (size_t j = k; j-- > 0 && best < limit;) {
        const uint32_t len = ExtendMatch(table.text + positions[j], table.text + p, std::min(depth, limit), limit);
        if (len > best) best = len, bestAt = positions[j];
      }
      table.link[p] = bestAt;
      table.length[p] = static_cast<uint16_t>(best);
    }
  }

  // The block's new positions: the 2- and 3-byte heads' matches, then the
  // table's longest one (extended to 273 at the nice length) if it is longer
  // and within the dictionary.
  void Emit(const CBlockText& block, const CTable& table, CChunk& out) const {
    CShortHeads shortHeads(layout_);
    for (uint64_t p = block.textBegin; p < block.begin; ++p) {
      if (input_.size() - p >= 4) {
        CMatch scratch[2];
        CMatch* end = scratch;
        shortHeads.Matches(input_.data(), static_cast<uint32_t>(p), kNiceLength, kMaxLength, end);
      }
    }
    out.Reset(block.begin);
    CMatch list[3];
    for (uint64_t p = block.begin; p < block.end; ++p) {
      const uint32_t avail = static_cast<uint32_t>(input_.size() - p);
      if (avail < 4) {
        out.Add(list, 0);
        continue;
      }
      const uint32_t lenLimit = std::min(kNiceLength, avail), reportLimit = std::min(kMaxLength, avail);
      CMatch* end = list;
      uint32_t maxLen = shortHeads.Matches(input_.data(), static_cast<uint32_t>(p), lenLimit, reportLimit, end);
      const uint32_t i = static_cast<uint32_t>(p - block.textBegin);
      const uint32_t link = table.link[i];
      if (maxLen < lenLimit && link != UINT32_MAX && i - link <= kDictionarySize && table.length[i] > maxLen) {
        uint32_t len = std::min<uint32_t>(table.length[i], lenLimit);
        if (len >= lenLimit) len = ExtendMatch(table.text + link, table.text + i, len, reportLimit);
        *end++ = CMatch{len, i - link - 1};
      }
      out.Add(list, static_cast<uint32_t>(end - list));
    }
  }

  const encoder::CFinderLayout layout_;
};

// ---- the adapter: a source's lists as the parsers' finder ------------------------------------

class CReplayFinder final : public encoder::CMatchFinder {
 public:
  CReplayFinder(const std::vector<uint8_t>& input, CMatchSource& source) : input_(input), cursor_(source) {}

  size_t Feed(const uint8_t* data, size_t size) override {
    if (data != input_.data() + fed_) std::abort();
    fed_ += size;
    return size;
  }
  void Restart() override {}
  uint32_t Available() const override { return static_cast<uint32_t>(std::min<size_t>(fed_ - position_, UINT32_MAX)); }
  const uint8_t* Cursor() const override { return input_.data() + position_; }
  const uint8_t* Oldest() const override { return input_.data(); }
  uint64_t Position() const override { return position_; }
  uint32_t FindMatches(CMatch* matches) override {
    uint32_t count = 0;
    const CMatch* list = cursor_.At(position_, &count);
    std::copy_n(list, count, matches);
    ++position_;
    return count;
  }
  void Skip(uint32_t count) override { position_ += count; }

 private:
  const std::vector<uint8_t>& input_;
  CListCursor cursor_;
  size_t fed_ = 0;
  uint64_t position_ = 0;
};

class CSerialSink final : public encoder::IDecisionSink {
 public:
  explicit CSerialSink(grouped::CSerialCoder& coder) : coder_(coder) {}
  void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) override {
    if (coder_.CodeWhole(span, decisions) != grouped::ESerialResult::kCoded) {
      std::fprintf(stderr, "a decision failed the serial coder's check\n");
      std::exit(3);
    }
    coded_ += coder_.Output().size();
    coder_.Output().clear();
  }
  uint64_t Finish() {
    coder_.Finish(false);
    return coded_ + coder_.Output().size();
  }

 private:
  grouped::CSerialCoder& coder_;
  uint64_t coded_ = 0;
};

// The stream's size: the optimal parser over finder, the serial coder after it.
uint64_t CodedSize(const std::vector<uint8_t>& input, encoder::CMatchFinder* finder) {
  encoder::CStreamEncoderSettings settings;
  settings.shape = lzma::CModelShape{0, 1, 2};
  settings.finder = FinderSettings();
  grouped::CSerialCoder coder(settings.shape, kDictionarySize);
  CSerialSink sink(coder);
  std::unique_ptr<encoder::CStreamEncoder> encoder =
      finder ? std::make_unique<encoder::CStreamEncoder>(settings, *finder, coder.Model())
             : std::make_unique<encoder::CStreamEncoder>(settings, coder.Model());
  size_t fed = 0;
  while (!encoder->Done()) {
    if (fed < input.size()) fed += encoder->Feed(input.data() + fed, input.size() - fed);
    if (fed == input.size() && !encoder->Finished()) encoder->Finish();
    encoder->Encode(sink, kChunkSize);
  }
  return sink.Finish();
}

// ---- measuring ------------------------------------------------------------------------------

// What the lists of every position add up to, cheaply enough that reading them
// costs the structures little: equal lists give an equal digest (verify compares
// the lists themselves).
struct CDigest {
  uint64_t hash = 0;
  uint64_t positions = 0;
  uint64_t longestSum = 0;  // of every position's longest length
  void Add(const CMatch* list, uint32_t count) {
    uint64_t mixed = count;
    for (uint32_t k = 0; k < count; ++k) mixed += (uint64_t{list[k].length} << 32 | list[k].distance) * (2 * k + 3);
    hash += mixed * (2 * positions + 1);
    ++positions;
    if (count) longestSum += list[count - 1].length;
  }
};

std::unique_ptr<CMatchSource> MakeSource(const std::string& name, const std::vector<uint8_t>& input,
                                         unsigned threads) {
  if (name == "bt4" || name == "bt4-lists") return std::make_unique<CBinaryTreeSource>(input);
  if (name == "split") return std::make_unique<CSplitTreeSource>(input, threads, 0);
  if (name == "stripes") return std::make_unique<CSplitTreeSource>(input, threads, kStripes);
  if (name == "shared") return std::make_unique<CSharedSource>(input, threads);
  if (name == "radix") return std::make_unique<CRadixSource>(input, threads);
  if (name == "sarray") return std::make_unique<CSuffixArraySource>(input, threads);
  return nullptr;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: match_structures INPUT bt4|bt4-lists|split|stripes|shared|radix|sarray THREADS "
                 "build|code|verify\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string structure = argv[2], mode = argv[4];
  const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));
  if (input.empty() || input.size() > (uint64_t{1} << 31)) {
    std::fprintf(stderr, "the input must hold 1 byte to 2 GiB\n");
    return 2;
  }
  const double cpu0 = ProcessorSeconds(), wall0 = Now();
  std::printf("structure=%s threads=%u mode=%s", structure.c_str(), threads, mode.c_str());
  int status = 0;
  if (mode == "code") {
    uint64_t size = 0;
    if (structure == "bt4") {
      size = CodedSize(input, nullptr);
    } else {
      std::unique_ptr<CMatchSource> source = MakeSource(structure, input, threads);
      if (!source) return 2;
      CReplayFinder finder(input, *source);
      size = CodedSize(input, &finder);
    }
    std::printf(" size=%llu", static_cast<unsigned long long>(size));
  } else if (mode == "build" || mode == "verify") {
    std::unique_ptr<CMatchSource> source = MakeSource(structure, input, threads);
    if (!source) return 2;
    CDigest digest;
    if (mode == "build") {
      CChunk chunk;
      while (source->Next(chunk)) {
        for (uint64_t p = chunk.begin; p < chunk.end; ++p) {
          uint32_t count = 0;
          const CMatch* list = chunk.List(p, &count);
          digest.Add(list, count);
        }
      }
    } else {
      CBinaryTreeSource reference(input);
      CListCursor mine(*source), theirs(reference);
      uint64_t differing = 0, longerHere = 0, shorterHere = 0, referenceSum = 0;
      for (uint64_t p = 0; p < input.size(); ++p) {
        uint32_t count = 0, referenceCount = 0;
        const CMatch* list = mine.At(p, &count);
        const CMatch* expected = theirs.At(p, &referenceCount);
        digest.Add(list, count);
        const uint32_t longest = count ? list[count - 1].length : 0;
        const uint32_t expectedLongest = referenceCount ? expected[referenceCount - 1].length : 0;
        referenceSum += expectedLongest;
        longerHere += longest > expectedLongest;
        shorterHere += longest < expectedLongest;
        if (count != referenceCount ||
            !std::equal(list, list + count, expected, [](const CMatch& a, const CMatch& b) {
              return a.length == b.length && a.distance == b.distance;
            })) {
          ++differing;
        }
      }
      std::printf(" lists_differing=%llu longest_longer=%llu longest_shorter=%llu bt4_longest_sum=%llu",
                  static_cast<unsigned long long>(differing), static_cast<unsigned long long>(longerHere),
                  static_cast<unsigned long long>(shorterHere), static_cast<unsigned long long>(referenceSum));
      if ((structure == "split" || structure == "stripes") && differing) status = 1;
    }
    std::printf(" positions=%llu longest_sum=%llu digest=%016llx", static_cast<unsigned long long>(digest.positions),
                static_cast<unsigned long long>(digest.longestSum), static_cast<unsigned long long>(digest.hash));
    if (const auto* shared = dynamic_cast<const CSharedSource*>(source.get())) {
      std::printf(" structure_mib=%.1f trimmed_positions=%llu stripes_cpu_s=%.2f stripes_critical_s=%.2f"
                  " read_cpu_s=%.2f",
                  shared->Memory() / 1048576.0, static_cast<unsigned long long>(shared->Trimmed()),
                  shared->StripeSeconds(), shared->CriticalSeconds(), shared->ReadSeconds());
    }
    if (const auto* split = dynamic_cast<const CSplitTreeSource*>(source.get())) {
      std::printf(" tree_mib=%.1f ring_growths=%u imbalance=%.2f waited_s=%.2f trees_cpu_s=%.2f heads_cpu_s=%.2f "
                  "merge_cpu_s=%.2f",
                  split->TreeMemory() / 1048576.0, split->Growths(), split->Imbalance(), split->Waited(),
                  split->TreeSeconds(), split->HeadSeconds(), split->MergeSeconds());
    }
  } else {
    return 2;
  }
  std::printf(" cpu_s=%.2f wall_s=%.2f peak_mib=%.1f\n", ProcessorSeconds() - cpu0, Now() - wall0, PeakMiB());
  return status;
}
