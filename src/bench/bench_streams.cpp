/*
 * Gives the benchmark its two output ends: one stores bytes in an owned buffer and reports when
 * they do not fit, the other folds them into a running CRC-32 and drops them.
 */
#include "bench/bench_streams.h"

#include "codec/crc32.h"

void CBenchOutStream::Init(FILE* reportStream, uint32_t capacity) {
  buffer_.AllocateOrRaise(capacity);
  // Must follow the allocation, which has freed any block the base class was given by an earlier
  // Init.
  SetBuffer(buffer_.Data(), capacity);
  reportStream_ = reportStream;
}

HRESULT CBenchOutStream::Write(const void* src, uint32_t size, uint32_t* processed) {
  const HRESULT result = CMemoryWriteStream::Write(src, size, processed);
  if (result != S_OK) std::fprintf(reportStream_, "\nERROR: Buffer is full\n");
  return result;
}

HRESULT CCrcOutStream::Write(const void* src, uint32_t size, uint32_t* processed) {
  // ComputeCrc32 continues from a digest, so the register is carried across as one.
  crcRegister_ = ComputeCrc32(src, size, Digest()) ^ 0xFFFFFFFF;
  // The caller may pass null when it does not need the count.
  if (processed) *processed = size;
  return S_OK;
}

HRESULT CCrcOutStream::WritePartial(const void* src, uint32_t size, uint32_t* processed) {
  return Write(src, size, processed);
}
