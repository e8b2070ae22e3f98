// The price tables must predict what the range coder writes: a bit's price is
// -log2 of its probability, and the price of a symbol summed before each coding
// step adds up to the coded size of a long run of symbols under adapting
// probabilities. A price off by a bit here only makes streams larger, so these
// tests are the place such a fault shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lzma/lzma_model.h"
#include "lzma/price_tables.h"
#include "lzma/range_encoder.h"

namespace {

using namespace lzma;

TEST(PriceTables, BitPriceIsMinusLog2OfTheProbabilityIn64thsOfABit) {
  const double unit = 1 << kPriceFractionBits;
  // Each table entry prices the middle of the four probabilities that share it.
  for (uint32_t probability = 2; probability < (1u << kProbabilityBits); probability += 4) {
    const double exact = -std::log2(probability / 2048.0) * unit;
    EXPECT_NEAR(Bit0Price(static_cast<Probability>(probability)), exact, 0.52) << probability;
    EXPECT_NEAR(Bit1Price(static_cast<Probability>(2048 - probability)), exact, 0.52) << probability;
  }
  EXPECT_EQ(Bit0Price(kProbabilityHalf), unit);
  EXPECT_EQ(DirectBitsPrice(7), 7 * unit);
}

// Symbols drawn with a skewed distribution, coded through a tree (or a reverse
// tree) of bits: the prices summed before each step against the bytes written.
double PredictedOverCoded(uint32_t bits, bool reverse) {
  std::vector<Probability> probs(1u << bits, kProbabilityHalf);
  CRangeEncoder encoder;
  uint64_t price = 0;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; i++) {
    seed = seed * 1103515245 + 12345;
    const uint32_t roll = (seed >> 16) % 100;
    const uint32_t symbol = (roll < 60 ? 3 : roll < 85 ? 5 + roll % 3 : roll) & ((1u << bits) - 1);
    if (reverse) {
      price += ReverseTreePrice(probs.data(), bits, symbol);
      encoder.EncodeReverseTree(probs.data(), bits, symbol);
    } else {
      price += TreePrice(probs.data(), bits, symbol);
      encoder.EncodeTree(probs.data(), bits, symbol);
    }
  }
  encoder.Finish();
  return static_cast<double>(price) / (1 << kPriceFractionBits) / (8.0 * encoder.Bytes().size());
}

// The coder itself loses a little to the truncation of its range on bits that are
// almost certain, which no price can see: within 2 %, where a tree walked the wrong
// way or a bit priced for its opposite is off by far more.
TEST(PriceTables, TreePricesAddUpToTheCodedSize) {
  for (uint32_t bits : {3u, 6u, 8u}) {
    EXPECT_NEAR(PredictedOverCoded(bits, false), 1.0, 0.02) << bits << " bits";
    EXPECT_NEAR(PredictedOverCoded(bits, true), 1.0, 0.02) << bits << " bits, reversed";
  }
}

// Length prices read from the table equal the sum of the bits the length coder
// codes: the choice bits, then the low, middle or high tree of the pos state.
TEST(PriceTables, LengthTableHoldsTheChoiceAndTreeOfEachLength) {
  CLzmaModel model(CModelShape{3, 0, 2});
  CLengthModel& lengths = model.p.matchLength;
  // Probabilities that differ from cell to cell, so a wrong cell shows.
  Probability* cells = reinterpret_cast<Probability*>(&lengths);
  for (size_t i = 0; i < sizeof(lengths) / sizeof(Probability); i++) cells[i] = static_cast<Probability>(31 + (i * 97) % 1990);
  CLengthPrices prices;
  prices.Refresh(lengths, 4);
  for (uint32_t posState = 0; posState < 4; posState++) {
    for (uint32_t length = kMatchMinLength; length <= kMatchMaxLength; length++) {
      const uint32_t symbol = length - kMatchMinLength;
      uint32_t expected;
      if (symbol < 8) {
        expected = Bit0Price(lengths.choice) + TreePrice(lengths.low[posState], 3, symbol);
      } else if (symbol < 16) {
        expected = Bit1Price(lengths.choice) + Bit0Price(lengths.choice2) + TreePrice(lengths.mid[posState], 3, symbol - 8);
      } else {
        expected = Bit1Price(lengths.choice) + Bit1Price(lengths.choice2) + TreePrice(lengths.high, 8, symbol - 16);
      }
      ASSERT_EQ(prices.Price(length, posState), expected) << length << " in pos state " << posState;
    }
  }
}

// Distances below 128 are priced with their footer, the others with direct bits
// and the aligned tail; every slot the dictionary reaches is in the table.
TEST(PriceTables, DistancePricesCoverEverySlotOfTheDictionary) {
  CLzmaModel model(CModelShape{3, 0, 2});
  Probability* cells = reinterpret_cast<Probability*>(&model.p);
  for (size_t i = 0; i < sizeof(model.p) / sizeof(Probability); i++) cells[i] = static_cast<Probability>(31 + (i * 89) % 1990);
  const uint32_t dictionarySize = (1u << 20) + 3;
  CDistancePrices prices;
  prices.Refresh(model.p, DistanceSlotCount(dictionarySize));
  prices.RefreshAlign(model.p);
  for (uint32_t lengthState = 0; lengthState < kLengthStates; lengthState++) {
    for (uint32_t distance : {0u, 3u, 4u, 100u, 127u, 128u, 4097u, 65535u, dictionarySize - 1}) {
      const uint32_t slot = DistanceSlot(distance);
      uint32_t expected = TreePrice(model.p.distanceSlot[lengthState], kDistanceSlotBits, slot);
      if (slot >= kFirstDirectSlot) {
        expected += DirectBitsPrice(SlotFooterBits(slot) - kAlignBits) + ReverseTreePrice(model.p.align, kAlignBits, distance & 15);
      } else if (slot >= kFirstTreeSlot) {
        expected += ReverseTreePrice(&model.p.distanceFooter[FooterTreeOffset(slot)], SlotFooterBits(slot),
                                     distance - SlotBase(slot));
      }
      EXPECT_EQ(prices.Price(distance, lengthState), expected) << distance << " in length state " << lengthState;
    }
  }
  EXPECT_EQ(DistanceSlotCount(1), 1u);
  EXPECT_EQ(DistanceSlotCount(1u << 23), 46u);
  EXPECT_EQ(DistanceSlotCount((1u << 23) + 1), 47u);
}

}  // namespace
