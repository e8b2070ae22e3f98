/*
 * Delegates to liblzma, which takes the running crc in the same form it returns.
 */
#include "codec/crc32.h"

#include <lzma.h>

uint32_t ComputeCrc32(const void* data, size_t size, uint32_t crc) {
  return lzma_crc32(static_cast<const uint8_t*>(data), size, crc);
}
