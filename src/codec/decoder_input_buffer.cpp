/*
 * Keeps one block for the buffer's lifetime and refills it from the attached stream, so Allocate
 * must have succeeded before Fill reads.
 */
#include "codec/decoder_input_buffer.h"

#include "base/block_alloc.h"

CDecoderInputBuffer::~CDecoderInputBuffer() { FreePages(block_); }

bool CDecoderInputBuffer::Allocate() {
  if (!block_) block_ = static_cast<uint8_t*>(AllocPages(kBlockSize));
  return block_ != nullptr;
}

void CDecoderInputBuffer::Attach(IReadStream* stream) {
  stream_ = stream;
  position_ = limit_ = 0;
  atEnd_ = false;
}

void CDecoderInputBuffer::Detach() { stream_.Reset(); }

bool CDecoderInputBuffer::Fill() {
  // Unread bytes must be consumed first, because a read overwrites the block from its start.
  if (position_ < limit_) return true;
  if (atEnd_ || !stream_) return false;
  uint32_t processed = 0;
  const HRESULT result = stream_->ReadPartial(block_, kBlockSize, &processed);
  if (result != S_OK) throw CInBufferException(result);
  position_ = 0;
  limit_ = processed;
  // Only a read of zero bytes marks the end; a short block is just used up and followed by another
  // read.
  atEnd_ = processed == 0;
  return !atEnd_;
}
