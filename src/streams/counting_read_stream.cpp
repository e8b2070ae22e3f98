/*
 * Forwards each read to the inner stream and adds up what arrives, including bytes delivered by a
 * read that then fails.
 */
#include "streams/counting_read_stream.h"

#include "streams/errno_result.h"

HRESULT CCountingReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  uint32_t count = 0;
  const HRESULT result = inner_->Read(data, size, &count);
  count_ += count;
  if (processed) *processed = count;
  // A result without an error number stores 0, so a later one can still be recorded.
  if (result != S_OK && readError_ == 0) readError_ = ErrnoOfResult(result);
  return result;
}

HRESULT CCountingReadStream::ReadPartial(void* data, uint32_t size, uint32_t* processed) {
  return Read(data, size, processed);
}
