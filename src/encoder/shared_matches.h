// One match structure for a whole stream, built once by several threads and
// read by every group's parser. The positions are split into kStripeCount
// stripes by their first two bytes: a position's 2-, 3- and 4-byte heads and
// its tree (or chain) all live in its stripe, so one thread at a time inserts a
// stripe's positions, in position order, and the matches a position gets depend
// only on the input and the settings, never on which thread built it or how
// many there were.
//
// The input is read from a mirrored ring (base/mirrored_ring.h) that the caller
// fills and keeps. It is built chunk by chunk (kSharedChunkSize positions):
// Distribute sorts a chunk's positions into their stripes, BuildStripe inserts
// one stripe's positions of a chunk and writes their matches, and the records
// of a chunk stay readable (Matches) until its slot is taken by a later chunk.
// Every buffer is taken when the structure is made, so building never fails
// for memory.
#pragma once

#include <cstdint>
#include <memory>

#include "base/mirrored_ring.h"
#include "encoder/match_finder.h"

namespace encoder {

// Positions of one chunk (the last chunk of an input may be shorter).
constexpr uint32_t kSharedChunkSize = 1u << 18;
// Stripes of the positions; a power of two.
constexpr uint32_t kStripeCount = 256;
// Bytes the ring must hold past a chunk's end before the chunk is distributed,
// while the input has not ended: the longest match and the hashes' over-read.
constexpr uint32_t kSharedLookahead = 273 + 16;

// Where the input ends, as far as the caller knows when it distributes a chunk.
constexpr uint64_t kInputEndUnknown = UINT64_MAX;

class CSharedMatches {
 public:
  // settings: any finder kind, dictionary size, nice length and cut value, with
  // the meanings the one-stream finders give them. chunkSlots (at least 2): the
  // chunks whose records are held at once. Throws std::bad_alloc when memory
  // cannot be had, std::invalid_argument for settings out of range.
  CSharedMatches(const CMatchFinderSettings& settings, const CMirroredRing& input, uint32_t chunkSlots);
  // The same, with each stripe's node numbers lowered before they would pass
  // numberLimit instead of 2^32 - 1: the tests reach the renumbering with short
  // inputs. Throws std::invalid_argument for a limit too small to renumber in.
  CSharedMatches(const CMatchFinderSettings& settings, const CMirroredRing& input, uint32_t chunkSlots,
                 uint32_t numberLimit);
  ~CSharedMatches();
  CSharedMatches(const CSharedMatches&) = delete;
  CSharedMatches& operator=(const CSharedMatches&) = delete;

  // The bytes a structure for these settings allocates, the ring excluded.
  static uint64_t Memory(const CMatchFinderSettings& settings, uint32_t chunkSlots);

  uint32_t ChunkSlots() const;

  // Sorts the positions of chunk into their stripes and orders the stripes by
  // the work they are expected to take, most first. The ring holds the chunk's
  // bytes and kSharedLookahead more (or up to inputEnd, the input's length once
  // it is known; kInputEndUnknown before). The chunk's slot must no longer be
  // read: the chunk chunkSlots before it is done with. May run while the
  // stripes of the chunk before are built, and only once every stripe of the
  // chunk before that is. Chunks are distributed in order, from 0, each once.
  void Distribute(uint64_t chunk, uint64_t inputEnd);
  // The stripes of a distributed chunk in the order to build them; every one of
  // the kStripeCount appears once (those without positions last).
  const uint16_t* StripeOrder(uint64_t chunk) const;

  // Inserts stripe's positions of chunk and writes their matches. The same
  // stripe of the chunk before must be built first, and every stripe of the
  // chunk two before; other stripes may be built at once, each by one thread.
  void BuildStripe(uint64_t chunk, uint32_t stripe);

  // The matches of position, once every stripe of its chunk is built and until
  // its slot is distributed again: lengths strictly increasing, each with the
  // nearest distance the structure found for it (zero-based), as a one-stream
  // finder reports them with the input's end as the only limit; where the
  // records of the position's stripe ran out in its chunk, only the longest of
  // them (at least one; see TrimmedPositions). Returns the count.
  uint32_t Matches(uint64_t position, CMatch* out) const;

  // Forgets every position, keeping the memory: the next stream starts at
  // position 0 and gets exactly what a new structure would give.
  void Restart();

  // Positions that kept only their longest matches because their stripe's
  // share of a chunk's records ran out, since the structure was made or
  // restarted (read once no stripe is being built).
  uint64_t TrimmedPositions() const;

 private:
  class CState;
  std::unique_ptr<CState> state_;
};

}  // namespace encoder
