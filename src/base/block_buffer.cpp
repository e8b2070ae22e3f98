/*
 * Frees the old block before asking for the new one, so a failed Allocate leaves null, which the
 * destructor can free harmlessly.
 */
#include "base/block_buffer.h"

#include "base/block_alloc.h"
#include "base/new_exception.h"

CBlockBuffer::~CBlockBuffer() { FreeBlock(data_); }

bool CBlockBuffer::Allocate(size_t size) {
  FreeBlock(data_);
  data_ = static_cast<uint8_t*>(AllocBlock(size));
  return data_ != nullptr || size == 0;
}

void CBlockBuffer::AllocateOrRaise(size_t size) {
  if (!Allocate(size)) throw CNewException();
}
