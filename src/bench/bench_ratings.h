// The formulas that turn byte counts and clock ticks into the report's figures:
// a rate per second, and estimated instruction rates for compression (a per-byte
// cost that grows with the dictionary) and decompression.
#pragma once

#include <cstdint>

// value per second over ticks of the clock at the given rate; the rate and the
// ticks are first reduced together until the rate is at most 1000000, and 0
// ticks count as 1. The product wraps modulo 2^64.
uint64_t RatePerSecondAtFrequency(uint64_t value, uint64_t ticks, uint64_t frequency);
// The same at the benchmark clock's rate.
uint64_t RatePerSecond(uint64_t value, uint64_t ticks);

// log2 of size in steps of 1/256, rounded up on a linear scale between powers of
// two; 2048 for sizes up to 256, 8192 above 4286578688.
uint32_t FractionalLog2(uint64_t size);

// Estimated instructions per byte of compression with the BT4 or the BT2 match finder.
uint64_t CompressInstructionsPerByte(uint32_t dictionarySize, bool isBt4);
uint64_t CompressRating(uint32_t dictionarySize, bool isBt4, uint64_t ticks, uint64_t size);
// inSize: compressed bytes read; outSize: bytes produced.
uint64_t DecompressRating(uint64_t ticks, uint64_t outSize, uint64_t inSize);
