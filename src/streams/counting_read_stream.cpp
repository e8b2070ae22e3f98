#include "streams/counting_read_stream.h"

HRESULT CCountingReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  uint32_t count = 0;
  const HRESULT result = inner_->Read(data, size, &count);
  count_ += count;
  if (processed) *processed = count;
  return result;
}

HRESULT CCountingReadStream::ReadPartial(void* data, uint32_t size, uint32_t* processed) {
  return Read(data, size, processed);
}
