/*
 * Stores one chunk's matches in flat arrays and reads them back by position. Begin comes first,
 * then Sort, which resets the fill counts that Write advances; Read relies on a word Write packed
 * or Sort zeroed.
 */
#include "encoder/chunk_records.h"

#include <algorithm>
#include <cassert>

#include "encoder/shared_layout.h"

namespace encoder {

namespace {

constexpr size_t kEntries = size_t{kRecordMatchesPerPosition} * kSharedChunkSize;

}  // namespace

// The 16-bit lengths come last, so the 32-bit arrays need no padding; Bytes must count the same
// three parts.
CChunkRecords::CChunkRecords(uint8_t* memory)
    : records_(reinterpret_cast<uint32_t*>(memory)),
      distances_(records_ + kSharedChunkSize),
      lengths_(reinterpret_cast<uint16_t*>(distances_ + kEntries)) {}

size_t CChunkRecords::Bytes() {
  return size_t{kSharedChunkSize} * sizeof(uint32_t) + kEntries * (sizeof(uint32_t) + sizeof(uint16_t));
}

void CChunkRecords::Begin(uint64_t chunk, uint32_t positions, uint64_t inputEnd, uint32_t* sortBuffer) {
  assert(positions >= 1 && positions <= kSharedChunkSize);
  byStripe_ = sortBuffer;
  chunk_ = chunk;
  inputEnd_ = inputEnd;
  positions_ = positions;
}

bool CChunkRecords::Write(uint32_t stripe, uint32_t k, uint32_t offset, const CMatch* matches, uint32_t count) {
  const uint32_t size = StripeSize(stripe);
  assert(k < size);
  const uint32_t share = kRecordMatchesPerPosition * size;
  const uint32_t used = stripeUsed_[stripe];
  // One entry stays for each later position of the stripe.
  const uint32_t reserved = size - 1 - k;
  // Relies on a stripe's positions being written once each, in rising k.
  assert(used + reserved < share);
  const uint32_t kept = std::min({count, share - used - reserved, kMostRecorded});
  const uint32_t first = kRecordMatchesPerPosition * stripeStart_[stripe] + used;
  for (uint32_t j = 0; j < kept; ++j) {
    // Lengths increase along the list, so the tail is kept: count 5 and kept 2 copy entries 3 and
    // 4.
    const CMatch& match = matches[count - kept + j];
    distances_[first + j] = match.distance;
    lengths_[first + j] = static_cast<uint16_t>(match.length);
  }
  records_[offset] = first << kCountBits | kept;
  stripeUsed_[stripe] = used + kept;
  return kept == count;
}

uint32_t CChunkRecords::Read(uint32_t offset, CMatch* out) const {
  assert(offset < positions_);
  // kMostRecorded, 255, fills all eight count bits, so it doubles as the mask: 770 gives count 2,
  // first entry 3.
  const uint32_t count = records_[offset] & kMostRecorded;
  const uint32_t first = records_[offset] >> kCountBits;
  for (uint32_t j = 0; j < count; ++j) out[j] = CMatch{lengths_[first + j], distances_[first + j]};
  return count;
}

}  // namespace encoder
