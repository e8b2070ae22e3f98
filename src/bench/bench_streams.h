// The memory streams the benchmark writes to: a writer into a fixed-capacity
// buffer of its own (the compressed data and the property bytes), and a writer
// that keeps only the CRC-32 of what passes through it (the decoded data). It
// reads through CMemoryReadStream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/block_buffer.h"
#include "streams/memory_write_stream.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CBenchOutStream final : public CMemoryWriteStream {
 public:
  // Replaces the buffer by one of capacity bytes (raising CNewException on failure).
  void Init(FILE* reportStream, uint32_t capacity);

  // Stores what fits; a write that does not fit whole prints "Buffer is full" on
  // the report stream and returns E_FAIL (WritePartial the same, through Write).
  HRESULT Write(const void* src, uint32_t size, uint32_t* processed) override;

 private:
  FILE* reportStream_ = nullptr;
  CBlockBuffer buffer_;
};

class CCrcOutStream : public CUnknownImpl<IWriteStream> {
 public:
  void Init() { crcRegister_ = 0xFFFFFFFF; }

  // Takes every byte; never fails.
  HRESULT Write(const void* src, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* src, uint32_t size, uint32_t* processed) override;

  uint32_t Digest() const { return crcRegister_ ^ 0xFFFFFFFF; }

 private:
  uint32_t crcRegister_ = 0xFFFFFFFF;
};
