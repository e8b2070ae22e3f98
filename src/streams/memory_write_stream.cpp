/*
 * Appends at position_ and checks each write against capacity_; overflow_ then stays set until
 * Rewind or SetBuffer clears it.
 */
#include "streams/memory_write_stream.h"

#include <cstring>

HRESULT CMemoryWriteStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  // Rewind accepts a position past capacity_; room is then 0, where 8 - 10 would wrap to a huge
  // count.
  const uint32_t room = position_ < capacity_ ? capacity_ - position_ : 0;
  const uint32_t count = size < room ? size : room;
  if (count != 0) std::memcpy(data_ + position_, data, count);
  position_ += count;
  if (processed) *processed = count;
  if (count < size) {
    overflow_ = true;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CMemoryWriteStream::WritePartial(const void* data, uint32_t size, uint32_t* processed) {
  return Write(data, size, processed);
}

HRESULT CMemoryWriteStream::WriteByte(uint8_t value) {
  if (position_ >= capacity_) {
    overflow_ = true;
    return E_FAIL;
  }
  data_[position_++] = value;
  return S_OK;
}
