/*
 * Turns the adaptive probabilities into prices a parser can add up. A constant table gives the
 * price of one bit; the tree walks sum it along the path the range encoder would take, but leave
 * the probabilities unadapted. The length and distance tables are sums of those walks, frozen at
 * the last refresh, so they lag behind the model until the next one. The distance table is filled
 * by two separate calls, and far distances need both.
 */
#include "lzma/price_tables.h"

#include <algorithm>

namespace lzma {

namespace {

// -log2(chance / 2^11) in 64ths of a bit, rounded, from log2 of chance with
// twelve fraction bits found by repeated squaring of the mantissa.
constexpr uint32_t NegativeLog2Price(uint32_t chance) {
  constexpr uint32_t kFractionBits = 12;
  constexpr uint32_t kMantissaBits = 30;
  uint32_t whole = 0;
  for (uint32_t v = chance; v >= 2; v >>= 1) whole++;
  uint64_t mantissa = (uint64_t{chance} << kMantissaBits) >> whole;  // in [1, 2)
  uint32_t fraction = 0;
  for (uint32_t i = 0; i < kFractionBits; i++) {
    // Squaring doubles the logarithm, so reaching 2 means the next fraction bit is 1, and halving
    // restores the range. The mantissa stays below 2^31, so its square fits 64 bits.
    mantissa = (mantissa * mantissa) >> kMantissaBits;
    fraction <<= 1;
    if (mantissa >= (uint64_t{2} << kMantissaBits)) {
      mantissa >>= 1;
      fraction |= 1;
    }
  }
  const uint32_t log2Chance = (whole << kFractionBits) + fraction;
  const uint32_t price = (kProbabilityBits << kFractionBits) - log2Chance;
  constexpr uint32_t kDropped = kFractionBits - kPriceFractionBits;
  // Half a unit is added before the shift to round. A chance of 1024 leaves 4096 here, and (4096 +
  // 32) >> 6 is 64, one whole bit.
  return (price + (1u << (kDropped - 1))) >> kDropped;
}

// Each entry prices the middle of the probabilities that share its top bits.
constexpr CBitPriceTable MakeBitPrices() {
  CBitPriceTable table{};
  constexpr uint32_t kStep = 1u << (kProbabilityBits - kPriceTableBits);
  // The middle also keeps the chance above zero: entry 0 prices 2, which gives 640, or ten bits.
  for (uint32_t i = 0; i < (1u << kPriceTableBits); i++) table.entries[i] = NegativeLog2Price(i * kStep + kStep / 2);
  return table;
}

}  // namespace

const CBitPriceTable kBitPrices = MakeBitPrices();

uint32_t TreePrice(const Probability* probs, uint32_t bits, uint32_t symbol) {
  uint32_t price = 0;
  // The leading 1 makes node unique for each prefix of bits, and entry 0 stays unused.
  uint32_t node = 1;
  while (bits-- > 0) {
    const uint32_t bit = (symbol >> bits) & 1;
    price += BitPrice(probs[node], bit);
    node = (node << 1) | bit;
  }
  return price;
}

uint32_t ReverseTreePrice(const Probability* probs, uint32_t bits, uint32_t symbol) {
  uint32_t price = 0;
  uint32_t node = 1;
  while (bits-- > 0) {
    const uint32_t bit = symbol & 1;
    symbol >>= 1;
    price += BitPrice(probs[node], bit);
    node = (node << 1) | bit;
  }
  return price;
}

uint32_t LiteralPrice(const Probability* probs, uint32_t byte) { return TreePrice(probs, 8, byte); }

uint32_t MatchedLiteralPrice(const Probability* probs, uint32_t byte, uint32_t matchByte) {
  uint32_t price = 0;
  WalkMatchedLiteral(byte, matchByte, [&](uint32_t index, uint32_t bit) { price += BitPrice(probs[index], bit); });
  return price;
}

void CLengthPrices::Refresh(const CLengthModel& lengths, uint32_t posStates) {
  const uint32_t low = Bit0Price(lengths.choice);
  const uint32_t mid = Bit1Price(lengths.choice) + Bit0Price(lengths.choice2);
  const uint32_t high = Bit1Price(lengths.choice) + Bit1Price(lengths.choice2);
  constexpr uint32_t kHighStart = kLengthLowSymbols + kLengthMidSymbols;
  // The high tree has no pos state, so its 256 prices are summed once into row 0 and copied to the
  // other rows below. Rows from posStates on are not written.
  for (uint32_t symbol = 0; symbol < kLengthHighSymbols; symbol++) {
    prices_[0][kHighStart + symbol] = high + TreePrice(lengths.high, 8, symbol);
  }
  for (uint32_t posState = 0; posState < posStates; posState++) {
    uint32_t* prices = prices_[posState];
    for (uint32_t symbol = 0; symbol < kLengthLowSymbols; symbol++) {
      prices[symbol] = low + TreePrice(lengths.low[posState], 3, symbol);
      prices[kLengthLowSymbols + symbol] = mid + TreePrice(lengths.mid[posState], 3, symbol);
    }
    if (posState != 0) {
      for (uint32_t symbol = 0; symbol < kLengthHighSymbols; symbol++) prices[kHighStart + symbol] = prices_[0][kHighStart + symbol];
    }
  }
}

uint32_t DistanceSlotCount(uint32_t dictionarySize) {
  // The farthest zero-based distance is one less than the size: 1 MiB reaches 2^20 - 1, slot 39,
  // so 40 slots. Sizes 0 and 1 both give one slot.
  return DistanceSlot(dictionarySize > 1 ? dictionarySize - 1 : 0) + 1;
}

void CDistancePrices::Refresh(const CModelProbabilities& p, uint32_t slots) {
  uint32_t footers[kFullDistances];
  for (uint32_t distance = 0; distance < kFullDistances; distance++) {
    const uint32_t slot = DistanceSlot(distance);
    // Footers do not depend on the length state, so they are summed once for all four. Distance 5
    // has slot 4 with base 4, leaving a one-bit footer of 1.
    footers[distance] = slot < kFirstTreeSlot ? 0
                                              : ReverseTreePrice(&p.distanceFooter[FooterTreeOffset(slot)],
                                                                 SlotFooterBits(slot), distance - SlotBase(slot));
  }
  for (uint32_t lengthState = 0; lengthState < kLengthStates; lengthState++) {
    uint32_t* slotPrices = slots_[lengthState];
    // The slots below 128 are priced in every case: the table of near distances uses them.
    for (uint32_t slot = 0; slot < std::max(slots, kFirstDirectSlot); slot++) {
      slotPrices[slot] = TreePrice(p.distanceSlot[lengthState], kDistanceSlotBits, slot);
      // Slot 14 has six footer bits, two of them direct, adding 128. The last four are left to
      // align_, which Price adds.
      if (slot >= kFirstDirectSlot) slotPrices[slot] += DirectBitsPrice(SlotFooterBits(slot) - kAlignBits);
    }
    for (uint32_t distance = 0; distance < kFullDistances; distance++) {
      full_[lengthState][distance] = slotPrices[DistanceSlot(distance)] + footers[distance];
    }
  }
}

void CDistancePrices::RefreshAlign(const CModelProbabilities& p) {
  // Slot bases from 128 up are multiples of 16, so the distance's own low four bits are the tail.
  for (uint32_t tail = 0; tail < (1u << kAlignBits); tail++) align_[tail] = ReverseTreePrice(p.align, kAlignBits, tail);
}

}  // namespace lzma
