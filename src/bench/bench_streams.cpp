#include "bench/bench_streams.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"

void CBenchOutStream::Init(FILE* reportStream, uint32_t capacity) {
  buffer_.Allocate(capacity);
  capacity_ = capacity;
  reportStream_ = reportStream;
  position_ = 0;
}

HRESULT CBenchOutStream::Write(const void* src, uint32_t size, uint32_t* processed) {
  uint32_t count = std::min(size, capacity_ - position_);
  if (count != 0) std::memcpy(buffer_.Data() + position_, src, count);
  position_ += count;
  if (processed) *processed = count;
  if (count < size) {
    std::fprintf(reportStream_, "\nERROR: Buffer is full\n");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CBenchOutStream::WritePartial(const void* src, uint32_t size, uint32_t* processed) {
  return Write(src, size, processed);
}

HRESULT CCrcOutStream::Write(const void* src, uint32_t size, uint32_t* processed) {
  // ComputeCrc32 continues from a digest, so the register is carried across as one.
  crcRegister_ = ComputeCrc32(src, size, Digest()) ^ 0xFFFFFFFF;
  if (processed) *processed = size;
  return S_OK;
}

HRESULT CCrcOutStream::WritePartial(const void* src, uint32_t size, uint32_t* processed) {
  return Write(src, size, processed);
}
