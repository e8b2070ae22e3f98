/*
 * Releases the old bytes before allocating, and raises on null only for a nonzero size.
 */
#include "bench/bench_buffer.h"

#include "codec/block_alloc.h"
#include "streams/object_model.h"

CBenchBuffer::~CBenchBuffer() { FreeBlock(data_); }

void CBenchBuffer::Allocate(size_t size) {
  FreeBlock(data_);
  data_ = static_cast<uint8_t*>(AllocBlock(size));
  if (data_ == nullptr && size != 0) throw CNewException();
}
