/*
 * Keeps a refillable window of input: once Allocate has succeeded and Attach has set a stream,
 * FillAtLeast repeats short reads until enough bytes are there or a read returns none.
 */
#include "codec/decoder_input_buffer.h"

#include <cassert>
#include <cstring>

#include "base/block_alloc.h"

CDecoderInputBuffer::~CDecoderInputBuffer() { FreePages(storage_); }

bool CDecoderInputBuffer::Allocate() {
  if (!storage_) {
    storage_ = static_cast<uint8_t*>(AllocPages(kMostWanted + kBlockSize));
    block_ = storage_ ? storage_ + kMostWanted : nullptr;
  }
  return storage_ != nullptr;
}

void CDecoderInputBuffer::Attach(IReadStream* stream) {
  stream_ = stream;
  position_ = limit_ = 0;
  atEnd_ = false;
}

void CDecoderInputBuffer::Detach() { stream_.Reset(); }

void CDecoderInputBuffer::FillAtLeast(size_t wanted) {
  assert(wanted <= kMostWanted);
  while (Available() < wanted && !atEnd_ && stream_) {
    const size_t kept = Available();
    // Fewer than wanted bytes are kept, so at most 63 move and they fit before block_; after short
    // reads the ranges can overlap.
    std::memmove(block_ - kept, Data(), kept);
    uint32_t processed = 0;
    const HRESULT result = stream_->ReadPartial(block_, kBlockSize, &processed);
    if (result != S_OK) throw CInBufferException(result);
    // With 5 bytes kept and 100 read, position_ is -5 and limit_ 100, so Available() gives 105.
    position_ = -static_cast<ptrdiff_t>(kept);
    limit_ = processed;
    atEnd_ = processed == 0;
  }
}
