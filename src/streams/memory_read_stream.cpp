/*
 * Serves reads by copying from the buffer and advancing position_.
 */
#include "streams/memory_read_stream.h"

#include <cstring>

HRESULT CMemoryReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  // Cannot wrap: position_ grows by at most remaining.
  const uint32_t remaining = size_ - position_;
  const uint32_t count = size < remaining ? size : remaining;
  if (count != 0) std::memcpy(data, data_ + position_, count);
  position_ += count;
  if (processed) *processed = count;
  return S_OK;
}
