/*
 * Gathers bytes in one block and hands them to the attached stream; Allocate must succeed and a
 * stream be attached before Put or Flush.
 */
#include "codec/out_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/block_alloc.h"

COutBuffer::~COutBuffer() { FreePages(block_); }

bool COutBuffer::Allocate() {
  if (!block_) block_ = static_cast<uint8_t*>(AllocPages(kBlockSize));
  return block_ != nullptr;
}

void COutBuffer::Reset() { filled_ = 0; }

void COutBuffer::Put(const uint8_t* data, size_t size) {
  while (size != 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, FreeSize()));
    std::memcpy(FreeSpace(), data, chunk);
    Commit(chunk);
    data += chunk;
    size -= chunk;
    // Emptying a full block at once keeps FreeSize above 0; a chunk of 0 would make the loop
    // endless.
    if (filled_ == kBlockSize) Flush();
  }
}

void COutBuffer::Flush() {
  if (filled_ == 0) return;
  uint32_t processed = 0;
  const HRESULT result = stream_->Write(block_, filled_, &processed);
  if (result != S_OK) throw COutBufferException{result};
  if (processed != filled_) throw COutBufferException{E_FAIL};
  filled_ = 0;
}
