// The two memory streams the container encoder runs the codec through: a reader
// over the caller's bytes and a writer into the caller's fixed-size buffer that
// records when the codec wanted to write past its end. Neither owns its bytes;
// neither answers any interface query.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CMemInStream final : public CUnknownImpl<IReadStream> {
 public:
  // Starts reading data[0..size) from its beginning.
  void SetData(const uint8_t* data, uint32_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
  }

  // Both deliver the smaller of size and what is left; S_OK always.
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};

class CMemOutStream final : public CUnknownImpl<IWriteStream> {
 public:
  CMemOutStream(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}

  // Both copy what fits; when that is less than size, overflow is set and the
  // result is E_FAIL.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WriteByte(uint8_t value);

  // Continues writing at position, with overflow cleared.
  void Rewind(uint32_t position) {
    position_ = position;
    overflow_ = false;
  }
  uint32_t Position() const { return position_; }
  bool Overflowed() const { return overflow_; }

 private:
  uint8_t* data_;
  uint32_t capacity_;
  uint32_t position_ = 0;
  bool overflow_ = false;
};
