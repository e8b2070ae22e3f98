// One chunk slot of the shared match structure: the chunk's positions sorted
// into their stripes (in one of the two sort buffers the structure keeps: a
// chunk is sorted while the one before is built, and its stripes are built
// before the next but one is sorted), the order the stripes are to be built
// in, and the matches every position got, as one word per position (its first
// entry and its count) and kRecordMatchesPerPosition entries. Each stripe writes only its own share of the
// records, kRecordMatchesPerPosition entries per position of it, so the
// stripes of a chunk write at once without meeting; where a stripe's share
// runs out, its later positions keep only their longest matches, each at least
// its longest one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/match_finder.h"
#include "encoder/shared_layout.h"
#include "encoder/shared_matches.h"

namespace encoder {

class CChunkRecords {
 public:
  // Lays the records out in memory of Bytes() bytes, which the caller keeps.
  explicit CChunkRecords(uint8_t* memory);
  static size_t Bytes();
  // The bytes of one sort buffer.
  static size_t SortBytes() { return size_t{kSharedChunkSize} * sizeof(uint32_t); }

  // The chunk the slot holds now, its positions, where the input ends as far
  // as it was known (kInputEndUnknown: beyond the chunk's lookahead), and the
  // sort buffer its positions are sorted into (SortBytes() long, the caller's).
  void Begin(uint64_t chunk, uint32_t positions, uint64_t inputEnd, uint32_t* sortBuffer);
  uint64_t Chunk() const { return chunk_; }
  uint64_t InputEnd() const { return inputEnd_; }
  uint64_t First() const { return chunk_ * kSharedChunkSize; }
  uint32_t Positions() const { return positions_; }

  // Sorts the chunk's first hashedPositions positions (the others have too few
  // bytes left to hash and get no matches) into stripes, stripeOf(i) giving the
  // stripe of the position at offset i.
  template <class TStripeOf>
  void Sort(TStripeOf stripeOf, uint32_t hashedPositions);
  // The positions (their offsets in the chunk) of stripe, in order.
  const uint32_t* StripePositions(uint32_t stripe) const { return byStripe_ + stripeStart_[stripe]; }
  uint32_t StripeSize(uint32_t stripe) const { return stripeStart_[stripe + 1] - stripeStart_[stripe]; }

  uint16_t* Order() { return order_; }
  const uint16_t* Order() const { return order_; }

  // Writes the matches of the position at offset, the k-th of its stripe's
  // positions; keeps only the longest where the stripe's share would leave a
  // later position of it no entry, and never more than kMostRecorded. Returns
  // false when it dropped some.
  bool Write(uint32_t stripe, uint32_t k, uint32_t offset, const CMatch* matches, uint32_t count);
  uint32_t Read(uint32_t offset, CMatch* out) const;

  // The most matches a position's record keeps (its longest ones); lengths
  // strictly increase, so only a list of 2 to 273 at every length is longer.
  static constexpr uint32_t kMostRecorded = 255;

 private:
  static constexpr uint32_t kCountBits = 8;
  static_assert(kMostRecorded < 1u << kCountBits, "a count fits its bits");
  static_assert(uint64_t{kRecordMatchesPerPosition} * kSharedChunkSize <= uint64_t{1} << (32 - kCountBits),
                "an entry's index fits the bits beside the count");

  uint32_t* byStripe_ = nullptr;  // [kSharedChunkSize] offsets, grouped by stripe; a sort buffer
  uint32_t* records_;             // [kSharedChunkSize] first entry << kCountBits | count
  uint32_t* distances_;           // [kRecordMatchesPerPosition * kSharedChunkSize]
  uint16_t* lengths_;             // [same]
  uint32_t stripeStart_[kStripeCount + 1];
  uint32_t stripeUsed_[kStripeCount];  // entries of each share written so far
  uint16_t order_[kStripeCount];
  uint64_t chunk_ = UINT64_MAX;
  uint64_t inputEnd_ = kInputEndUnknown;
  uint32_t positions_ = 0;
};

template <class TStripeOf>
void CChunkRecords::Sort(TStripeOf stripeOf, uint32_t hashedPositions) {
  uint32_t counts[kStripeCount] = {};
  for (uint32_t i = 0; i < hashedPositions; ++i) ++counts[stripeOf(i)];
  stripeStart_[0] = 0;
  for (uint32_t s = 0; s < kStripeCount; ++s) {
    stripeStart_[s + 1] = stripeStart_[s] + counts[s];
    stripeUsed_[s] = 0;
  }
  uint32_t fill[kStripeCount];
  for (uint32_t s = 0; s < kStripeCount; ++s) fill[s] = stripeStart_[s];
  for (uint32_t i = 0; i < hashedPositions; ++i) byStripe_[fill[stripeOf(i)]++] = i;
  for (uint32_t i = hashedPositions; i < positions_; ++i) records_[i] = 0;
}

}  // namespace encoder
