// The in-memory filtered container of the -f86 mode. Layout (little-endian):
// byte 0 the filter flag (0: data compressed unchanged, 1: data went through the
// x86 branch converter first), bytes 1-5 the masked property block, bytes 6-13 the
// uncompressed size as 64 bits (the encoder only ever stores 32), then raw LZMA
// data without an end marker. MemPack compresses a whole buffer into it; in the
// automatic mode it tries the converted and the unchanged data and keeps the
// smaller, in one of three layouts that all replay the same pass sequence
// (converted, unchanged, converted again when it was strictly smaller) and so give
// the same bytes: one buffer, every pass one after another into out (the converted
// copy encoded twice when it is kept); two buffers, the converted copy first into
// a buffer of its own and the unchanged data into out, with one encoder on this
// thread; two buffers at once, the converted copy on a second thread with a
// second encoder. MemUnpackedSize and MemUnpack read a container back.
#pragma once

#include <cstdint>

// Filter modes of MemPack. Any other nonzero value behaves as kFilterX86.
constexpr int kFilterNone = 0;  // one pass over the unchanged data
constexpr int kFilterX86 = 1;   // one pass over the x86-converted copy
constexpr int kFilterAuto = 2;  // both, the smaller kept; a tie goes to the unchanged data

// Result codes of the three functions.
constexpr int kMemSuccess = 0;
constexpr int kMemFailure = 1;      // settings or codec failure; invalid container or corrupt data
constexpr int kMemOutOfMemory = 2;  // also: MemUnpack's alloc callback returned null
constexpr int kMemOutputFull = 3;   // MemPack only: out has fewer than 14 bytes or the kept pass did not fit

// Filter flag, property block and stored size.
constexpr uint32_t kMemContainerHeaderSize = 14;

// Writes a container of in[0..inSize) into out, which holds outSize bytes, with the
// given dictionary size (literal and position settings keep the encoder defaults).
// On return *outProcessed is the number of bytes of out the last pass left written:
// the container's length on success, outSize when the kept pass overflowed. In
// kFilterAuto the converted copy is encoded into a second buffer of outSize bytes,
// so that each candidate is encoded once: at the same time as the unchanged data,
// on a second thread with a second encoder, when the thread may run on a second
// processor; before it with the one encoder on a single processor. When the
// second buffer, thread or encoder cannot be had, or a pass runs out of memory,
// the passes run as in MemPackSequential, so MemPack fails for memory only where
// they do.
int MemPack(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
            uint32_t dictionarySize, int filterMode);

// MemPack with every pass run one after another on this thread and one encoder:
// the converted copy, the unchanged data, and the converted copy again when it was
// strictly smaller. MemPack's result, *outProcessed and the bytes
// out[0..*outProcessed) are always equal to this function's.
int MemPackSequential(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
                      uint32_t dictionarySize, int filterMode);

// MemPack with the grouped coding on threads threads (0: one per allowed
// processor) for every pass. The bytes do not depend on threads. The automatic
// mode's two passes run at once with half the threads each when there are two
// threads or more, else one after the other; never more threads in all than asked.
// The threads' memory, with the converted copy and the second buffer, fits
// memoryLimit: fewer threads run where it is short, and the result is
// kMemOutOfMemory where one thread does not fit.
int MemPackOnThreads(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
                     uint32_t dictionarySize, int filterMode, uint32_t threads, uint64_t memoryLimit = UINT64_MAX);

// Reads the stored uncompressed size. Fails when inSize < 14 (outSize untouched) or
// when the stored size needs more than 32 bits (*outSize then holds its low half).
int MemUnpackedSize(const uint8_t* in, uint32_t inSize, uint32_t* outSize);

using MemAllocFunction = void* (*)(uint32_t size);
using MemFreeFunction = void (*)(void* block);

// Decodes a container into out, which holds outSize bytes (the stored size), until
// outSize bytes are produced or the data end with an end marker; *outProcessed is
// the number produced. The decoder's probability array comes from alloc and goes
// back through release.
int MemUnpack(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
              MemAllocFunction alloc, MemFreeFunction release);
