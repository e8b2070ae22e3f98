// The output stream the container encoder runs the codec into: a writer into the
// caller's fixed-size buffer that records when the codec wanted to write past its
// end. It does not own its bytes and answers no interface query. The encoder
// reads its input through CMemoryReadStream.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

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
