#include "base/block_alloc.h"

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

// munmap needs the mapping's start and length, so each page block keeps them in
// a header just before the block.
struct CPageHeader {
  void* mapping;
  size_t mappingSize;
};
constexpr size_t kPageHeaderSize = 64;
static_assert(sizeof(CPageHeader) <= kPageHeaderSize, "the header must fit before the block");

// Blocks of this size and more are placed on a huge-page boundary and offered to
// transparent huge pages: the match finder's tables and the decoder's window are
// read at random, and with 4 KiB pages most of those reads also miss the TLB
// (about a fifth of the encoder's time on large inputs).
constexpr size_t kHugePageSize = size_t{2} << 20;

}  // namespace

void* AllocPages(size_t size) {
  const bool huge = size >= kHugePageSize;
  const size_t slack = kPageHeaderSize + (huge ? kHugePageSize : 0);
  if (size == 0 || size > SIZE_MAX - slack) return nullptr;
  const size_t mappingSize = size + slack;
  void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;

  uintptr_t block = reinterpret_cast<uintptr_t>(mapping) + kPageHeaderSize;
  if (huge) {
    block = (block + kHugePageSize - 1) & ~(kHugePageSize - 1);
    // Only a hint: where the kernel has no huge pages the block works the same.
    madvise(reinterpret_cast<void*>(block), size, MADV_HUGEPAGE);
  }
  const CPageHeader header = {mapping, mappingSize};
  std::memcpy(reinterpret_cast<void*>(block - kPageHeaderSize), &header, sizeof header);
  return reinterpret_cast<void*>(block);
}

void FreePages(void* block) {
  if (!block) return;
  CPageHeader header;
  std::memcpy(&header, static_cast<char*>(block) - kPageHeaderSize, sizeof header);
  munmap(header.mapping, header.mappingSize);
}
