#include "base/mirrored_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

}  // namespace

CMirroredRing::~CMirroredRing() { Release(); }

size_t CMirroredRing::RoundedSize(size_t minimumSize) {
  const size_t page = PageSize();
  const size_t size = minimumSize == 0 ? page : minimumSize;
  return (size + page - 1) / page * page;
}

bool CMirroredRing::Allocate(size_t minimumSize) {
  Release();
  const size_t size = RoundedSize(minimumSize);
  // The whole range is reserved first, so no other mapping can take a place
  // between the three. The middle third gets shared anonymous pages (no file,
  // so neither a name nor the file size limit is involved), and the other two
  // thirds become mappings of the same pages.
  void* reserved = mmap(nullptr, 3 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  uint8_t* const base = static_cast<uint8_t*>(reserved);
  uint8_t* const middle = base + size;
  bool mapped = mmap(middle, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
  for (uint8_t* mirror : {base, middle + size}) {
    mapped = mapped && mremap(middle, 0, size, MREMAP_MAYMOVE | MREMAP_FIXED, mirror) != MAP_FAILED;
  }
  if (!mapped) {
    const int saved = errno;
    munmap(base, 3 * size);
    errno = saved;
    return false;
  }
  base_ = base;
  middle_ = middle;
  size_ = size;
  return true;
}

void CMirroredRing::Release() {
  if (base_) munmap(base_, 3 * size_);
  base_ = nullptr;
  middle_ = nullptr;
  size_ = 0;
}
