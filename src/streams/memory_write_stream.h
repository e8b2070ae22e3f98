// A writer into a fixed-capacity buffer that it does not own, recording when a
// write wanted to go past the end: the container encoder runs the codec into the
// caller's buffer through it, and the benchmark's output streams are built on it.
// It answers no interface query; the bytes must outlive the writes.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CMemoryWriteStream : public CUnknownImpl<IWriteStream> {
 public:
  CMemoryWriteStream() = default;
  CMemoryWriteStream(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}

  // Starts writing data[0..capacity) from its beginning, with overflow cleared.
  void SetBuffer(uint8_t* data, uint32_t capacity) {
    data_ = data;
    capacity_ = capacity;
    Rewind(0);
  }

  // Both copy what fits; when that is less than size, overflow is set and the
  // result is E_FAIL. WritePartial goes through Write, so a class that extends
  // Write extends both.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WriteByte(uint8_t value);

  // Continues writing at position, with overflow cleared.
  void Rewind(uint32_t position) {
    position_ = position;
    overflow_ = false;
  }
  const uint8_t* Data() const { return data_; }
  uint32_t Position() const { return position_; }
  bool Overflowed() const { return overflow_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  bool overflow_ = false;
};
