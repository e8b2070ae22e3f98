/*
 * Provides memory from two sources, the C heap and anonymous pages mapped from the system. Each
 * block must go back through the release function of its own pair, because a page block's pointer
 * lies 64 bytes inside its mapping. Both allocators return null for size 0 and on failure, and
 * both release functions accept null.
 */
#include "codec/block_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* AllocBlock(size_t size) {
  if (size == 0) return nullptr;
  return std::malloc(size);
}

void FreeBlock(void* block) { std::free(block); }

namespace {
// munmap needs the length, so each page block keeps it in a header of its own.
constexpr size_t kPageHeaderSize = 64;
}

void* AllocPages(size_t size) {
  // The upper bound keeps size plus header from wrapping round to a tiny mapping.
  if (size == 0 || size > SIZE_MAX - kPageHeaderSize) return nullptr;
  const size_t total = size + kPageHeaderSize;
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  // The stored length includes the header, since FreePages must unmap the whole range.
  std::memcpy(base, &total, sizeof total);
  return static_cast<char*>(base) + kPageHeaderSize;
}

void FreePages(void* block) {
  if (!block) return;
  char* base = static_cast<char*>(block) - kPageHeaderSize;
  size_t total;
  std::memcpy(&total, base, sizeof total);
  munmap(base, total);
}
