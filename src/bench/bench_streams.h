// The memory streams the benchmark writes to: a writer into a fixed-capacity
// buffer of its own (the compressed data and the property bytes), and a writer
// that keeps only the CRC-32 of what passes through it (the decoded data). It
// reads through CMemoryReadStream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bench/bench_buffer.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CBenchOutStream : public CUnknownImpl<IWriteStream> {
 public:
  // Replaces the buffer by one of capacity bytes (raising CNewException on failure).
  void Init(FILE* reportStream, uint32_t capacity);

  // Stores what fits; a write that does not fit whole prints "Buffer is full" on
  // the report stream and returns E_FAIL.
  HRESULT Write(const void* src, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* src, uint32_t size, uint32_t* processed) override;

  const uint8_t* Buffer() const { return buffer_.Data(); }
  uint32_t Position() const { return position_; }

 private:
  uint32_t capacity_ = 0;
  FILE* reportStream_ = nullptr;
  uint32_t position_ = 0;
  CBenchBuffer buffer_;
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
